/*
 * Checks how a request that changes something is judged to come from another site, by its method,
 * target and header fields. The request and the header table are built by hand in their parsed
 * form, so no parser or socket takes part. The tests go from the parts to the whole: the text of
 * the service's own origin, the choice of requests that matter, the origin cut from a URL, then
 * the verdict of sent_by_another_site on whole requests. The last test covers a header table with
 * no free entry.
 */
#include "http/request_origin.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bw {
namespace {

// The service's own origin in its two forms, without a port or a closing slash, as the cases pass
// it to sent_by_another_site.
constexpr std::string_view kPlain = "http://10.0.0.5";
constexpr std::string_view kSecure = "https://10.0.0.5";

// Builds a request as a parser would leave it, with the version fixed because no case here varies
// it.
HttpRequest request_of(std::string_view method, std::string_view target) {
    HttpRequest request{};
    // The buffers start zeroed and the copy stops one short of their size, so the text stays
    // terminated; longer text would be cut without notice.
    method.copy(request.method.data(), request.method.size() - 1);
    target.copy(request.target.data(), request.target.size() - 1);
    std::string_view("HTTP/1.1").copy(request.version.data(), request.version.size() - 1);
    return request;
}

// Fills the table from the front in the order given, so a repeated name keeps both entries. The
// index is not checked: callers pass at most kHeaderTableSize fields. Entries left over keep an
// empty name, which ends the table for find_header.
HeaderTable table_of(const std::vector<std::pair<std::string, std::string>>& fields) {
    HeaderTable headers{};
    std::size_t i = 0;
    for (const auto& [name, value] : fields) {
        std::string_view(name).copy(headers[i].name.data(), headers[i].name.size() - 1);
        std::string_view(value).copy(headers[i].value.data(), headers[i].value.size() - 1);
        ++i;
    }
    return headers;
}

TEST(RequestOrigin, ServiceOriginIsSchemeAndDottedAddress) {
    OriginText origin{};
    format_service_origin(false, "192.168.100.200", origin);
    EXPECT_STREQ(origin.data(), "http://192.168.100.200");
    format_service_origin(true, "255.255.255.255", origin);
    EXPECT_STREQ(origin.data(), "https://255.255.255.255");
}

// Method and target decide together: "/upload" changes something by POST but not by GET, and
// "/quit" by GET but not by POST. Targets match whole, so "/quit/" and "/uploads" do not count,
// while anything below "/upload/" does for DELETE.
TEST(RequestOrigin, OnlyCommandsThemeUploadAndResumableRequestsChangeSomething) {
    struct Row {
        const char* method;
        const char* target;
        bool changes;
    };
    // The rows without a leading slash follow how the routes are looked up: a request that would
    // still reach a command has to count as one that changes something.
    const Row rows[] = {
        {"GET", "/quit", true},
        {"GET", "/openRep", true},
        {"GET", "xquit", true},  // the route lookup skips the first character
        {"GET", "/", false},
        {"GET", "/credits", false},
        {"GET", "/images/tbw_bg.png", false},
        {"GET", "/theme", false},  // answered like an unknown target
        {"GET", "/upload", false},
        {"GET", "/upload/0123456789abcdef0123456789abcdef", false},
        {"GET", "/quit/", false},
        {"POST", "/theme", true},
        {"POST", "/upload", true},
        {"POST", "/text", true},
        {"POST", "xupload", true},  // the plain service reads the POST target from its second character
        {"POST", "/other", false},
        {"POST", "/quit", false},
        {"OPTIONS", "/upload", true},
        {"HEAD", "/upload/0123456789abcdef0123456789abcdef", true},
        {"PATCH", "/upload/0123456789abcdef0123456789abcdef", true},
        {"DELETE", "/upload/anything", true},
        {"HEAD", "/", false},
        {"PUT", "/uploads", false},
        {"get", "/quit", false},  // another method, which nothing answers
    };
    for (const Row& row : rows) {
        EXPECT_EQ(request_changes_something(request_of(row.method, row.target)), row.changes)
            << row.method << " " << row.target;
    }
}

// The origin runs from the scheme to the first slash, question mark or hash after "://", and a
// port or user part stays in it. A URL inside the path is not taken for the origin. Without a
// scheme or a host the result is empty, which equals no service origin.
TEST(RequestOrigin, UrlOriginEndsBeforeThePath) {
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"http://10.0.0.5/", "http://10.0.0.5"},
        {"http://10.0.0.5/settings?x=1", "http://10.0.0.5"},
        {"https://10.0.0.5:8443/a/b", "https://10.0.0.5:8443"},
        {"http://10.0.0.5", "http://10.0.0.5"},
        {"http://10.0.0.5?q", "http://10.0.0.5"},
        {"http://10.0.0.5#top", "http://10.0.0.5"},
        {"http://evil@10.0.0.5/", "http://evil@10.0.0.5"},
        {"http://evil.example/http://10.0.0.5/", "http://evil.example"},
        {"/settings", ""},
        {"http://", ""},
        {"http:///x", ""},
        {"://10.0.0.5/", ""},
        {"", ""},
    };
    for (const auto& [url, origin] : rows) EXPECT_EQ(url_origin(url), origin) << url;
}

// One request with its header fields, the service's own origin and the verdict expected; the name
// is printed when the verdict differs.
struct Case {
    const char* name;
    const char* method;
    const char* target;
    // Kept in order and with repeats, since some cases send the same header twice.
    std::vector<std::pair<std::string, std::string>> fields;
    std::string_view own;
    bool refused;
};

