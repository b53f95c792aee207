/*
 * Fills page templates in one pass. plan_page picks by page name the texts for the placeholders
 * and the largest size the result may take; fill_page then copies the literal stretches and the
 * texts in turn through a RoomWriter, which stops the page at that size. fill_template does the
 * same after looking up the account name. On the index the offered-files block is inserted after
 * filling, so it is neither scanned for placeholders nor counted in the room.
 */
#include "http/page_template.h"

#include <cstring>

#include "platform/fs.h"
#include "program_version.h"

namespace bw {
namespace {

struct PageText {
    // A view only: what it points to must live until fill_page has returned.
    std::string_view text;
    bool escaped = false;
};

constexpr int kMaxPageTexts = 5;

// The order of texts is the order of the "%s" in the template, so changing one means changing the
// other.
struct PagePlan {
    std::array<PageText, kMaxPageTexts> texts{};
    int count = 0;
    // The largest size of the filled page in bytes, before insert_page_block.
    std::size_t room = 0;
};

// An empty result means that the character stands for itself.
std::string_view entity_for(char c) {
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        case '\'': return "&#39;";
        default: return {};
    }
}

// Writes into filled while it stays within room; false once the page is cut.
struct RoomWriter {
    std::string& filled;
    std::size_t room;

    bool put(std::string_view piece) {
        // A piece that does not fit whole is cut at the room, as a bounded
        // printf cuts; an entity is never split (see put_escaped).
        const std::size_t left = room - filled.size();
        if (piece.size() > left) {
            filled.append(piece.substr(0, left));
            return false;
        }
        filled.append(piece);
        return true;
    }
    bool put_escaped(std::string_view text) {
        for (char c : text) {
            const std::string_view entity = entity_for(c);
            if (entity.empty()) {
                if (!put(std::string_view(&c, 1))) {
                    return false;
                }
            } else if (entity.size() > room - filled.size()) {
                // The page ends before an entity that does not fit, since half of one would show
                // as stray text.
                return false;
            } else {
                filled.append(entity);
            }
        }
        return true;
    }
};

std::string_view zero_terminated(const char* text, std::size_t capacity) {
    // strnlen stops at capacity, so an array filled to its last byte is read no further.
    return {text, strnlen(text, capacity)};
}

// Which texts the page receives, in placeholder order, and its room.
bool plan_page(std::string_view page_name, std::size_t file_size, const SuccessTexts* upload,
               std::string_view time_text, std::string_view user, std::string_view block, PagePlan& plan) {
    if (page_name == "index" || page_name == "erreur_fichier_nul") {
        plan.texts[0] = {user, true};
        plan.texts[1] = {time_text, false};
        plan.count = 2;
        // The file size still includes the two bytes of each "%s", so the sum leaves a little more
        // than the page needs; the 5 is the length of "HH:MM".
        plan.room = file_size + html_escaped_length(user) + 5;
        return true;
    }
    if (page_name == "files") {
        // The block is finished HTML, so it goes in unescaped; whoever builds it must have escaped
        // the names inside.
        plan.texts[0] = {block, false};
        plan.texts[1] = {time_text, false};
        plan.count = 2;
        plan.room = file_size + block.size() + 5;
        return true;
    }
    if (page_name == "success") {
        std::string_view file_name;
        if (upload != nullptr) {
            file_name = upload->file_name;
            plan.texts[1] = {upload->size_text, false};
            plan.texts[2] = {upload->duration_text, false};
            plan.texts[3] = {upload->speed_text, false};
        }
        // Texts 1 to 3 stay empty without an upload, but count is still 5, which keeps the time at
        // the fifth placeholder.
        plan.texts[0] = {file_name, true};
        plan.texts[4] = {time_text, false};
        plan.count = 5;
        // The room grows by what escaping adds, so a long name is cut where
        // its raw form would be.
        plan.room = file_size + 259 + (html_escaped_length(file_name) - file_name.size());
        // For the name "a&b.txt", 7 characters become 11 once escaped, so the room grows by 4.
        return true;
    }
    if (page_name == "credits") {
        // The time first, as on every page that receives it alone; the
        // version follows, so a template with one placeholder shows the time.
        const std::string_view version = kProgramVersion;
        plan.texts[0] = {time_text, false};
        plan.texts[1] = {version, false};
        plan.count = 2;
        plan.room = file_size + version.size() + 5;
        return true;
    }
    if (page_name == "erreur_404" || page_name == "settings" || page_name == "code" ||
        page_name == "code_wrong" || page_name == "code_wait") {
        plan.texts[0] = {time_text, false};
        plan.count = 1;
        plan.room = file_size + 5;
        return true;
    }
    return false;
}

}  // namespace

