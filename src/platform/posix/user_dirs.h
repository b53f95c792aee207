#pragma once
// The download folder as the desktop names it: the XDG_DOWNLOAD_DIR line of
// user-dirs.dirs, the file xdg-user-dirs keeps in $XDG_CONFIG_HOME (or
// ~/.config) and desktop tools read. Its lines are shell assignments:
//   XDG_DOWNLOAD_DIR="$HOME/Téléchargements"
// the value either "$HOME" and a path below it, or an absolute path.

#include <cstddef>
#include <string_view>

namespace bw {

// The download folder the file's text names, without a trailing "/", into
// out. The last line about it counts; comments, other keys and values of
// another form (a relative path, no quotes) are passed over, as desktop tools
// do. "$HOME" alone turns the folder off: nothing is named. Returns 0;
// kErrorNotFound when nothing is named; kErrorInsufficientBuffer (out empty)
// when the folder does not fit.
int parse_download_dir(std::string_view text, std::string_view home, char* out, std::size_t capacity);

// The same from the user's file; kErrorNotFound also when there is none or it
// cannot be read.
int read_download_dir(const char* home, char* out, std::size_t capacity);

}  // namespace bw