TEST(RequestOrigin, RefusesWhatAnotherSiteSends) {
    const std::vector<Case> cases = {
        // What the browser says of the request decides alone when it says it.
        {"cross-site quit", "GET", "/quit", {{"Sec-Fetch-Site", "cross-site"}}, kSecure, true},
        {"same-site upload", "POST", "/upload", {{"Sec-Fetch-Site", "same-site"}}, kSecure, true},
        {"unknown site value", "POST", "/theme", {{"Sec-Fetch-Site", "nearby"}}, kSecure, true},
        {"site value in capitals", "POST", "/theme", {{"Sec-Fetch-Site", "Same-Origin"}}, kSecure, true},
        {"same-origin append", "PATCH", "/upload/x", {{"Sec-Fetch-Site", "same-origin"}}, kSecure, false},
        {"typed quit", "GET", "/quit", {{"sec-fetch-site", "none"}}, kSecure, false},
        {"same-origin beats a foreign Referer", "GET", "/openRep",
         {{"Sec-Fetch-Site", "same-origin"}, {"Referer", "https://evil.example/"}}, kSecure, false},
        {"a second site value that says cross-site", "GET", "/quit",
         {{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Site", "cross-site"}}, kSecure, true},
        // Without it, Origin.
        {"own Origin", "POST", "/upload", {{"Origin", "http://10.0.0.5"}}, kPlain, false},
        {"own Origin with the default port", "POST", "/upload", {{"Origin", "http://10.0.0.5:80"}}, kPlain, false},
        {"secure default port", "DELETE", "/upload/x", {{"Origin", "https://10.0.0.5:443"}}, kSecure, false},
        {"foreign Origin", "POST", "/upload", {{"Origin", "http://10.0.0.9:8000"}}, kPlain, true},
        {"null Origin", "POST", "/theme", {{"Origin", "null"}}, kPlain, true},
        {"empty Origin", "POST", "/theme", {{"Origin", ""}}, kPlain, true},
        {"other scheme", "POST", "/theme", {{"Origin", "https://10.0.0.5"}}, kPlain, true},
        {"other port", "POST", "/theme", {{"Origin", "http://10.0.0.5:8080"}}, kPlain, true},
        {"the secure port on the plain service", "POST", "/theme", {{"Origin", "http://10.0.0.5:443"}}, kPlain, true},
        {"longer address", "POST", "/theme", {{"Origin", "http://10.0.0.55"}}, kPlain, true},
        {"address as a prefix of a name", "POST", "/theme", {{"Origin", "http://10.0.0.5.evil.example"}}, kPlain,
         true},
        {"a second Origin that is foreign", "OPTIONS", "/upload",
         {{"Origin", "http://10.0.0.5"}, {"Origin", "http://evil.example"}}, kPlain, true},
        {"own Origin beats a foreign Referer", "POST", "/upload",
         {{"Origin", "http://10.0.0.5"}, {"Referer", "http://evil.example/"}}, kPlain, false},
        // Without either, Referer: an image or a frame of another site.
        {"foreign Referer", "GET", "/quit", {{"Referer", "http://10.0.0.9:8000/attack.html"}}, kPlain, true},
        {"own Referer", "GET", "/openRep", {{"Referer", "http://10.0.0.5/settings"}}, kPlain, false},
        {"own Referer with the default port", "GET", "/openRep", {{"Referer", "http://10.0.0.5:80/"}}, kPlain,
         false},
        {"foreign Referer on a form post", "POST", "/upload", {{"Referer", "http://evil.example/"}}, kPlain, true},
        {"Referer with a user part", "GET", "/quit", {{"Referer", "http://evil@10.0.0.5/"}}, kPlain, true},
        {"Referer that is no URL", "GET", "/quit", {{"Referer", "/index"}}, kPlain, true},
        // Nothing said: a script or an address typed in an older browser.
        {"nothing said", "GET", "/quit", {{"User-Agent", "curl/8.0"}}, kPlain, false},
        {"nothing said, upload", "POST", "/upload", {}, kSecure, false},
        // What changes nothing is served whoever asks.
        {"page from elsewhere", "GET", "/", {{"Sec-Fetch-Site", "cross-site"}, {"Origin", "null"}}, kSecure, false},
        {"image from elsewhere", "GET", "/images/tbw_bg.png", {{"Referer", "http://evil.example/"}}, kPlain, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sent_by_another_site(request_of(c.method, c.target), table_of(c.fields), c.own), c.refused)
            << c.name;
    }
}

// The header parsers stop once the table is full and leave further lines unread, so a full table
// without any of the three headers does not prove that none was sent. Such a request is refused,
// unlike one that says nothing in a table with room left.
TEST(RequestOrigin, AFullTableThatSaysNothingIsRefused) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (int i = 0; i < kHeaderTableSize; ++i) fields.emplace_back("X-Filler-" + std::to_string(i), "1");
    const HttpRequest quit = request_of("GET", "/quit");
    EXPECT_TRUE(sent_by_another_site(quit, table_of(fields), kPlain));
    // The same full table does not matter for a request that changes nothing.
    EXPECT_FALSE(sent_by_another_site(request_of("GET", "/"), table_of(fields), kPlain));
    // The Origin takes the last entry: the table is still full, but now it speaks for the request,
    // and the search has to reach its end to see that.
    fields.back() = {"Origin", std::string(kPlain)};
    EXPECT_FALSE(sent_by_another_site(quit, table_of(fields), kPlain));
    // With the Origin gone the table again says nothing, but one entry is free, so no line can
    // have been left out and the request passes.
    fields.pop_back();
    EXPECT_FALSE(sent_by_another_site(quit, table_of(fields), kPlain));
}

}  // namespace
}  // namespace bw
