// brindleway-check: the first-run checks a program can make on a Windows PC,
// without the network. Each step prints one line (PASS, FAIL with the
// status, SKIP with why); the exit code is 0 only when no step failed.

#include <cstdio>

#include "platform/net.h"
#include "check/check_files.h"
#include "check/check_report.h"
#include "check/check_tls.h"

int main() {
    bw::check::Report report;
    std::printf("Brindleway self-check\n");
    if (bw::net_startup() != 0) {
        bw::check::fail(report, "Winsock", "it does not start");
        return bw::check::summarize(report);
    }
    bw::check::check_secure_service(report);
    bw::check::check_download_folder(report);
    bw::check::check_console_grid(report);
    bw::net_cleanup();
    return bw::check::summarize(report);
}
