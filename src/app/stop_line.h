#pragma once
// The line the program leaves on its terminal when it ends.

#include "console/arrival_record.h"

namespace bw {

// Why it stopped, how many files arrived and the download folder's full path,
// as the user reads it.
void make_stop_line(StopCause cause, const char* device, StopLine& line);

}  // namespace bw
