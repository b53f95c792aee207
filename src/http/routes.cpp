/*
 * Turns a request target into a row of a constant table, and a row with a theme into a file path
 * and MIME type. The two steps are separate: a lookup yields a row number or -1, and the resolver
 * answers 1 for a number outside the table. Paths are put together in a local buffer and copied to
 * the result once they are complete, so a failed resolve leaves the caller's resource as it was.
 * The site's folder is the one piece of shared state, and it has to be stored before other threads
 * resolve anything.
 */
#include "http/routes.h"

#include <cstring>
#include <string_view>

#include "http/access_code.h"
#include "platform/fs.h"

namespace bw {
namespace {

// Gives the four fields of a row by joining literals: "tbw_quit.png" becomes the name
// "images/tbw_quit.png", the type "image/png" and one path in each theme's folder.
#define BW_IMAGE(file) \
    "images/" file, "image/png", "images/bw_images_light_theme/" file, "images/bw_images_dark_theme/" file

// Row numbers are part of the contract: row 0 is reached only through "/",
// row 1 only through the icon rule, the name lookup starts at row 2.
constexpr RouteEntry kRoutes[] = {
    {"index", "text/html", "", ""},
    {"favicon.ico", "image/x-icon", "images/favicon.ico", "images/favicon.ico"},
    {"credits", "text/html", "", ""},
    {"settings", "text/html", "", ""},
    {"success", "text/html", "", ""},
    {"erreur_404", "text/html", "", ""},
    {"erreur_fichier_nul", "text/html", "", ""},
    {"theme", "", "", ""},
    {"upload", "", "", ""},
    {BW_IMAGE("tbw_bg.png")},
    {BW_IMAGE("tbw_checkedfolder.png")},
    {BW_IMAGE("tbw_openfolder.png")},
    {BW_IMAGE("tbw_quit.png")},
    {BW_IMAGE("tbw_welcome.png")},
    {BW_IMAGE("tbw_send.png")},
    {BW_IMAGE("tbw_ticksuccess.png")},
    {BW_IMAGE("eloge-merite-IA.png")},
    {BW_IMAGE("illustration-parametre-theme.png")},
    {BW_IMAGE("tbw_tickwrong.png")},
    {BW_IMAGE("tbw_top_bg.png")},
    {BW_IMAGE("logo6_tollerbankwood.png")},
    {BW_IMAGE("crypto_lock_illu_marlowquint.png")},
    {"quit", nullptr, nullptr, nullptr},
    {"openRep", nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

#undef BW_IMAGE

// Appends text behind the first length bytes of path; false when the result
// and its terminating zero do not fit.
bool append(std::array<char, 1024>& path, std::size_t& length, std::string_view text) {
    // The test is >= so that one byte remains for the zero: with 1000 bytes used, 23 more
    // characters fit and 24 do not. length must not exceed the array's size, or the unsigned
    // subtraction would wrap.
    if (text.size() >= path.size() - length) {
        return false;
    }
    std::memcpy(path.data() + length, text.data(), text.size());
    length += text.size();
    path[length] = '\0';
    return true;
}

// Written once by remember_site_folder before any connection thread starts,
// read only afterwards.
std::array<char, 1024> g_site_folder{};
bool g_site_folder_known = false;

int site_folder(std::array<char, 1024>& path) {
    if (g_site_folder_known) {
        path = g_site_folder;
        return 0;
    }
    return site_directory(path.data(), path.size());
}

}  // namespace

void remember_site_folder() {
    // A failed search leaves the flag false, so the stored bytes are not used and each resolve
    // goes on searching.
    g_site_folder_known = site_directory(g_site_folder.data(), g_site_folder.size()) == 0;
}

const RouteEntry* route_table() { return kRoutes; }

int find_route(std::string_view target) {
    if (target == "/") {
        return kRouteIndex;
    }
    // substr(1) throws on an empty view, so an empty target has to leave before it.
    if (target.empty()) {
        return -1;
    }
    // The first character is never examined: any character followed by a
    // name finds that row.
    const std::string_view name = target.substr(1);
    if (name == "favicon.ico") {
        return kRouteFavicon;
    }
    // Whole names are compared, case included. "/credits" gives row 2, while "/index" gives -1
    // because row 0 is not searched. theme, upload, quit and openRep are found too, although they
    // have no file; route_has_file tells them apart.
    for (int row = kRouteCredits; kRoutes[row].name != nullptr; ++row) {
        if (name == kRoutes[row].name) {
            return row;
        }
    }
    return -1;
}

int find_route_by_name(std::string_view name) {
    // Starts at row 0 and expects no leading slash, so "index" and "favicon.ico" are found here
    // like the other names.
    for (int row = 0; kRoutes[row].name != nullptr; ++row) {
        if (name == kRoutes[row].name) {
            return row;
        }
    }
    return -1;
}

bool route_has_file(int row) {
    // The order of the tests matters: the range before the row is read, and the null type of quit
    // and openRep before its first character.
    return row >= 0 && row < kRouteTableRows && kRoutes[row].mime_type != nullptr &&
           kRoutes[row].mime_type[0] != '\0';
}

void theme_from_cookie(const HeaderTable& headers, Theme& theme) {
    const int index = find_header(headers, "Cookie");
    // A request without the field resets the theme to light, unlike a field that names no theme.
    if (index < 0) {
        theme = kThemeLight;
        return;
    }
    // Only the beginning counts: "theme=darker" is dark, "lang=fr; theme=dark"
    // leaves the theme as it was. The access cookie, when the browser puts it
    // first, is passed over.
    std::string_view value(headers[index].value.data());
    // The "=" is tested separately so that a longer cookie name with the same beginning is not
    // passed over. Behind the access cookie, "; theme=dark" is cut to "theme=dark". Without a
    // semicolon the value becomes empty, which ends the loop and leaves the theme alone.
    while (value.starts_with(kAccessCookieName) && value.substr(kAccessCookieName.size()).starts_with("=")) {
        const std::size_t semicolon = value.find(';');
        value = semicolon == std::string_view::npos ? std::string_view() : value.substr(semicolon + 1);
        while (value.starts_with(" ")) value.remove_prefix(1);
    }
    if (value.starts_with("theme=dark")) {
        theme = kThemeDark;
    } else if (value.starts_with("theme=light")) {
        theme = kThemeLight;
    }
}

int resolve_resource(ResolvedResource& resource, int row, Theme theme) {
    if (row < 0 || row >= kRouteTableRows) {
        return 1;
    }
    std::array<char, 1024> path{};
    if (site_folder(path) != 0) {
        return 1;
    }
    std::size_t length = std::strlen(path.data());
    const RouteEntry& entry = kRoutes[row];
    // A string_view must not be built from a null pointer, so the null type of quit and openRep is
    // read as empty.
    const std::string_view mime = entry.mime_type == nullptr ? "" : entry.mime_type;

    // A row with an empty type matches no branch: the result is 0 with the bare folder as path,
    // and send_resource refuses it by its missing type.
    bool fits = true;
    if (mime == "text/html") {
        fits = append(path, length, theme == kThemeDark ? "/html/en/dark/" : "/html/en/light/") &&
               append(path, length, entry.name);
    } else if (mime == "image/png") {
        fits = append(path, length, "/") &&
               append(path, length, theme == kThemeDark ? entry.dark_path : entry.light_path);
    } else if (mime == "image/x-icon") {
        fits = append(path, length, "/") && append(path, length, entry.light_path);
    }
    if (!fits) {
        return 1;
    }
    resource.path = path;
    resource.mime_type.fill('\0');
    mime.copy(resource.mime_type.data(), resource.mime_type.size() - 1);
    return 0;
}

// Takes the same steps as an HTML row in resolve_resource, with the file name coming from the
// caller instead of the table.
int resolve_page(ResolvedResource& resource, std::string_view name, Theme theme) {
    std::array<char, 1024> path{};
    if (site_folder(path) != 0) {
        return 1;
    }
    std::size_t length = std::strlen(path.data());
    if (!append(path, length, theme == kThemeDark ? "/html/en/dark/" : "/html/en/light/") ||
        !append(path, length, name)) {
        return 1;
    }
    resource.path = path;
    resource.mime_type.fill('\0');
    std::string_view("text/html").copy(resource.mime_type.data(), resource.mime_type.size() - 1);
    return 0;
}

}  // namespace bw
