#pragma once
// The fixed route table, the theme cookie and the resolution of a route to a
// file below the folder the pages are read from (the current directory, or
// the installed one when it has no pages).

#include <array>
#include <string_view>

#include "http/http_request.h"

namespace bw {

enum Theme : int { kThemeLight = 0, kThemeDark = 1 };

struct RouteEntry {
    const char* name;        // nullptr ends the table
    const char* mime_type;   // "" for theme and upload, nullptr for quit and openRep
    const char* light_path;  // images and the icon, relative to the current directory
    const char* dark_path;
};

inline constexpr int kRouteIndex = 0;
inline constexpr int kRouteFavicon = 1;
inline constexpr int kRouteCredits = 2;
inline constexpr int kRouteSettings = 3;
inline constexpr int kRouteSuccess = 4;
inline constexpr int kRouteError404 = 5;
inline constexpr int kRouteErrorNoFile = 6;
inline constexpr int kRouteTheme = 7;
inline constexpr int kRouteUpload = 8;
inline constexpr int kRouteQuit = 22;
inline constexpr int kRouteOpenFolder = 23;
inline constexpr int kRouteTableRows = 24;

const RouteEntry* route_table();
int find_route(std::string_view target);
int find_route_by_name(std::string_view name);
void theme_from_cookie(const HeaderTable& headers, Theme& theme);

// True for the rows served from a file (pages, images, the icon); false for
// theme and upload (POST only) and the commands. A GET of a row without a
// file is answered with the error page and 404.
bool route_has_file(int row);

struct ResolvedResource {
    std::array<char, 1024> path{};
    std::array<char, 32> mime_type{};
};

// 0, or 1 when the current directory cannot be obtained or the path does not fit.
// The base is the folder remember_site_folder kept, else site_directory's
// folder found anew.
int resolve_resource(ResolvedResource& resource, int row, Theme theme);

// The same for a page outside the route table (the access code's pages).
int resolve_page(ResolvedResource& resource, std::string_view name, Theme theme);

// Finds the site's folder once, before the services start, so that a request
// does not look for it again; until then each resolve looks for itself.
void remember_site_folder();

}  // namespace bw
