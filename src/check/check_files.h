#pragma once
// The self-check's steps on the PC's folders and console.

#include "check/check_report.h"

namespace bw::check {

// The Downloads folder is found and takes a new file; the test file gets the
// Internet zone's mark; a name of 255 UTF-16 units is stored whole. Every
// file made is removed.
void check_download_folder(Report& report);
// Whether the console draws the grid lines the frame and the progress box use.
void check_console_grid(Report& report);

}  // namespace bw::check
