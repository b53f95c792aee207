#pragma once
// What a device is shown of the offered files: the block the index takes
// when something is offered (the index's own script keeps it current from
// /files.json, and draws it when the first offer comes), the list of the
// page "files" for a browser without script, and /files.json itself:
//   {"files":[{"id":"<32 hex>","name":"<UTF-8 name>","size":<bytes>}]}

#include <string>

#include "offer/offer_list.h"

namespace bw {

// Empty when nothing is offered.
void format_index_offers(OfferList& list, std::string& html);
void format_files_list(OfferList& list, std::string& html);
void format_offers_json(OfferList& list, std::string& json);

// text with & < > " ' as entities.
void append_html_escaped(std::string& out, std::string_view text);
// text as the inside of a JSON string; bytes that are not UTF-8 read U+FFFD.
void append_json_escaped(std::string& out, std::string_view text);

}  // namespace bw
