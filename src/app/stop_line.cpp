/*
 * Gathers what the closing line needs: the stop cause, the device name (empty when null), the
 * arrivals counted and the folder with separators as shown.
 */
#include "app/stop_line.h"

#include <array>
#include <string_view>

#include "platform/fs.h"

namespace bw {

void make_stop_line(StopCause cause, const char* device, StopLine& line) {
    std::array<char, 1024> folder{};
    download_folder(folder.data(), folder.size());
    const char separator = path_separator_shown();
    for (char& c : folder) {
        if (c == '/') c = separator;
    }
    format_stop_line(cause, device != nullptr ? device : "", arrivals_count(), folder.data(), line);
}

}  // namespace bw
