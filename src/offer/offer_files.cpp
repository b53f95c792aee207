/*
 * Turns a path or a typed number into a change of the offer list and a line on the console. Keys
 * gather in read_offer_lines until Enter, answer_typed_line has the line parsed, and the result
 * goes to offer_file or to take_back_offer; once either succeeds, the panel is redrawn. offer_file
 * opens the file just to learn its identity and closes it again, so the list holds a path and a
 * version, not an open handle.
 */
#include "offer/offer_files.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <string>

#include "console/activity_board.h"
#include "console/arrival_record.h"
#include "offer/offer_list.h"
#include "offer/offer_panel.h"
#include "offer/typed_line.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/fs.h"
#include "platform/random.h"
#include "platform/text_width.h"

namespace bw {
namespace {

// Written once at start-up, before the console's thread starts; read after.
std::atomic<bool> g_need_code{false};

using Line = std::array<char, 4608>;

// One line of the activity area, cut where the frame begins.
void show_line(const char* format, std::string_view a, std::string_view b = {}) {
    // format must hold exactly two "%.*s", each eating a length and a pointer, because a
    // string_view need not end in a zero.
    Line line{};
    std::snprintf(line.data(), line.size(), format, static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()),
                  b.data());
    // The cut is a byte count that fits the frame's cells; min keeps the terminator inside the
    // array.
    const std::size_t fits = bytes_within_cells(line.data(), activity_line_cells());
    line[std::min(fits, line.size() - 1)] = '\0';
    show_activity_text(line.data());
}

// Why first: a long path is cut at the frame.
void show_not_offered(std::string_view path, std::string_view why) {
    show_line("Not offered (%.*s): %.*s", why, path);
}

std::string_view name_of(std::string_view path) {
    // Where the backslash separates, both signs count: "C:\docs/a.pdf" gives "a.pdf". Elsewhere a
    // backslash is an ordinary character of a name and stays in it.
    std::size_t cut = path.find_last_of(path_separator_shown() == '\\' ? "/\\" : "/");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Why a path that does not open as a regular file cannot be offered.
const char* reason_not_offered(const std::string& path, int error) {
    if (path_exists(path.c_str()) == 0) return "there is no such file";
    // Only a folder holds an entry ".".
    if (path_exists((path + "/.").c_str()) == 1) return "it is a folder";
    // Opening a folder can be refused too, so the error code counts only after the folder test.
    if (error == kErrorAccessDenied) return "it cannot be read (no permission, or not a plain file)";
    return "it cannot be read";
}

bool draw_id(OfferId& id) {
    std::array<unsigned char, 16> bytes{};
    if (secure_random(bytes.data(), bytes.size()) != 0) return false;
    offer_id_from_random(bytes, id);
    return true;
}

}  // namespace

void set_offers_need_code(bool need_code) { g_need_code.store(need_code); }

int offer_file(std::string_view path_text) {
    const std::string path(path_text);
    int error = kErrorNone;
    const FileHandle file = file_open_read(path.c_str(), &error);
    if (file == kInvalidFile) {
        show_not_offered(path, reason_not_offered(path, error));
        return -1;
    }
    FileIdentity identity{};
    // Asked of the open handle, not of the path, so it describes the very file that opened.
    // Closing before the tests leaves no handle behind on the early returns.
    const int identity_error = file_identity(file, identity);
    file_close(file);
    if (identity_error != 0 || !identity.regular) {
        show_not_offered(path, identity_error != 0 ? "it cannot be read" : "it is not a plain file");
        return -1;
    }
    OfferId id{};
    if (!draw_id(id)) {
        show_not_offered(path, "the system's random source gave no id");
        return -1;
    }
    const std::string_view name = name_of(path);
    const FileVersion version{identity.size, identity.modified_ns, identity.device, identity.file_id};
    int number = 0;
    bool first = false;
    // Paths are not compared: one file offered twice takes two places under two numbers. Until
    // this call succeeds the list is unchanged, so each -1 above and below leaves it as it was.
    const int added = add_offer(offer_list(), path, name, version, id, number, first);
    if (added == kOfferListFull) {
        show_not_offered(path, "64 files are offered already: take one back first");
        return -1;
    }
    if (added != kOfferAdded) {
        show_not_offered(path, "its path is too long");
        return -1;
    }
    SizeText size{};
    format_record_size(identity.size, size);
    const std::string number_text = std::to_string(number);
    // True once in a run, so the hints do not come again after everything was taken back.
    if (first) {
        show_activity_text("Offered files: type a file's number then Enter to take it back.");
        if (!g_need_code.load()) {
            show_activity_text("Anyone who reaches the address may download them (--code asks for a code).");
        }
    }
    show_line("Offered %.*s: %.*s", number_text, std::string(name) + ", " + size.data());
    draw_offer_panel();
    return 0;
}

void answer_typed_line(std::string_view line) {
    TypedLine typed;
    // Where the backslash separates folders it cannot escape as well: "C:\new" has to keep its
    // own.
    const int read = read_typed_line(line, path_separator_shown() != '\\', typed);
    if (read == kTypedEmpty) return;
    if (read == kTypedBroken) {
        show_not_offered(line, "one path at a time; put a path with spaces in quotes");
        return;
    }
    if (read == kTypedPath) {
        offer_file(typed.path.data());
        return;
    }
    Offer taken{};
    const std::string number_text = std::to_string(typed.number);
    // Offers are numbered from 1, so a typed 0 finds none.
    if (!take_back_offer(offer_list(), typed.number, taken)) {
        show_line("No file is offered as %.*s%.*s", number_text, "");
        return;
    }
    show_line("Taken back %.*s: %.*s", number_text, taken.name.data());
    draw_offer_panel();
}

void read_offer_lines() {
    std::array<char, 4096> line{};
    std::size_t length = 0;
    ConsoleInputEvent event;
    while (console_read_input(&event) == 0) {
        // Text that does not fit is not taken in part; the event goes on to the key test below.
        if (event.text_length > 0 && length + event.text_length <= line.size()) {
            for (std::uint8_t at = 0; at < event.text_length; ++at) line[length++] = event.text[at];
            continue;
        }
        if (!event.key_down || event.character == 0) continue;
        const char c = event.character;
        if (c == '\r' || c == '\n') {
            answer_typed_line(std::string_view(line.data(), length));
            length = 0;
        } else if (c == '\b' || c == 0x7F) {
            // The whole character goes, its continuation bytes with it.
            while (length > 0 && (static_cast<unsigned char>(line[length - 1]) & 0xC0) == 0x80) --length;
            // For "é" (C3 A9) the loop above dropped A9 and this drops C3.
            if (length > 0) --length;
        } else if (c == 0x1B) {
            length = 0;
        } else if (static_cast<unsigned char>(c) >= 0x20 && length < line.size()) {
            // The unsigned cast lets bytes from 0x80 up through, so UTF-8 can arrive byte by byte.
            // Once the line is full, further characters are dropped, while Enter and Backspace
            // still work.
            line[length++] = c;
        }
    }
}

}  // namespace bw
