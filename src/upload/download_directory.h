#pragma once
#include <array>
#include <cstdint>

namespace bw {

// The desktop helper that shows the folder is started at most once at a time:
// not while the last one still runs, nor within this long of its start.
inline constexpr std::uint64_t kFolderHelperSpacingMs = 2000;

struct FolderHelperGate {
    bool started = false;
    std::uint64_t last_start_ms = 0;
};

// Whether a helper may start at now_ms; a yes is recorded as its start.
bool folder_helper_may_start(FolderHelperGate& gate, std::uint64_t now_ms, bool helper_running);

// The user's Downloads folder (download_folder) with a final "/"; empty when
// it does not fit.
void get_download_directory(std::array<char, 1024>& directory);
// Creates the download directory when it does not exist; 0 or an error code.
int ensure_download_directory();
// The same for the directory get_download_directory gave: an upload asks
// where the folder is once.
int ensure_download_directory(const std::array<char, 1024>& directory);
// Shows the download directory on the PC's desktop, unless a helper started
// for it still runs or started less than kFolderHelperSpacingMs ago: a flood
// of requests opens one window. Either service may call it. True when the
// PC's file manager was started for it (now, or by such a helper), false
// when nothing could show it.
bool open_download_directory();

}  // namespace bw
