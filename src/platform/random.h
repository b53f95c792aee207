#pragma once
// Unpredictable bytes from the operating system's own generator, for names
// that a visitor must not be able to guess.

#include <cstddef>

namespace bw {

// Fills count bytes. 0, or an error code (the bytes are then not to be used).
int secure_random(void* bytes, std::size_t count);

}  // namespace bw
