#pragma once
// Field values that hold one Item of structured field syntax: a bare item
// (an integer of at most 15 digits, a decimal, a string, a token, a byte
// sequence, a boolean, a date or a display string) followed by parameters
// ";key" or ";key=bare item". Spaces and tabs around the whole value are
// allowed, none inside the bare item; parameters are checked and passed over.
// The readers work on a complete value.

#include <cstdint>
#include <string_view>

namespace bw {

// 0 with number set when value is one Item whose bare item is an integer
// ("-" and 1 to 15 digits); -1 for anything else, a decimal included.
int read_integer_item(std::string_view value, std::int64_t& number);

// 0 with flag set when value is one Item whose bare item is "?1" or "?0";
// -1 for anything else.
int read_boolean_item(std::string_view value, bool& flag);

}  // namespace bw
