/*
 * Counts each step's verdict in the caller's Report and prints it at once as one line, with the
 * step's name and any detail; summarize turns the counts into the closing line and the exit code.
 */
#include "check/check_report.h"

#include <windows.h>

#include <cstdarg>

namespace bw::check {
namespace {

void line(const char* verdict, const char* step, const char* format, std::va_list arguments) {
    std::printf("%-4s %s", verdict, step);
    if (format != nullptr) {
        std::printf(": ");
        std::vprintf(format, arguments);
    }
    std::printf("\n");
    // Flushed line by line, so that the verdicts so far are not lost in a buffer if a later step
    // crashes or hangs.
    std::fflush(stdout);
}

}  // namespace

void pass(Report& report, const char* step) {
    ++report.passed;
    // line does not touch the argument list when format is null, so an empty one will do.
    std::va_list none{};
    line("PASS", step, nullptr, none);
}

void pass(Report& report, const char* step, const char* format, ...) {
    ++report.passed;
    std::va_list arguments;
    va_start(arguments, format);
    line("PASS", step, format, arguments);
    va_end(arguments);
}

void fail(Report& report, const char* step, const char* format, ...) {
    ++report.failed;
    std::va_list arguments;
    va_start(arguments, format);
    line("FAIL", step, format, arguments);
    va_end(arguments);
}

void skip(Report& report, const char* step, const char* format, ...) {
    ++report.skipped;
    std::va_list arguments;
    va_start(arguments, format);
    line("SKIP", step, format, arguments);
    va_end(arguments);
}

int summarize(const Report& report) {
    std::printf("SUMMARY %d passed, %d failed, %d skipped\n", report.passed, report.failed, report.skipped);
    std::fflush(stdout);
    return report.failed == 0 ? 0 : 1;
}

bool running_on_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace bw::check
