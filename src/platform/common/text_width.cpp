/*
 * Measures UTF-8 text in terminal cells and finds how many of its bytes fit a given width. Both
 * measuring loops take one character at a time from utf8_decode, which leaves the validity check
 * to utf8_sequence_length, and ask codepoint_cells for its 0, 1 or 2 cells. They carry the
 * previous character along, because one that follows a zero-width joiner adds no width. The tables
 * are constant, so nothing is kept between calls.
 */
#include "platform/text_width.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/utf8.h"

namespace bw {

namespace {

// Both ends belong to the range; a single character has first equal to last.
struct Range {
    char32_t first;
    char32_t last;
};

// Marks drawn on the character before them, and the invisible joiners.
constexpr std::array<Range, 24> kZeroWidth{{
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200D},
    {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
    {0x1F3FB, 0x1F3FF}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF}, {0x3099, 0x309A},
}};

// East Asian wide and fullwidth characters, and the emoji that terminals draw
// two cells wide.
constexpr std::array<Range, 91> kWide{{
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x3098},   {0x309B, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF},
    {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A},
    {0x1F200, 0x1F202}, {0x1F210, 0x1F23B}, {0x1F240, 0x1F248}, {0x1F250, 0x1F251}, {0x1F260, 0x1F265},
    {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA},
    {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F3FA}, {0x1F400, 0x1F43E},
    {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567},
    {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5},
    {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC},
    {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF},
    {0x1FA70, 0x1FAFF},
}};

template <std::size_t N>
bool in_table(const std::array<Range, N>& table, char32_t code) {
    // Finds the first range that starts after code, so only the one before it can hold code. For
    // 0x231C that is 0x231A to 0x231B, which ends too early: false. A code below the whole table
    // has no range before it, hence the test against begin().
    const auto after = std::upper_bound(table.begin(), table.end(), code,
                                        [](char32_t value, const Range& range) { return value < range.first; });
    return after != table.begin() && code <= (after - 1)->last;
}

// The tables are searched by their first code point.
constexpr bool sorted_by_first(const Range* ranges, std::size_t count) {
    for (std::size_t i = 1; i < count; ++i) {
        // Overlapping neighbours fail too, since in_table looks at one range only.
        if (ranges[i].first <= ranges[i - 1].last) return false;
    }
    return true;
}
// kZeroWidth would not pass, as 0x3099 comes last there, so it must not be given to in_table.
static_assert(sorted_by_first(kWide.data(), kWide.size()));

}  // namespace

bool is_control_codepoint(char32_t code) {
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return true;
    // Bidirectional overrides and isolates reorder what follows them (a name
    // could then show another extension); line and paragraph separators.
    return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x2028 && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

int codepoint_cells(char32_t code) {
    if (is_control_codepoint(code)) return 1;
    // Neither table has a range below 0x0300, so plain Latin text skips both searches; a lower
    // entry would never be reached.
    if (code < 0x0300) return 1;
    // The zero-width table is small and unsorted at its end: a plain walk.
    for (const Range& range : kZeroWidth) {
        if (code >= range.first && code <= range.last) return 0;
    }
    if (in_table(kWide, code)) return 2;
    if (code >= 0x20000 && code <= 0x3FFFD) return 2;
    return 1;
}

std::size_t utf8_decode(const unsigned char* bytes, std::size_t count, char32_t* code) {
    if (count == 0) {
        *code = 0;
        return 0;
    }
    const std::size_t length = utf8_sequence_length(bytes, count);
    // ASCII lands here as well, since utf8_sequence_length returns 0 for it. A malformed or
    // cut-off sequence gives U+FFFD and uses up one byte, so a caller's loop still moves on.
    if (length == 0) {
        *code = bytes[0] < 0x80 ? bytes[0] : 0xFFFD;
        return 1;
    }
    static constexpr unsigned char kLeadBits[5] = {0, 0, 0x1F, 0x0F, 0x07};
    // The lead byte gives the top bits and each later byte six more: E2 82 AC goes 0x2, 0x82,
    // 0x20AC.
    char32_t value = bytes[0] & kLeadBits[length];
    for (std::size_t i = 1; i < length; ++i) value = value << 6 | (bytes[i] & 0x3Fu);
    *code = value;
    return length;
}

std::size_t bytes_within_cells(std::string_view text, int columns) {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    int used = 0;
    std::size_t at = 0;
    char32_t previous = 0;
    while (at < text.size()) {
        char32_t code = 0;
        const std::size_t length = utf8_decode(data + at, text.size() - at, &code);
        const int cells = previous == kZeroWidthJoiner ? 0 : codepoint_cells(code);
        // Stops before a character that would not fit whole: "a" and a wide character in 2 columns
        // give 1 byte. Zero-width marks still pass when the columns are full, so they stay with
        // their base character.
        if (used + cells > columns) break;
        used += cells;
        at += length;
        previous = code;
    }
    return at;
}

int text_cells(std::string_view text) {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    int used = 0;
    char32_t previous = 0;
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        at += utf8_decode(data + at, text.size() - at, &code);
        // Must count as bytes_within_cells does, or a text measured to fit would be cut.
        used += previous == kZeroWidthJoiner ? 0 : codepoint_cells(code);
        previous = code;
    }
    return used;
}

}  // namespace bw
