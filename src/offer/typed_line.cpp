#include "offer/typed_line.h"

namespace bw {
namespace {

struct PathWriter {
    TypedLine& typed;
    std::size_t length = 0;

    bool put(char c) {
        // Leaves the last byte alone; typed starts zeroed, so the path ends in a zero at any
        // length.
        if (length + 1 >= typed.path.size()) return false;
        typed.path[length++] = c;
        return true;
    }
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// The whole line is one number of at most 4 digits.
bool read_number(std::string_view text, int& number) {
    // "2024" is a number, "12345" is read as a path, and a file named 7 can be typed as "./7". On
    // false, number may hold the digits read so far ("12a" leaves 12), so it counts only with
    // kTypedNumber.
    if (text.empty() || text.size() > 4) return false;
    number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    return true;
}

// file:///home/ann/a%20b.pdf, as some terminals drop a file: percent-decoded.
int read_file_address(std::string_view text, PathWriter& writer) {
    constexpr std::string_view kScheme = "file://";
    std::string_view rest = text.substr(kScheme.size());
    // "file://localhost/path" names the same file as "file:///path".
    if (rest.substr(0, 9) == "localhost") rest.remove_prefix(9);
    if (rest.empty() || rest.front() != '/') return kTypedBroken;
    for (std::size_t at = 0; at < rest.size(); ++at) {
        char c = rest[at];
        if (c == '%') {
            // Both digits must lie inside the text; this test comes first so that the reads after
            // it stay in range. An address ending in "%2" is broken.
            if (at + 2 >= rest.size() + 0 || hex_value(rest[at + 1]) < 0 || hex_value(rest[at + 2]) < 0) {
                return kTypedBroken;
            }
            // "%20" gives 2 * 16 + 0 = 32, a space.
            c = static_cast<char>(hex_value(rest[at + 1]) * 16 + hex_value(rest[at + 2]));
            at += 2;
        }
        // A zero, typed or decoded from "%00", would end the path early.
        if (c == '\0' || !writer.put(c)) return kTypedBroken;
    }
    return kTypedPath;
}

}  // namespace

int read_typed_line(std::string_view line, bool backslash_escapes, TypedLine& typed) {
    typed = TypedLine{};
    const std::string_view text = trimmed(line);
    if (text.empty()) return kTypedEmpty;
    if (read_number(text, typed.number)) return kTypedNumber;
    PathWriter writer{typed};
    if (text.substr(0, 7) == "file://") {
        const int read = read_file_address(text, writer);
        if (read != kTypedPath) typed = TypedLine{};
        return read;
    }
    // Shell words: quotes and escapes join into one path; a space outside
    // them would start a second one.
    char quote = 0;
    // With 'my file'.pdf the quotes vanish and the path is my file.pdf; without them the space
    // makes the line broken.
    for (std::size_t at = 0; at < text.size(); ++at) {
        char c = text[at];
        if (quote == '\'') {
            if (c == '\'') {
                quote = 0;
                continue;
            }
        } else if (quote == '"') {
            if (c == '"') {
                quote = 0;
                continue;
            }
            // Within double quotes a backslash escapes only these four, as in a shell; before any
            // other character it stays in the path.
            if (backslash_escapes && c == '\\' && at + 1 < text.size() &&
                std::string_view("\"\\$`").find(text[at + 1]) != std::string_view::npos) {
                c = text[++at];
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
            continue;
        } else if (backslash_escapes && c == '\\' && at + 1 < text.size()) {
            c = text[++at];
        } else if (is_space(c)) {
            typed = TypedLine{};
            return kTypedBroken;
        }
        if (c == '\0' || !writer.put(c)) {
            typed = TypedLine{};
            return kTypedBroken;
        }
    }
    // A quote left open, or a pair with nothing in it, names no path.
    if (quote != 0 || writer.length == 0) {
        typed = TypedLine{};
        return kTypedBroken;
    }
    return kTypedPath;
}

}  // namespace bw
