#pragma once
// The dated log directory chain and the day's file names, apart from the
// console, so they can be made for any profile and date.

#include "log/access_log.h"
#include "platform/clock.h"

namespace bw {

// Fills the names for the date and creates <profile>/.bwlogs/YYYY/MM/DD one
// level at a time; an existing level is accepted whatever it is. Returns 0,
// or -1 when a level cannot be created or the path does not fit.
int make_log_directory(AccessLog& log, const char* profile, const CivilTime& utc_date);

}  // namespace bw
