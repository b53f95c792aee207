#pragma once
// The file name a request gives in its Content-Disposition field:
//   attachment; filename*=UTF-8''%e2%82%ac%20rates.txt   (charset'language'
//       percent-encoded bytes; the charset UTF-8 in any case, the language
//       empty or any tag)
//   attachment; filename="plain name.txt"                (backslash escapes)
//   inline; filename=name.txt                            (a bare token)
// The reader works on a complete value. It only takes the name out of the
// field; whether the name may be stored is for the caller to judge.

#include <array>
#include <cstddef>
#include <string_view>

namespace bw {

// Room for a name of 511 bytes and its terminating zero.
inline constexpr std::size_t kDispositionNameCapacity = 512;
using DispositionName = std::array<char, kDispositionNameCapacity>;

// The field names no file: no filename parameter, or an empty one.
inline constexpr int kDispositionNoName = 1;
// Not a disposition the program reads: a type other than attachment or
// inline, a broken parameter list, filename or filename* twice, a charset
// other than UTF-8, a bad %xx escape, a name that is not UTF-8, holds a zero
// byte or passes 511 bytes.
inline constexpr int kDispositionMalformed = 2;

// 0 with name holding the name (zero-terminated, the rest zero); or one of
// the codes above with name all zero. filename* is taken over filename when
// both are given.
int read_disposition_name(std::string_view value, DispositionName& name);

}  // namespace bw
