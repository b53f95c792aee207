// The secure header block parser over any bytes: an answer only from bytes it
// was given and within the block limit, names of the allowed characters, and
// a block that a shorter text could not have completed.

#include <cstring>
#include <string_view>

#include "fuzz_input.h"
#include "http/request_parser.h"

using bw::fuzz::check;

namespace {

bool name_characters_only(const char* name) {
    for (; *name != '\0'; ++name) {
        const char c = *name;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.')) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = bw::fuzz::as_text(data, size);
    static bw::HeaderTable headers;
    headers = {};
    std::size_t consumed = 0;
    const int code = bw::parse_secure_header_fields(text, headers, consumed);
    const int end = code == 0 ? static_cast<int>(consumed) : code;
    check(end == -1 || end == bw::kParseNeedMore || end > 0, "known answer");
    for (const bw::HeaderField& field : headers) {
        check(field.name.back() == '\0' && field.value.back() == '\0', "fields end in zero");
        check(name_characters_only(field.name.data()), "name characters");
    }
    if (end <= 0) return 0;

    const auto block_end = static_cast<std::size_t>(end);
    check(block_end <= text.size() && block_end <= bw::kSecureHeaderBlockLimit, "block within text and limit");
    static bw::HeaderTable again;
    again = {};
    std::size_t again_consumed = 0;
    check(bw::parse_secure_header_fields(text.substr(0, block_end), again, again_consumed) == 0 &&
              again_consumed == block_end,
          "the block alone gives the same end");
    for (std::size_t i = 0; i < headers.size(); ++i) {
        check(headers[i].name == again[i].name && headers[i].value == again[i].value, "the block alone, same table");
    }
    again = {};
    check(bw::parse_secure_header_fields(text.substr(0, block_end - 1), again, again_consumed) == bw::kParseNeedMore,
          "a shorter text waits for more");
    return 0;
}