std::size_t html_escaped_length(std::string_view text) {
    std::size_t length = 0;
    for (char c : text) {
        const std::string_view entity = entity_for(c);
        // Must count just as put_escaped writes, because plan_page sizes the room from it.
        length += entity.empty() ? 1 : entity.size();
    }
    return length;
}

void format_clock_time_of(const CivilTime& time, ClockText& text) {
    const auto two_digits = [](int value, char* at) {
        // The remainder by 10 keeps each place to one digit, so the colon stays at index 2.
        at[0] = static_cast<char>('0' + (value / 10) % 10);
        at[1] = static_cast<char>('0' + value % 10);
    };
    text.fill('\0');
    two_digits(time.hour, text.data());
    text[2] = ':';
    two_digits(time.minute, text.data() + 3);
}

void format_clock_time(ClockText& text) { format_clock_time_of(local_time(unix_time_now()), text); }

int fill_template(std::string_view page_text, std::string_view page_name, const SuccessTexts* upload,
                  const ClockText& time_text, std::string& filled, std::string_view block) {
    std::array<char, 254> user{};
    if (user_name(user.data(), user.size()) != 0) {
        // A failed lookup may have left something in the buffer; clearing it makes the page show
        // an empty name.
        user.fill('\0');
    }
    return fill_page(page_text, page_name, upload, zero_terminated(time_text.data(), time_text.size()),
                     zero_terminated(user.data(), user.size()), filled, block);
}

int fill_page(std::string_view page_text, std::string_view page_name, const SuccessTexts* upload,
              std::string_view time_text, std::string_view user, std::string& filled, std::string_view block) {
    // filled is emptied before anything is read, so none of the views passed in may point into it.
    // An unknown page name therefore leaves it empty.
    filled.clear();
    PagePlan plan;
    if (!plan_page(page_name, page_text.size(), upload, time_text, user, block, plan)) {
        return -1;
    }
    filled.reserve(plan.room);
    RoomWriter writer{filled, plan.room};

    // A zero byte in the file ends the page there.
    const std::string_view text = page_text.substr(0, page_text.find('\0'));
    int next_text = 0;
    // Start of the template text not yet copied; everything from here to i is literal.
    std::size_t literal_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Pages are long stretches of plain text between a few placeholders.
        const void* percent = std::memchr(text.data() + i, '%', text.size() - i);
        if (percent == nullptr) {
            break;
        }
        i = static_cast<std::size_t>(static_cast<const char*>(percent) - text.data());
        // A percent sign with another meaning, or as the last character, is not copied here. It
        // stays in the pending literal stretch and goes out with it.
        if (i + 1 >= text.size() || (text[i + 1] != 's' && text[i + 1] != '%')) {
            continue;
        }
        if (!writer.put(text.substr(literal_start, i - literal_start))) {
            // A cut page still counts as filled and returns 0.
            return 0;
        }
        bool fits = true;
        if (text[i + 1] == '%') {
            fits = writer.put("%");
        } else if (next_text < plan.count) {
            // A "%s" beyond the page's list gets an empty text.
            const PageText& filler = plan.texts[next_text];
            fits = filler.escaped ? writer.put_escaped(filler.text) : writer.put(filler.text);
            ++next_text;
        }
        if (!fits) {
            return 0;
        }
        // Together with the loop's own step this passes both characters, so "%%s" gives "%s" as
        // text and uses up no filler.
        ++i;
        literal_start = i + 1;
    }
    // The result can be ignored: a cut here has already filled the room, and nothing more is
    // written through the writer.
    writer.put(text.substr(literal_start));
    if (page_name == "index") insert_page_block(filled, block);
    return 0;
}

void insert_page_block(std::string& page, std::string_view block) {
    if (block.empty()) return;
    // The order is the preference: a later marker is tried only when the earlier ones are nowhere
    // in the page.
    for (const std::string_view before : {std::string_view("<nav class=\"tiles\""), std::string_view("</main>"),
                                          std::string_view("</body>")}) {
        const std::size_t at = page.find(before);
        if (at != std::string::npos) {
            page.insert(at, block);
            return;
        }
    }
    page.append(block);
}

}  // namespace bw
