#pragma once
// A name that came from outside, as a page shows it: characters that would
// hide or reorder the text around them, or act as controls, are written as
// what they are ("<U+202E>"), so a name cannot pass for another. The page
// also isolates the name from its surroundings (its element's
// unicode-bidi: isolate).

#include <string>
#include <string_view>

namespace bw {

// Whether the code point is shown by its number: the C0 and C1 controls and
// DEL, the zero-width characters, the direction marks, embeddings,
// overrides and isolates, the line and paragraph separators and the
// byte-order mark.
bool shown_by_number(char32_t code);

// Copies text into out with each such character (and each byte that starts
// no valid UTF-8 sequence, as "<0xNN>") written out; the rest as it is.
void make_marks_visible(std::string_view text, std::string& out);

}  // namespace bw
