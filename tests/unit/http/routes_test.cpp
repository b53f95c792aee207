/*
 * Checks the route table from four sides: finding a row by request target or by name, telling
 * which rows have a file, reading the theme from the cookie, and turning a row and a theme into a
 * path and a MIME type. The lookups return a row number or -1, and the later steps take that
 * number, so they are tested with -1 as well. Rows without a constant are written as plain
 * numbers, such as 9 and 21; they change if the table is reordered.
 */
#include "http/routes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace bw {
namespace {

// Apart from the first character, the whole target must match, case included, and a query is not
// cut off: "/credits?x=1" finds nothing. The index page answers to "/" and not to "/index".
TEST(FindRoute, Targets) {
    const struct {
        const char* target;
        int row;
    } rows[] = {
        {"/", kRouteIndex},
        {"/favicon.ico", kRouteFavicon},
        {"xfavicon.ico", kRouteFavicon},  // the first character is never examined
        {"/credits", kRouteCredits},
        {"xcredits", kRouteCredits},
        {"/success", kRouteSuccess},
        {"/theme", kRouteTheme},
        {"/upload", kRouteUpload},
        {"/images/tbw_bg.png", 9},
        {"/images/crypto_lock_illu_marlowquint.png", 21},
        {"/quit", kRouteQuit},
        {"/openRep", kRouteOpenFolder},
        {"/index", -1},
        {"/Credits", -1},
        {"/credits?x=1", -1},
        {"/images/tbw_bg.PNG", -1},
        {"", -1},
        {"//", -1},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(find_route(row.target), row.row) << row.target;
    }
}

TEST(FindRoute, ByNameAndFiles) {
    EXPECT_EQ(find_route_by_name("erreur_404"), kRouteError404);
    EXPECT_EQ(find_route_by_name("success"), kRouteSuccess);
    EXPECT_EQ(find_route_by_name("index"), kRouteIndex);
    EXPECT_EQ(find_route_by_name("/index"), -1);
    // The table ends with a row whose name is null, at index kRouteTableRows, so a search can stop
    // there.
    EXPECT_EQ(route_table()[kRouteTableRows].name, nullptr);

    EXPECT_TRUE(route_has_file(kRouteIndex));
    EXPECT_TRUE(route_has_file(kRouteFavicon));
    EXPECT_TRUE(route_has_file(21));
    EXPECT_FALSE(route_has_file(kRouteTheme));
    EXPECT_FALSE(route_has_file(kRouteUpload));
    EXPECT_FALSE(route_has_file(kRouteQuit));
    EXPECT_FALSE(route_has_file(kRouteOpenFolder));
    // The -1 of a failed lookup may be passed straight in and counts as a route without a file.
    EXPECT_FALSE(route_has_file(-1));
}

// Host takes slot 0, so the cookie in slot 1 is found only by a search that goes past the first
// header. The copies add no terminator; the zeroed table supplies it.
HeaderTable table_with(const char* name, const char* value) {
    HeaderTable headers{};
    std::string_view("Host").copy(headers[0].name.data(), 31);
    if (name != nullptr) {
        std::string_view(name).copy(headers[1].name.data(), 31);
        std::string_view(value).copy(headers[1].value.data(), 255);
    }
    return headers;
}

TEST(ThemeFromCookie, OnlyTheBeginningCounts) {
    const struct {
        const char* name;  // nullptr: no Cookie header
        const char* value;
        Theme before;
        Theme after;
    } rows[] = {
        {nullptr, "", kThemeDark, kThemeLight},
        {"Cookie", "theme=dark", kThemeLight, kThemeDark},
        {"cookie", "theme=dark", kThemeLight, kThemeDark},
        {"Cookie", "theme=darker", kThemeLight, kThemeDark},
        {"Cookie", "theme=light", kThemeDark, kThemeLight},
        {"Cookie", "lang=fr; theme=dark", kThemeLight, kThemeLight},
        {"Cookie", "lang=fr; theme=light", kThemeDark, kThemeDark},
        {"Cookie", "THEME=DARK", kThemeLight, kThemeLight},
        {"Cookies", "theme=dark", kThemeDark, kThemeLight},
        // The access cookie a browser may put first is passed over, and only it.
        {"Cookie", "bw_access=0123abcd; theme=dark", kThemeLight, kThemeDark},
        {"Cookie", "bw_access=1;bw_access=2;  theme=light", kThemeDark, kThemeLight},
        {"Cookie", "bw_access=0123abcd", kThemeDark, kThemeDark},
        {"Cookie", "bw_accessx=1; theme=dark", kThemeLight, kThemeLight},
        {"Cookie", "bw_access=1; lang=fr; theme=dark", kThemeLight, kThemeLight},
    };
    // Three outcomes are told apart. Without a Cookie header the theme becomes light, whatever it
    // was; a value that begins with a known theme sets it, so "theme=darker" gives dark; any other
    // Cookie value leaves the theme as it was, so "lang=fr; theme=light" keeps dark.
    for (const auto& row : rows) {
        Theme theme = row.before;
        theme_from_cookie(table_with(row.name, row.value), theme);
        EXPECT_EQ(theme, row.after) << (row.name ? row.name : "none") << " " << row.value;
    }
}

// The current directory as the program writes paths: "/" separators.
std::string working_directory() {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::current_path(error);
    return error ? "" : path.generic_string();
}

// Pages lie in a folder per theme, and so do images, although the target "/images/tbw_bg.png"
// names no theme. The favicon has one path for both themes. The theme route still resolves with 0,
// but to the bare base folder and an empty MIME type.
TEST(ResolveResource, PathsBelowTheCurrentDirectory) {
    const std::string base = working_directory();
    const struct {
        int row;
        Theme theme;
        const char* suffix;
        const char* mime;
    } rows[] = {
        {kRouteIndex, kThemeLight, "/html/en/light/index", "text/html"},
        {kRouteSettings, kThemeDark, "/html/en/dark/settings", "text/html"},
        {kRouteFavicon, kThemeDark, "/images/favicon.ico", "image/x-icon"},
        {kRouteFavicon, kThemeLight, "/images/favicon.ico", "image/x-icon"},
        {9, kThemeDark, "/images/bw_images_dark_theme/tbw_bg.png", "image/png"},
        {9, kThemeLight, "/images/bw_images_light_theme/tbw_bg.png", "image/png"},
        {kRouteTheme, kThemeDark, "", ""},
    };
    for (const auto& row : rows) {
        ResolvedResource resource{};
        ASSERT_EQ(resolve_resource(resource, row.row, row.theme), 0) << row.row;
        EXPECT_EQ(std::string(resource.path.data()), base + row.suffix);
        EXPECT_STREQ(resource.mime_type.data(), row.mime);
    }
    ResolvedResource resource{};
    EXPECT_EQ(resolve_resource(resource, -1, kThemeLight), 1);
    // The index of the closing row is already out of range, so valid rows run from 0 to
    // kRouteTableRows - 1.
    EXPECT_EQ(resolve_resource(resource, kRouteTableRows, kThemeLight), 1);
}

}  // namespace
}  // namespace bw
