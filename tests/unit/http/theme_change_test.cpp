/*
 * Tests the change of theme from the posted body to the redirect that answers it. The two body
 * readers, plain and secure, share one table of bodies but have an expected column each, because
 * they disagree on incomplete texts. check_split runs a row with its body divided between the
 * channel's buffer and the socket. The redirect is checked first as a header block built for a
 * fixed time, then as the bytes change_theme sends, with the clock's texts replaced by marks.
 */
#include "http/theme_change.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "http/http_date.h"
#include "platform/clock.h"
#include "support/socket_pair.h"

namespace bw {
namespace {

// The header under test sits in slot 1, behind Host; a null name leaves Host as the only header.
HeaderTable headers_with(const char* name, const char* value) {
    HeaderTable headers{};
    std::string_view("Host").copy(headers[0].name.data(), 31);
    std::string_view("10.0.0.2").copy(headers[0].value.data(), 255);
    if (name != nullptr) {
        std::string_view(name).copy(headers[1].name.data(), 31);
        std::string_view(value).copy(headers[1].value.data(), 255);
    }
    return headers;
}

// Shares an int with the two theme values in the table and in check_split's result, so it must
// differ from both.
constexpr int kRefused = -1;
constexpr int kLight = kThemeLight;
constexpr int kDark = kThemeDark;

struct BodyRow {
    const char* label;
    const char* length_name;  // nullptr: no Content-Length header
    const char* length;
    std::string body;         // the bytes the client sends before closing
    int plain;                // theme, or kRefused
    int secure;
};

// The plain reader wants the full text, while the secure one takes a beginning of "theme=light" as
// light, even an empty one: length 10 cuts "theme=light" to "theme=ligh", which is light there and
// refused by the plain reader. A length above the body is no error in itself, since "theme=dark"
// with 11 passes in both. At 65 both refuse a body that the secure reader accepts at 20.
const BodyRow kBodyRows[] = {
    {"dark", "Content-Length", "10", "theme=dark", kDark, kDark},
    {"light", "Content-Length", "11", "theme=light", kLight, kLight},
    {"name in lower case", "content-length", "10", "theme=dark", kDark, kDark},
    {"no Content-Length", nullptr, "", "theme=dark", kRefused, kRefused},
    {"longer name only", "Content-Length-X", "10", "theme=dark", kRefused, kRefused},
    {"capitals", "Content-Length", "10", "THEME=DARK", kRefused, kRefused},
    {"length 0", "Content-Length", "0", "", kRefused, kLight},
    {"no digits count as 0", "Content-Length", "abc", "", kRefused, kLight},
    {"matching beginning", "Content-Length", "7", "theme=l", kRefused, kLight},
    {"length shorter than the body", "Content-Length", "10", "theme=light", kRefused, kLight},
    {"length longer than the body", "Content-Length", "11", "theme=dark", kDark, kDark},
    {"blank before the digits", "Content-Length", " 10", "theme=dark", kDark, kDark},
    {"negative", "Content-Length", "-5", "theme=dark", kRefused, kRefused},
    {"above 11", "Content-Length", "12", "theme=light!", kRefused, kRefused},
    {"above 11, body ends with the text", "Content-Length", "20", "theme=light", kRefused, kLight},
    {"above the cap", "Content-Length", "65", "theme=light", kRefused, kRefused},
};

using BodyCheck = int (*)(const HeaderTable&, ClientChannel&, Theme&);

// The first `buffered` body bytes wait in the channel (they came with the
// header block); the rest arrives from the socket, then the client closes.
int check_split(BodyCheck check, const BodyRow& row, std::size_t buffered) {
    test::SocketPair pair;
    auto channel = std::make_unique<ClientChannel>();
    test::attach(*channel, pair);
    std::memcpy(channel->buffer.data(), row.body.data(), buffered);
    // The unread part of the buffer runs from begin, which attach set to 0, up to end. With
    // "theme=dark" and 4 buffered, "them" waits here and "e=dark" comes through the socket.
    channel->end = buffered;
    pair.client_send(row.body.substr(buffered));
    // Rows whose length exceeds the body rely on this close: without it the reader would wait for
    // bytes that never come.
    pair.close_client();
    Theme theme = static_cast<Theme>(7);  // neither: shows when a refusal sets it
    const int result = check(headers_with(row.length_name, row.length), *channel, theme);
    // The theme is looked at only after a result of 0. A reader that accepted without setting it
    // would return 7, which no row expects.
    return result == 0 ? static_cast<int>(theme) : kRefused;
}

TEST(ThemeBody, BothServicesEverySplit) {
    for (const BodyRow& row : kBodyRows) {
        SCOPED_TRACE(row.label);
        // The upper bound is included, so the last round has the whole body in the channel and
        // nothing in the socket; the 10 bytes of "theme=dark" give 11 rounds.
        for (std::size_t buffered = 0; buffered <= row.body.size(); ++buffered) {
            EXPECT_EQ(check_split(read_plain_theme_body, row, buffered), row.plain) << "buffered " << buffered;
            EXPECT_EQ(check_split(read_secure_theme_body, row, buffered), row.secure) << "buffered " << buffered;
        }
    }
}

// The body reader takes no more than the body: the next request stays.
TEST(ThemeBody, LeavesWhatFollowsTheBody) {
    for (BodyCheck check : {read_plain_theme_body, read_secure_theme_body}) {
        test::SocketPair pair;
        auto channel = std::make_unique<ClientChannel>();
        test::attach(*channel, pair);
        // Nothing separates the body from the next request; the length of 10 alone tells where
        // "theme=dark" ends.
        pair.client_send("theme=darkGET / HTTP/1.1\r\n");
        Theme theme = kThemeLight;
        ASSERT_EQ(check(headers_with("Content-Length", "10"), *channel, theme), 0);
        EXPECT_EQ(theme, kThemeDark);
        // The zeroed array makes a read of fewer than three bytes show up in the comparison below.
        char rest[16] = {};
        EXPECT_GT(channel_receive(*channel, rest, 3), 0);
        EXPECT_EQ(std::string(rest, 3), "GET");
    }
}

TEST(Redirect, EightLinesInOrder) {
    RedirectHeaderBlock block{};
    // One time value feeds both dates. Expires is 365 days later, which is 52 weeks and a day, so
    // Sunday becomes Monday.
    build_redirect_headers(block, "theme=dark", 1765708860);  // Sunday 14 December 2025
    std::string text;
    append_header_lines(text, block.data(), block.size());
    EXPECT_EQ(text,
              "Cache-Control: no-cache, no-store, must-revalidate\r\n"
              "Connection: Keep-Alive\r\n"
              "Server: brindleway/5.53\r\n"
              "Date: Sun, 14 Dec 2025 10:41:00 GMT\r\n"
              "Content-Length: 0\r\n"
              "Content-Language: fr_FR\r\n"
              "Set-Cookie: theme=dark; Expires=Mon, 14 Dec 2026 10:41:00 GMT\r\n"
              "Location: /\r\n"
              "\r\n");
}

struct Exchange {
    int result = 0;
    // Starts light, so a switch to dark shows and a refusal can be seen to leave it alone.
    Theme theme = kThemeLight;
    std::string received;
};

Exchange post_theme(const char* length, const std::string& body) {
    test::SocketPair pair;
    auto channel = std::make_unique<ClientChannel>();
    test::attach(*channel, pair);
    // The short body fits in the socket's buffer, so it can be sent before anything reads it.
    pair.client_send(body);
    std::string raw;
    std::thread client([&] { raw = pair.client_receive_all(); });
    Exchange exchange;
    const std::int64_t before = unix_time_now();
    exchange.result = change_theme(headers_with("Content-Length", length), *channel, exchange.theme, read_plain_theme_body);
    const std::int64_t after = unix_time_now();
    // Ends the client's receive loop; the join below would wait forever without it.
    pair.close_server();
    client.join();

    // Put fixed marks where the clock shows.
    for (std::int64_t t = before; t <= after; ++t) {
        HttpDateText date{};
        HttpDateText expiry{};
        format_http_date_of(t, date);
        format_cookie_expiry_of(t, expiry);
        // The response may carry the time of any second between before and after, so each is
        // tried. The expiry lies a year later and has a different text, so the two searches do not
        // hit each other's line.
        if (const std::size_t at = raw.find(date.data()); at != std::string::npos) {
            raw.replace(at, 29, "<date>");
        }
        if (const std::size_t at = raw.find(expiry.data()); at != std::string::npos) {
            raw.replace(at, 29, "<expiry>");
        }
    }
    exchange.received = raw;
    return exchange;
}

TEST(ChangeTheme, RedirectExactBytes) {
    const Exchange dark = post_theme("10", "theme=dark");
    EXPECT_EQ(dark.result, 0);
    EXPECT_EQ(dark.theme, kThemeDark);
    EXPECT_EQ(dark.received,
              "HTTP/1.1 301 Moved Permanently\r\n"
              "Cache-Control: no-cache, no-store, must-revalidate\r\n"
              "Connection: Keep-Alive\r\n"
              "Server: brindleway/5.53\r\n"
              "Date: <date>\r\n"
              "Content-Length: 0\r\n"
              "Content-Language: fr_FR\r\n"
              "Set-Cookie: theme=dark; Expires=<expiry>\r\n"
              "Location: /\r\n"
              "\r\n");

    const Exchange refused = post_theme("10", "THEME=DARK");
    EXPECT_EQ(refused.result, -1);
    EXPECT_EQ(refused.theme, kThemeLight);
    // A refused body writes nothing to the channel, not even a status line, and the -1 is the only
    // sign of it.
    EXPECT_EQ(refused.received, "");
}

}  // namespace
}  // namespace bw
