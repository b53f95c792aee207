// The template filler over any page text and texts, against the same filling
// written out without a room: the filled page is always a start of the full
// one, stays within the page's room, and is the full one whenever that fits.
//
// Input: a byte choosing the page, then the user's name, the file name, the
// size, duration and speed texts and the time, each ended by a zero byte, and
// the page text (a zero byte in it ends the page, as in a page file).

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "http/page_template.h"
#include "http/visible_text.h"
#include "program_version.h"
#include "upload/upload_result.h"

using bw::fuzz::check;

namespace {

constexpr std::array<std::string_view, 7> kPages = {"index", "erreur_fichier_nul", "success", "credits",
                                                     "erreur_404", "settings", "upload"};

std::string_view take_text(std::string_view& input, std::size_t capacity) {
    const std::size_t end = input.find('\0');
    const std::string_view text = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
    return text.substr(0, capacity - 1);
}

template <std::size_t N>
void put_text(std::array<char, N>& field, std::string_view text) {
    text.copy(field.data(), N - 1);
}

std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// "%s" takes the next text (none left: nothing), "%%" one percent sign, any
// other "%" stays.
std::string filled_in_full(std::string_view page, const std::string* texts, int count) {
    std::string out;
    int next = 0;
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (page[i] == '%' && i + 1 < page.size() && (page[i + 1] == 's' || page[i + 1] == '%')) {
            if (page[i + 1] == '%') {
                out += '%';
            } else if (next < count) {
                out += texts[next++];
            }
            ++i;
        } else {
            out += page[i];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = bw::fuzz::as_text(data, size);
    if (input.empty()) return 0;
    const std::string_view page_name = kPages[static_cast<unsigned char>(input[0]) % kPages.size()];
    const bool with_upload = (static_cast<unsigned char>(input[0]) & 0x80) == 0;
    input.remove_prefix(1);
    bw::UploadResult upload;
    const std::string_view user = take_text(input, 254);
    put_text(upload.file_name, take_text(input, upload.file_name.size()));
    put_text(upload.size_text, take_text(input, upload.size_text.size()));
    put_text(upload.duration_text, take_text(input, upload.duration_text.size()));
    put_text(upload.speed_text, take_text(input, upload.speed_text.size()));
    const std::string_view time_text = take_text(input, 6);
    const std::string_view page_text = input;

    std::string filled;
    const bw::SuccessTexts success = bw::success_texts(upload);
    const int result = bw::fill_page(page_text, page_name, with_upload ? &success : nullptr, time_text, user, filled);
    if (page_name == "upload") {
        check(result == -1 && filled.empty(), "not a page");
        return 0;
    }
    check(result == 0, "a page is filled");

    const std::string_view page = page_text.substr(0, page_text.find('\0'));
    std::string texts[5];
    int count = 0;
    std::size_t room = 0;
    if (page_name == "index" || page_name == "erreur_fichier_nul") {
        texts[0] = escaped(user);
        texts[1] = time_text;
        count = 2;
        room = page_text.size() + texts[0].size() + 5;
    } else if (page_name == "success") {
        // The name is shown with its hidden and control characters written out.
        const std::string raw_name = with_upload ? upload.file_name.data() : "";
        std::string file_name;
        if (with_upload) bw::make_marks_visible(raw_name, file_name);
        texts[0] = escaped(file_name);
        if (with_upload) {
            texts[1] = upload.size_text.data();
            texts[2] = upload.duration_text.data();
            texts[3] = upload.speed_text.data();
        }
        texts[4] = time_text;
        count = 5;
        room = page_text.size() + 259 + (texts[0].size() - raw_name.size());
    } else if (page_name == "credits") {
        texts[0] = time_text;
        texts[1] = bw::kProgramVersion;
        count = 2;
        room = page_text.size() + texts[1].size() + 5;
    } else {
        texts[0] = time_text;
        count = 1;
        room = page_text.size() + 5;
    }
    const std::string full = filled_in_full(page, texts, count);
    check(filled.size() <= room, "within the room");
    check(std::string_view(full).starts_with(filled), "a start of the full page");
    if (full.size() <= room) check(filled == full, "the full page when it fits");
    return 0;
}
