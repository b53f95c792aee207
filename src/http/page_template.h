#pragma once
// The pages are templates filled with texts of the moment: the user's name,
// the time of day, the program's version after the time on the credits page
// and, on the success page, the texts of the finished upload.
// Only "%s" (the next text of the page's list) and "%%" (one percent sign)
// mean anything; any other "%" stays in the page as written. Names that come
// from outside (the user's, the uploaded file's) are HTML-escaped.

#include <array>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace bw {

using ClockText = std::array<char, 6>;  // "HH:MM"

// The texts of a finished upload that the success page shows.
struct SuccessTexts {
    std::string_view file_name;
    std::string_view size_text;
    std::string_view duration_text;
    std::string_view speed_text;
};

// The local time of day.
void format_clock_time(ClockText& text);
void format_clock_time_of(const CivilTime& time, ClockText& text);

// Fills the page text (up to its first zero byte) for the page of that name,
// with the name of the account the program runs as. Output beyond the page's
// room is cut off. Returns 0, or -1 when the name is none of the six pages,
// the three of the access code and the page of the offered files.
// Without an upload the success page shows empty texts and the time. block
// is HTML put in as it stands: the offered files on the index (see
// insert_page_block), the list on the page "files".
int fill_template(std::string_view page_text, std::string_view page_name, const SuccessTexts* upload,
                  const ClockText& time_text, std::string& filled, std::string_view block = {});

// The same with the user's name given.
int fill_page(std::string_view page_text, std::string_view page_name, const SuccessTexts* upload,
              std::string_view time_text, std::string_view user, std::string& filled,
              std::string_view block = {});

// Puts the block into a filled index before its tiles (else before the end
// of its main part, else of its body, else at its end). An empty block
// leaves the page as it is, byte for byte.
void insert_page_block(std::string& page, std::string_view block);

// The length of text once & < > " ' are written as entities.
std::size_t html_escaped_length(std::string_view text);

}  // namespace bw
