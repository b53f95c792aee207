/*
 * Builds the day's two log file names and creates the dated directory chain below a profile. The
 * path grows in place in log.directory: each add_level call appends its text at length, moves
 * length on and creates the directory named so far.
 */
#include <cstdio>

#include "log/log_directory.h"
#include "platform/errors.h"
#include "platform/fs.h"

namespace bw {

namespace {

// An existing path is taken as it is; one made meanwhile by someone else too.
bool ensure_directory(const char* path) {
    if (path_exists(path) != 0) {
        return true;
    }
    const int result = folder_create(path);
    return result == kErrorNone || result == kErrorFileExists;
}

// Appends one level to the directory and makes sure it is there.
template <typename... Values>
bool add_level(AccessLog& log, std::size_t& length, const char* format, Values... values) {
    const int added = std::snprintf(log.directory.data() + length, log.directory.size() - length,
                                    format, values...);
    // snprintf returns the length the whole text would need, so a result equal to the space left
    // already means a cut path: the closing zero needs one character too.
    if (added < 0 || static_cast<std::size_t>(added) >= log.directory.size() - length) {
        return false;
    }
    length += static_cast<std::size_t>(added);
    return ensure_directory(log.directory.data());
}

}  // namespace

int make_log_directory(AccessLog& log, const char* profile, const CivilTime& utc_date) {
    log.directory.fill('\0');
    log.plain_name.fill('\0');
    log.secure_name.fill('\0');
    // With a four-digit year the name fills its array exactly: "log_20250305.txt" is 16 characters
    // and a zero.
    std::snprintf(log.plain_name.data(), log.plain_name.size(), "log_%i%02i%02i.txt",
                  utc_date.year, utc_date.month, utc_date.day);
    std::snprintf(log.secure_name.data(), log.secure_name.size(), "loghttps_%i%02i%02i.txt",
                  utc_date.year, utc_date.month, utc_date.day);

    std::size_t length = 0;
    // Parents come before children, and && stops at the first level that fails.
    const bool made = add_level(log, length, "%s/.bwlogs", profile) &&
                      add_level(log, length, "/%i", utc_date.year) &&
                      add_level(log, length, "/%02i", utc_date.month) &&
                      add_level(log, length, "/%02i", utc_date.day);
    return made ? 0 : -1;
}

}  // namespace bw
