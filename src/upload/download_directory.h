#pragma once
#include <array>

namespace bw {

// The user's Downloads folder (download_folder) with a final "/"; empty when
// it does not fit.
void get_download_directory(std::array<char, 1024>& directory);
// Creates the download directory when it does not exist; 0 or an error code.
int ensure_download_directory();
// Shows the download directory on the PC's desktop.
void open_download_directory();

}  // namespace bw
