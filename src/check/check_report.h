#pragma once
// The self-check's report: one line per step, PASS, FAIL with what went
// wrong, or SKIP with why the step could not run here, then a summary.

#include <cstdio>

namespace bw::check {

struct Report {
    int passed = 0;
    int failed = 0;
    int skipped = 0;
};

void pass(Report& report, const char* step);
// A pass with a note on how the step passed here.
void pass(Report& report, const char* step, const char* format, ...) __attribute__((format(gnu_printf, 3, 4)));
// The text is a printf format for what went wrong or why the step skipped.
void fail(Report& report, const char* step, const char* format, ...) __attribute__((format(gnu_printf, 3, 4)));
void skip(Report& report, const char* step, const char* format, ...) __attribute__((format(gnu_printf, 3, 4)));
// The last line; the exit code: 0 only when nothing failed.
int summarize(const Report& report);

// Whether the program runs under Wine, where some of Windows' parts are missing.
bool running_on_wine();

}  // namespace bw::check
