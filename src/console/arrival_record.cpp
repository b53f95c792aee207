// The session's record of arrivals, its rows on the screen, the desktop's
// notice and the line left at the end.
#include "console/arrival_record.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "console/messages.h"
#include "console/escaped_text.h"
#include "platform/console.h"
#include "platform/notify.h"

namespace bw {
namespace {

// The files listed below the total.
constexpr int kRecordFiles = kRecordRows - 1;
constexpr int kSizeCells = 9;
constexpr int kSenderCells = 15;
constexpr std::uint16_t kTotalAttribute = 0x0007;
constexpr std::uint16_t kFileAttribute = 0x0008;

struct Arrival {
    std::array<char, 512> name{};
    std::uint64_t size = 0;
    std::array<char, 16> sender{};
};

// Written by the connection threads, read by the stop paths; under the
// console lock.
struct ArrivalRecord {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::array<Arrival, kRecordFiles> last{};  // newest first
};

ArrivalRecord& arrival_record() {
    static ArrivalRecord record;
    return record;
}

// What show_in_record_area put in the record's place: written by whoever
// offers or takes back (start-up, then the console's input thread), read by
// whoever draws the record; under the console lock.
struct RecordStandIn {
    RecordRows rows{};
    int count = 0;
};

RecordStandIn& record_stand_in() {
    static RecordStandIn stand_in;
    return stand_in;
}

// The count again for the stop paths, which must not wait for the console
// lock: written with the record, read without a lock.
std::atomic<std::uint64_t> g_files_received{0};

void copy_text(std::string_view text, char* out, std::size_t capacity) {
    const std::size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

void append(RecordLine& out, std::size_t& length, const char* text) {
    const int written = std::snprintf(out.data() + length, out.size() - length, "%s", text);
    if (written > 0) length += static_cast<std::size_t>(written);
    if (length >= out.size()) length = out.size() - 1;
}

}  // namespace

// Right of the address block and left of the QR code, below the HTTPS
// address and its fingerprint: rows 14 to 18, columns 31 to 84, which the
// header leaves empty with one address or two.
RecordArea record_area(int columns, int rows) {
    RecordArea area;
    if (columns < kConsoleColumns || rows < kConsoleRows) return area;
    area.top_left = ConsolePosition{31, 14};
    area.width = 54;
    area.rows = 1 + kRecordFiles;
    return area;
}

void format_record_size(std::uint64_t bytes, SizeText& out) {
    out.fill('\0');
    if (bytes < 1000) {
        std::snprintf(out.data(), out.size(), "%" PRIu64 " %s", bytes, bytes == 1 ? "byte" : "bytes");
        return;
    }
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // Rounded to one decimal, 999.96 KB would read 1000.0 KB: the next unit
    // takes it.
    while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
        value /= 1000.0;
        ++unit;
    }
    std::snprintf(out.data(), out.size(), "%.1f %s", value, kUnits[unit]);
}

void format_record_total(std::uint64_t files, std::uint64_t bytes, RecordLine& out) {
    SizeText size{};
    format_record_size(bytes, size);
    out.fill('\0');
    std::snprintf(out.data(), out.size(), "%" PRIu64 " %s, %s received", files, files == 1 ? "file" : "files",
                  size.data());
}

void format_record_row(std::string_view name, std::uint64_t size, std::string_view sender, int width,
                       RecordLine& out) {
    out.fill('\0');
    const int name_cells = width - 1 - kSizeCells - 2 - kSenderCells;
    if (name_cells <= 0) return;
    std::size_t length = 0;
    const int used = escape_for_screen(name, name_cells, out.data(), out.size());
    length = std::strlen(out.data());
    for (int cell = used; cell < name_cells && length + 1 < out.size(); ++cell) out[length++] = ' ';
    SizeText size_text{};
    format_record_size(size, size_text);
    std::array<char, 80> tail{};
    std::array<char, 16> address{};
    copy_text(sender, address.data(), address.size());
    std::snprintf(tail.data(), tail.size(), " %*s  %-*s", kSizeCells, size_text.data(), kSenderCells,
                  address.data());
    append(out, length, tail.data());
}

void draw_arrival_record() {
    const ConsoleLockGuard guard;
    const ArrivalRecord& record = arrival_record();
    const RecordArea area = record_area(kConsoleColumns, kConsoleRows);
    if (area.rows == 0) return;
    const RecordStandIn& stand_in = record_stand_in();
    if (stand_in.count > 0) {
        console_set_attribute(kTotalAttribute);
        for (int row = 0; row < area.rows && row < stand_in.count; ++row) {
            write_text_at(ConsolePosition{area.top_left.column, static_cast<std::int16_t>(area.top_left.row + row)},
                          stand_in.rows[static_cast<std::size_t>(row)].data());
        }
        return;
    }
    if (record.files == 0) return;
    RecordLine line{};
    format_record_total(record.files, record.bytes, line);
    // The total's row is padded so that a shorter text leaves nothing behind.
    const std::size_t length = std::strlen(line.data());
    for (std::size_t at = length; at < static_cast<std::size_t>(area.width) && at + 1 < line.size(); ++at) {
        line[at] = ' ';
    }
    console_set_attribute(kTotalAttribute);
    write_text_at(area.top_left, line.data());
    for (int row = 1; row < area.rows && row - 1 < kRecordFiles; ++row) {
        const Arrival& arrival = arrival_record().last[static_cast<std::size_t>(row - 1)];
        if (arrival.name[0] == '\0') break;
        format_record_row(arrival.name.data(), arrival.size, arrival.sender.data(), area.width, line);
        console_set_attribute(kFileAttribute);
        write_text_at(ConsolePosition{area.top_left.column, static_cast<std::int16_t>(area.top_left.row + row)},
                      line.data());
    }
}

void record_arrival(std::string_view name, std::uint64_t size, std::string_view sender) {
    {
        const ConsoleLockGuard guard;
        ArrivalRecord& record = arrival_record();
        ++record.files;
        g_files_received.store(record.files);
        record.bytes += size;
        for (std::size_t i = record.last.size() - 1; i > 0; --i) record.last[i] = record.last[i - 1];
        record.last[0] = Arrival{};
        copy_text(name, record.last[0].name.data(), record.last[0].name.size());
        record.last[0].size = size;
        copy_text(sender, record.last[0].sender.data(), record.last[0].sender.size());
        draw_arrival_record();
    }
    // The notice is plain text in one line: the name as the screen shows it.
    RecordLine shown{};
    escape_for_screen(name, 200, shown.data(), shown.size());
    std::array<char, 640> notice{};
    std::array<char, 16> address{};
    copy_text(sender, address.data(), address.size());
    std::snprintf(notice.data(), notice.size(), "%s received from %s", shown.data(), address.data());
    desktop_notice(notice.data());
}

void show_in_record_area(const RecordRows& rows, int count) {
    const ConsoleLockGuard guard;
    RecordStandIn& stand_in = record_stand_in();
    const RecordArea area = record_area(kConsoleColumns, kConsoleRows);
    // Rows the new ones leave over are blanked, so nothing of the old stays.
    RecordLine blank{};
    for (std::size_t at = 0; at < static_cast<std::size_t>(area.width) && at + 1 < blank.size(); ++at) {
        blank[at] = ' ';
    }
    const int shown_before = stand_in.count > 0 ? stand_in.count : area.rows;
    const int now = count < kRecordRows ? (count > 0 ? count : 0) : kRecordRows;
    for (int row = now; row < area.rows && row < shown_before; ++row) {
        write_text_at(ConsolePosition{area.top_left.column, static_cast<std::int16_t>(area.top_left.row + row)},
                      blank.data());
    }
    stand_in.rows = rows;
    stand_in.count = now;
    draw_arrival_record();
}

std::uint64_t arrivals_count() { return g_files_received.load(); }

void format_stop_line(StopCause cause, std::string_view device, std::uint64_t files, std::string_view folder,
                      StopLine& out) {
    std::array<char, 64> by{};
    switch (cause) {
        case StopCause::kDevice: {
            std::array<char, 16> address{};
            copy_text(device, address.data(), address.size());
            std::snprintf(by.data(), by.size(), "stopped by %s", address.data());
            break;
        }
        case StopCause::kInterrupt: std::snprintf(by.data(), by.size(), "stopped by Ctrl+C"); break;
        case StopCause::kBreak: std::snprintf(by.data(), by.size(), "stopped by Ctrl+\\"); break;
        case StopCause::kTerminalClosed: std::snprintf(by.data(), by.size(), "stopped: its terminal was closed"); break;
        case StopCause::kSystem: std::snprintf(by.data(), by.size(), "stopped by the system"); break;
    }
    std::array<char, 1024> where{};
    escape_for_screen(folder, static_cast<int>(where.size()), where.data(), where.size());
    std::array<char, 32> count{};
    if (files == 0) {
        std::snprintf(count.data(), count.size(), "no files");
    } else {
        std::snprintf(count.data(), count.size(), "%" PRIu64 " %s", files, files == 1 ? "file" : "files");
    }
    out.fill('\0');
    std::snprintf(out.data(), out.size(), "Brindleway %s: %s received in %s", by.data(), count.data(), where.data());
}

}  // namespace bw
