// The secure request line parser over any bytes: an answer only from bytes it
// was given, fields within their arrays, and a line that a shorter text could
// not have completed.

#include <cstring>
#include <string_view>

#include "fuzz_input.h"
#include "http/request_parser.h"

using bw::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = bw::fuzz::as_text(data, size);
    bw::HttpRequest request{};
    std::size_t consumed = 0;
    // A success becomes the count of bytes consumed and a refusal keeps its code, so one number
    // holds the whole answer: above zero it is the end of the line.
    const int code = bw::parse_secure_request_line(text, request, consumed);
    const int end = code == 0 ? static_cast<int>(consumed) : code;
    check(end == -1 || end == bw::kParseNeedMore || end > 0, "known answer");
    // The last byte of each array is tested on refusals too; the strlen calls below depend on it
    // to stop inside the array.
    check(request.method.back() == '\0' && request.target.back() == '\0' && request.version.back() == '\0',
          "fields end in zero");
    if (end <= 0) return 0;

    const auto line_end = static_cast<std::size_t>(end);
    check(line_end <= text.size(), "line within the text");
    // The end counts the line feed, so the CR stands two bytes before it: "GET / HTTP/1.1\r\n"
    // ends at 16 with its CR at index 14.
    check(text[line_end - 2] == '\r', "the line ends at a CR");
    const std::size_t method = std::strlen(request.method.data());
    const std::size_t target = std::strlen(request.target.data());
    const std::size_t version = std::strlen(request.version.data());
    check(method <= 7 && target <= 253 && version <= 8, "field lengths");

    bw::HttpRequest again{};
    std::size_t again_consumed = 0;
    // With nothing behind the line, the answer cannot have rested on later bytes.
    check(bw::parse_secure_request_line(text.substr(0, line_end), again, again_consumed) == 0 &&
              again_consumed == line_end,
          "the line alone gives the same end");
    check(bw::parse_secure_request_line(text.substr(0, line_end - 1), again, again_consumed) == bw::kParseNeedMore,
          "a shorter text waits for more");
    return 0;
}
