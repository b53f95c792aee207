// The theme cookie and both theme-body rules over any header values and any
// body in any pieces, against the rules written out plainly: the standard
// decimal conversion for Content-Length, an exact compare for the plain
// service, strncmp over Content-Length characters for the secure one.
//
// Input: a flags byte, the Cookie value up to a line feed, the Content-Length
// value up to a line feed, then the body cut as cut_input reads it.

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "http/theme_change.h"

using bw::fuzz::check;

namespace {

enum Flags : unsigned {
    kSecureRules = 1,
    kWithCookie = 2,
    kWithLength = 4,
    kLowerCaseNames = 8,
    kDarkBefore = 16,
};

std::string_view take_line(std::string_view& input) {
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
    return line;
}

void put_header(bw::HeaderField& field, const char* name, std::string_view value) {
    std::strncpy(field.name.data(), name, field.name.size() - 1);
    value.substr(0, field.value.size() - 1).copy(field.value.data(), field.value.size() - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = bw::fuzz::as_text(data, size);
    if (input.empty()) return 0;
    const auto flags = static_cast<unsigned char>(input[0]);
    input.remove_prefix(1);
    const std::string_view cookie = take_line(input);
    const std::string_view length_text = take_line(input);
    const bw::fuzz::CutInput cut = bw::fuzz::cut_input(input);

    bw::HeaderTable headers{};
    int used = 0;
    const bool lower = (flags & kLowerCaseNames) != 0;
    if ((flags & kWithCookie) != 0) put_header(headers[used++], lower ? "cookie" : "Cookie", cookie);
    if ((flags & kWithLength) != 0) put_header(headers[used++], lower ? "content-length" : "Content-Length", length_text);

    const bw::Theme before = (flags & kDarkBefore) != 0 ? bw::kThemeDark : bw::kThemeLight;
    bw::Theme theme = before;
    bw::theme_from_cookie(headers, theme);
    // The access cookie's pairs at the start are passed over; the theme is
    // read from what follows them.
    std::string cookie_value(headers[0].value.data());
    while (cookie_value.rfind("bw_access=", 0) == 0) {
        const std::size_t semicolon = cookie_value.find(';');
        cookie_value = semicolon == std::string::npos ? std::string() : cookie_value.substr(semicolon + 1);
        const std::size_t first = cookie_value.find_first_not_of(' ');
        cookie_value.erase(0, first == std::string::npos ? cookie_value.size() : first);
    }
    bw::Theme expected_theme = before;
    if ((flags & kWithCookie) == 0) {
        expected_theme = bw::kThemeLight;
    } else if (cookie_value.starts_with("theme=dark")) {
        expected_theme = bw::kThemeDark;
    } else if (cookie_value.starts_with("theme=light")) {
        expected_theme = bw::kThemeLight;
    }
    check(theme == expected_theme, "cookie rule");

    static bw::ClientChannel channel;
    channel = bw::ClientChannel{};
    bw::fuzz::PiecePair pair;
    pair.attach(channel);
    pair.send_and_shut(cut);

    const bool has_length = (flags & kWithLength) != 0;
    const long long length = has_length ? std::strtoll(headers[used - 1].value.data(), nullptr, 10) : -1;
    const std::string_view body = cut.payload;
    theme = before;
    if ((flags & kSecureRules) == 0) {
        const int result = bw::read_plain_theme_body(headers, channel, theme);
        bool accepted = false;
        bw::Theme chosen = before;
        if (has_length && length <= 11) {
            const std::string_view sent = body.substr(0, length < 0 ? 0 : static_cast<std::size_t>(length));
            accepted = sent == "theme=dark" || sent == "theme=light";
            chosen = sent == "theme=dark" ? bw::kThemeDark : bw::kThemeLight;
        }
        check(result == (accepted ? 0 : -1), "plain body answer");
        check(theme == (accepted ? chosen : before), "plain body theme");
    } else {
        const int result = bw::read_secure_theme_body(headers, channel, theme);
        bool accepted = false;
        bw::Theme chosen = before;
        if (has_length && length >= 0 && length <= 64) {
            const std::string sent(body.substr(0, static_cast<std::size_t>(length)));
            const auto n = static_cast<std::size_t>(length);
            if (std::strncmp(sent.c_str(), "theme=light", n) == 0) {
                accepted = true;
                chosen = bw::kThemeLight;
            } else if (std::strncmp(sent.c_str(), "theme=dark", n) == 0) {
                accepted = true;
                chosen = bw::kThemeDark;
            }
        }
        check(result == (accepted ? 0 : -1), "secure body answer");
        check(theme == (accepted ? chosen : before), "secure body theme");
    }
    return 0;
}
