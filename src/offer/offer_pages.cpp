/*
 * Writes the offer list as HTML for the index and the files page, and as JSON for the script. Each
 * format function replaces what its string held and walks the list through for_each_offer, so
 * entries come oldest first. Names pass through the escaper of their format, as they may hold
 * characters that would end the markup or the string.
 */
#include "offer/offer_pages.h"

#include <cstdio>

#include "console/arrival_record.h"
#include "http/utf8_text.h"

namespace bw {
namespace {

void append_size(std::string& out, std::uint64_t size) {
    SizeText text{};
    format_record_size(size, text);
    out += text.data();
}

void append_items(OfferList& list, std::string& html) {
    // The visitor runs under the list's mutex, so it must not call anything that locks the same
    // list: std::mutex cannot be locked twice by one thread.
    for_each_offer(list, [&html](const Offer& offer) {
        html += "<li><span class=\"name\">";
        append_html_escaped(html, offer.name.data());
        html += "</span><span class=\"size\">";
        append_size(html, offer.version.size);
        html += "</span><a href=\"/files/";
        html += offer.id.data();
        html += "\" download>Download</a></li>";
    });
}

// Tries 1 to 4 bytes and takes the first length that is valid: for C3 A9 one byte fails and two
// pass. 0 means that no character starts here, as with a stray or cut-off byte.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
    for (std::size_t length = 1; length <= 4 && at + length <= text.size(); ++length) {
        if (is_utf8(text.substr(at, length))) return length;
    }
    return 0;
}

}  // namespace

void append_html_escaped(std::string& out, std::string_view text) {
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
}

void append_json_escaped(std::string& out, std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x80) {
            const std::size_t length = utf8_sequence_length(text, at);
            if (length == 0) {
                out += "\\ufffd";
                // Only one byte is passed over, so reading resumes at the very next one; a cut-off
                // E2 82 gives two replacement signs.
                ++at;
            } else {
                out.append(text.substr(at, length));
                at += length;
            }
            continue;
        }
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8] = {};
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += static_cast<char>(byte);
        }
        ++at;
    }
}

void format_index_offers(OfferList& list, std::string& html) {
    html.clear();
    std::string items;
    // Built first, so that emptiness and content come from the same pass under the lock; a
    // separate count could differ by the time the items are read.
    append_items(list, items);
    if (items.empty()) return;
    html += "<section class=\"card\" id=\"offers\" aria-live=\"polite\">"
            "<h2>From the PC</h2><ul class=\"offer-list\" id=\"offer-list\">";
    html += items;
    html += "</ul><noscript><p><a href=\"/files\">The files from the PC on a page of their own</a></p></noscript>"
            "</section>";
}

void format_files_list(OfferList& list, std::string& html) {
    html.clear();
    std::string items;
    append_items(list, items);
    if (items.empty()) {
        html = "<p>Nothing is offered at the moment.</p>";
        return;
    }
    html += "<ul class=\"offer-list\">";
    html += items;
    html += "</ul>";
}

void format_offers_json(OfferList& list, std::string& json) {
    json = "{\"files\":[";
    bool first = true;
    for_each_offer(list, [&json, &first](const Offer& offer) {
        // The comma goes before every entry but the first, so none trails; an empty list gives
        // {"files":[]}.
        if (!first) json += ',';
        first = false;
        json += "{\"id\":\"";
        json += offer.id.data();
        json += "\",\"name\":\"";
        append_json_escaped(json, offer.name.data());
        json += "\",\"size\":";
        json += std::to_string(offer.version.size);
        json += '}';
    });
    json += "]}";
}

}  // namespace bw
