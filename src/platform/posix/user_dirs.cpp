#include "platform/posix/user_dirs.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/errors.h"

namespace bw {

namespace {

constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR";
constexpr std::string_view kHome = "$HOME";
// The file is a few hundred bytes; one much larger is not the desktop's.
constexpr std::size_t kFileMax = 64 * 1024;
constexpr std::size_t kPathMax = 4096;

std::string_view skip_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

// The text between the double quotes that open value, with the shell's
// escapes inside them undone (\" \\ \$ \`). from_home tells whether the
// value began with an unescaped "$HOME", which is then left out. False when
// the quotes do not close or the value does not fit.
bool unquote(std::string_view value, std::array<char, kPathMax>& out, std::size_t& length, bool& from_home) {
    if (value.empty() || value.front() != '"') return false;
    value.remove_prefix(1);
    from_home = value.substr(0, kHome.size()) == kHome;
    if (from_home) value.remove_prefix(kHome.size());
    length = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '"') return true;
        if (c == '\\' && i + 1 < value.size() && std::strchr("\"\\$`", value[i + 1]) != nullptr) c = value[++i];
        if (length + 1 >= out.size()) return false;
        out[length++] = c;
    }
    return false;
}

// What one line says: 1 it names a folder (into folder), 0 it turns the
// folder off ("$HOME" alone), -1 it says nothing about it.
int folder_of_line(std::string_view line, std::string_view home, std::array<char, kPathMax>& folder,
                   std::size_t& length) {
    line = skip_blanks(line);
    if (line.substr(0, kKey.size()) != kKey) return -1;
    line = skip_blanks(line.substr(kKey.size()));
    if (line.empty() || line.front() != '=') return -1;
    line = skip_blanks(line.substr(1));

    std::array<char, kPathMax> value{};
    std::size_t value_length = 0;
    bool from_home = false;
    if (!unquote(line, value, value_length, from_home)) return -1;
    // "$HOME" must be the whole first component, and an absolute path must be one.
    if (from_home && value_length > 0 && value[0] != '/') return -1;
    if (!from_home && (value_length == 0 || value[0] != '/')) return -1;
    while (value_length > 0 && value[value_length - 1] == '/') --value_length;
    if (value_length == 0) return 0;  // "$HOME", "$HOME/" or "/": no folder of its own

    const std::size_t prefix = from_home ? home.size() : 0;
    if (prefix + value_length + 1 > folder.size()) return -1;
    std::memcpy(folder.data(), home.data(), prefix);
    std::memcpy(folder.data() + prefix, value.data(), value_length);
    length = prefix + value_length;
    return 1;
}

// The whole file when it holds at most kFileMax bytes; -1 otherwise.
long read_whole_file(const char* path, std::array<char, kFileMax + 1>& contents) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    std::size_t length = 0;
    for (;;) {
        const ssize_t got = read(fd, contents.data() + length, contents.size() - length);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            close(fd);
            return got == 0 && length <= kFileMax ? static_cast<long>(length) : -1;
        }
        length += static_cast<std::size_t>(got);
        if (length == contents.size()) {
            close(fd);
            return -1;
        }
    }
}

}  // namespace

int parse_download_dir(std::string_view text, std::string_view home, char* out, std::size_t capacity) {
    std::array<char, kPathMax> folder{};
    std::size_t length = 0;
    bool named = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::array<char, kPathMax> candidate{};
        std::size_t candidate_length = 0;
        const int said = folder_of_line(line, home, candidate, candidate_length);
        if (said >= 0) named = said == 1;
        if (said == 1) {
            folder = candidate;
            length = candidate_length;
        }
    }
    if (!named) return kErrorNotFound;
    if (capacity == 0 || length >= capacity) {
        if (capacity != 0) out[0] = '\0';
        return kErrorInsufficientBuffer;
    }
    std::memcpy(out, folder.data(), length);
    out[length] = '\0';
    return kErrorNone;
}

int read_download_dir(const char* home, char* out, std::size_t capacity) {
    std::array<char, kPathMax> path{};
    // A relative XDG_CONFIG_HOME is ignored, as the base-directory rules say.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const int written = config != nullptr && config[0] == '/'
                            ? std::snprintf(path.data(), path.size(), "%s/user-dirs.dirs", config)
                            : std::snprintf(path.data(), path.size(), "%s/.config/user-dirs.dirs", home);
    if (written <= 0 || static_cast<std::size_t>(written) >= path.size()) return kErrorNotFound;
    // On the heap: every upload asks, on a thread with a small stack. Left
    // as it comes: only what the file fills is read.
    const auto contents = std::make_unique_for_overwrite<std::array<char, kFileMax + 1>>();
    const long length = read_whole_file(path.data(), *contents);
    if (length < 0) return kErrorNotFound;
    return parse_download_dir(std::string_view(contents->data(), static_cast<std::size_t>(length)), home, out,
                              capacity);
}

}  // namespace bw
