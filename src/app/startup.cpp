// The start-up steps in order, then the plain service's endless loop.
#include "app/startup.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "app/access_gate.h"
#include "server/connection_thread.h"
#include "app/plain_connection.h"
#include "app/secure_service.h"
#include "app/start_options.h"
#include "app/stop_line.h"
#include "http/routes.h"

#include "server/client_intake.h"
#include "server/listener.h"
#include "app/stop_paths.h"
#include "console/activity.h"
#include "console/activity_board.h"
#include "console/address_panel.h"
#include "console/address_table.h"
#include "console/header_screen.h"
#include "console/messages.h"
#include "console/screen_blocks.h"
#include "log/access_log.h"
#include "log/access_log_sink.h"
#include "offer/offer_files.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/net.h"
#include "platform/privileges.h"
#include "platform/process.h"
#include "upload/download_directory.h"
#include "upload/resumable_store.h"
#include "upload/transfer_display.h"

namespace bw {

namespace {

constexpr const char* kWindowTitle = "Brindleway by Tollerbankwood";
constexpr int kExitLogFile = 3;
constexpr int kExitAddressWaitEnded = 1;
constexpr int kExitUsage = 2;
constexpr unsigned kPlainLogFailurePauseMs = 5000;

using StartupText = std::array<char, 1024>;

// Every way to stop the program from outside leaves no temporary upload file
// and gives the terminal back; the keyboard's keys then end it their own way.
void console_control_handler(ControlEvent event) {
    StopLine line{};
    if (event == kControlInterrupt || event == kControlBreak) {
        make_stop_line(event == kControlInterrupt ? StopCause::kInterrupt : StopCause::kBreak, nullptr, line);
        release_everything(line.data());
        return;
    }
    make_stop_line(event == kControlClose ? StopCause::kTerminalClosed : StopCause::kSystem, nullptr, line);
    stop_everything(1, line.data());
}

// The two earliest failures have no screen to show them on: the message goes
// to the standard output and waits for one key.
[[noreturn]] void stop_before_console(const StartupText& text) {
    console_restore();
    console_print_stdout(text.data());
    console_wait_one_key();
    process_exit(0);
}

// A wrong argument is told the way the earliest failures are.
[[noreturn]] void stop_with_usage() {
    console_restore();
    console_print_stdout(kUsageLine);
    console_wait_one_key();
    process_exit(kExitUsage);
}

// The access code is drawn and shown in the panel; without a random source
// the program does not serve.
QrPlacement start_access_code_or_wait(ScreenCursor& cursor, std::uint32_t address, int row_count) {
    QrPlacement qr{};
    const int error = start_access_code(address, access_code_row(row_count), qr);
    if (error == 0) return qr;
    cursor.current.row += 1;
    write_text_at(cursor.current, "Cannot draw the access code from the system's random source");
    fatal_wait();
    return qr;
}

void open_console() {
    const int error = console_open(kWindowTitle);
    if (error == 0) return;
    StartupText text{};
    std::snprintf(text.data(), text.size(), "Cannot initialize win32 console, err: %lu\n",
                  static_cast<unsigned long>(error));
    stop_before_console(text);
}

// Decimal numbers (the transfer speed) are printed with a period.
void use_period_for_decimals() {
    if (std::setlocale(LC_NUMERIC, "en_US.UTF-8") == nullptr) std::setlocale(LC_NUMERIC, "C");
}

void start_network() {
    const int error = net_startup();
    if (error == 0) return;
    StartupText text{};
    std::snprintf(text.data(), text.size(), "Cannot initialize network stack Winsock, error: %lu\n",
                  static_cast<unsigned long>(error));
    stop_before_console(text);
}

// The label of the activity area sits inside the frame, and the area itself
// begins right after it.
void draw_activity_box(ScreenCursor& cursor, int row_count) {
    cursor.current.row += row_count < 3 ? 3 : 2;
    draw_activity_frame(cursor.current);
    cursor.current.row += 1;
    print_message_at(cursor.current, kMsgShowActivity);
    cursor.current.column += static_cast<std::int16_t>(find_message(kMsgShowActivity).length);
    console_set_position(cursor.current.column, cursor.current.row);
}

// A log that cannot be opened ends the program; the plain log's message stays
// a few seconds first.
std::FILE* open_log(const ScreenCursor& cursor, const AccessLog& log, const char* name, bool pause_on_failure) {
    // Room for the longest directory and either name.
    std::array<char, 1024> path{};
    std::snprintf(path.data(), path.size(), "%s/%s", log.directory.data(), name);
    std::FILE* file = file_open_append(path.data());
    if (file != nullptr) return file;
    print_message_at(cursor.current, kMsgCannotCreateLogFile, path.data());
    if (pause_on_failure) sleep_ms(kPlainLogFailurePauseMs);
    stop_everything(kExitLogFile);
}

void open_access_logs(const ScreenCursor& cursor, AccessLog& log) {
    if (build_log_paths(log) != 0) stop_everything(kExitLogFile);
    log.plain_file = open_log(cursor, log, log.plain_name.data(), true);
    set_access_log_file(kServicePlain, log.plain_file);
    log.secure_file = open_log(cursor, log, log.secure_name.data(), false);
    set_access_log_file(kServiceSecure, log.secure_file);
}

// The plain service's accept loop, each client served on a thread of its own.
[[noreturn]] void serve_plain(std::uint32_t address, Socket listener) {
    ClientIntake intake;
    intake.service = kServicePlain;
    intake.listener = listener;
    for (;;) {
        const AcceptedClient client = next_client(intake);
        PlainConnection* connection = make_record<PlainConnection>();
        connection->running.service = kServicePlain;
        connection->running.socket = client.socket;
        connection->running.peer = client.peer;
        connection->address = address;
        start_connection<PlainConnection, serve_plain_connection>(connection);
    }
}

// Both ports are bound while the process may still be root; from here on it
// is the user who started it, or it does not serve at all.
Socket bind_secure_port_then_drop_root(ScreenCursor& cursor, std::uint32_t address, int& bind_error) {
    const Socket listener = create_listen_socket(cursor);
    bind_error = bind_secure_listener(listener, address);
    const int error = drop_to_invoking_user();
    if (error != 0) {
        StartupText text{};
        std::snprintf(text.data(), text.size(),
                      "Cannot give up root for the user who started the program, error: %i", error);
        cursor.current.row += 1;
        write_text_at(cursor.current, text.data());
        fatal_wait();
    }
    return listener;
}

// A positive number of milliseconds from the environment, or 0.
std::uint64_t milliseconds_from_environment(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    return *end == '\0' ? value : 0;
}

// The end-to-end tests cannot wait a day to see an unfinished upload expire,
// nor ten minutes to see one make room: they shorten both through the
// environment.
void read_resumable_ages() {
    ResumableStore& store = resumable_store();
    if (const std::uint64_t age = milliseconds_from_environment("BW_TEST_RESUMABLE_MAX_AGE_MS")) {
        store.idle_limit_ms = age;
    }
    if (const std::uint64_t idle = milliseconds_from_environment("BW_TEST_RESUMABLE_ROOM_IDLE_MS")) {
        store.room_idle_ms = idle;
    }
}

// An unfinished upload nobody comes back to goes with its file even when no
// request arrives to notice its age.
void sweep_abandoned_uploads() {
    ResumableStore& store = resumable_store();
    const std::uint64_t pause_ms = std::clamp<std::uint64_t>(store.idle_limit_ms / 4, 100, 60'000);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        expire_uploads(store);
    }
}

// A receiving thread may sit in a receive that brings nothing: this one looks
// at the running transfers for it, so a stalled one says so.
[[noreturn]] void watch_running_transfers() {
    constexpr unsigned kWatchPauseMs = 500;
    for (;;) {
        sleep_ms(kWatchPauseMs);
        watch_transfers();
    }
}

}  // namespace

void start_and_serve(int argc, const char* const* argv) {
    // First, so that no thread started later takes the control signals.
    set_control_handler(console_control_handler);
    release_ended_connection_memory();
    StartOptions options;
    int argument_count = 0;
    const char* const* arguments = program_arguments(argc, argv, argument_count);
    const int usage_error = parse_start_options(argument_count, arguments, options);
    open_console();
    if (usage_error != 0) stop_with_usage();
    use_period_for_decimals();
    start_network();

    ScreenCursor cursor;
    std::uint32_t address = 0;
    const int row_count = show_header(cursor, address, read_address_table());
    // Without a usable address the only end is the window closing; an input
    // that can no longer be read ends the same way.
    if (row_count != 2 && row_count != 3) stop_everything(kExitAddressWaitEnded);
    const QrPlacement qr =
        options.access_code ? start_access_code_or_wait(cursor, address, row_count) : draw_address_qr(address);

    const Socket listener = create_listen_socket(cursor);
    bind_plain_listener(cursor, listener, address);
    static SecureServiceParams secure_params;
    secure_params.listener = bind_secure_port_then_drop_root(cursor, address, secure_params.bind_error);

    draw_activity_box(cursor, row_count);
    activity_board_start(cursor.current);
    std::thread(watch_running_transfers).detach();
    console_set_blocks(screen_blocks(row_count, qr, cursor.current, options.access_code));

    AccessLog log;
    open_access_logs(cursor, log);
    // A fresh account often has no download folder yet; an upload that still
    // cannot create its file says so itself.
    ensure_download_directory();
    remember_site_folder();
    read_resumable_ages();
    // The files named on the command line, then those the user types or drops.
    set_offers_need_code(options.access_code);
    for (int i = 0; i < options.file_count; ++i) offer_file(options.files[static_cast<std::size_t>(i)]);
    std::thread(read_offer_lines).detach();
    std::thread(sweep_abandoned_uploads).detach();

    secure_params.address = address;
    secure_params.cursor.current = cursor.current;
    secure_params.cursor.home = cursor.current;
    std::thread(secure_service_thread, &secure_params).detach();

    serve_plain(address, listener);
}

}  // namespace bw
