#pragma once
// The pieces of HTTP field syntax the header readers share: tokens, quoted
// strings, optional whitespace and names compared without regard to case.
// All work on a complete field value.

#include <cstddef>
#include <string_view>

namespace bw {

// Whether a and b are equal when the case of ASCII letters is ignored.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// The token characters: letters, digits and !#$%&'*+-.^_`|~.
bool is_token_char(char c);

// The count of token characters at the start of text.
std::size_t token_length(std::string_view text);

// The position of the first character at or after at that is neither a
// space nor a tab (text.size() when there is none).
std::size_t skip_whitespace(std::string_view text, std::size_t at);

// text without the spaces and tabs at either end.
std::string_view trim_whitespace(std::string_view text);

// The length, both quotes included, of the quoted string that starts text,
// or 0 when text does not start with a complete one. Inside the quotes a
// backslash takes the next character whatever it is, tab, space, visible
// characters and bytes above DEL stand for themselves; other control bytes
// end the answer in 0.
std::size_t quoted_string_length(std::string_view text);

}  // namespace bw
