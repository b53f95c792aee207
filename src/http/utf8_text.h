#pragma once
// Whether received bytes are UTF-8 text, as every name inside the program is.

#include <string_view>

namespace bw {

// False for a stray or cut sequence, an overlong form, a surrogate or a code
// point past U+10FFFF. Control characters, the zero byte included, are valid
// UTF-8 and pass: whoever keeps the text decides about them.
bool is_utf8(std::string_view text);

}  // namespace bw
