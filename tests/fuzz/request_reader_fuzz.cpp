// The request head reader by the plain rules over a byte stream cut into
// pieces at the input's choice, against the same parsers run over the whole stream at once: the
// pieces must never change the answer, the fields, or where the body starts.

#include <cstring>
#include <string_view>

#include "fuzz_input.h"
#include "http/request_parser.h"
#include "http/request_head_reader.h"

namespace {

using bw::fuzz::check;

template <std::size_t N>
bool zero_terminated(const std::array<char, N>& field) {
    return std::memchr(field.data(), '\0', N) != nullptr;
}

// The arrays are compared whole, so bytes left behind a terminator count as a difference as well.
bool same_table(const bw::HeaderTable& a, const bw::HeaderTable& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].value != b[i].value) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bw::fuzz::CutInput cut = bw::fuzz::cut_input(bw::fuzz::as_text(data, size));
    // A static channel outlives the call and the fuzzer calls this function many times in one
    // process, so it is replaced before each use; otherwise bytes and positions of the last input
    // would leak into this one.
    static bw::ClientChannel channel;
    channel = bw::ClientChannel{};
    bw::fuzz::PiecePair pair;
    pair.attach(channel);
    pair.send_and_shut(cut);

    bw::HttpRequest read_request{};
    static bw::HeaderTable read_headers;
    const bw::HeadReading reading = bw::read_request_head(channel, bw::kPlainHeadRules, read_request, read_headers);
    check(channel.begin <= channel.end && channel.end <= channel.buffer.size(), "channel bounds");
    const int line_result = reading.line;

    bw::HttpRequest whole_request{};
    std::size_t line_bytes = 0;
    const int whole_line = bw::parse_plain_request_line(cut.payload, whole_request, line_bytes);
    // The stream has ended by the time the reader runs out of bytes, so where the parser asks for
    // more the reader has to give up with -2. Other answers pass through unchanged.
    check(line_result == (whole_line == bw::kParseNeedMore ? -2 : whole_line), "request line answer");
    if (line_result != 0) return 0;
    check(zero_terminated(read_request.method) && zero_terminated(read_request.target), "fields end in zero");
    check(read_request.method == whole_request.method && read_request.target == whole_request.target &&
              read_request.version == whole_request.version,
          "request line fields");
    // This has to hold before the substr below, which throws when its start lies past the end of
    // the payload.
    check(line_bytes <= cut.payload.size(), "line within the input");

    static bw::HeaderTable whole_headers;
    whole_headers = {};
    const int header_result = reading.fields;
    const std::string_view rest = cut.payload.substr(line_bytes);
    std::size_t header_bytes = 0;
    const int whole_header = bw::parse_plain_header_fields(rest, whole_headers, header_bytes);
    // An unfinished header block is 10 here, not the -2 of an unfinished request line.
    check(header_result == (whole_header == bw::kParseNeedMore ? 10 : whole_header), "header answer");
    // Compared before the early return, so a refused block must leave the same rows in both
    // tables. The reader's table is static and not cleared here, so rows of an earlier input would
    // show up as a difference.
    check(same_table(read_headers, whole_headers), "header table");
    for (const bw::HeaderField& field : read_headers) {
        check(zero_terminated(field.name) && zero_terminated(field.value), "header fields end in zero");
    }
    if (header_result != 0) return 0;

    // What the reader leaves unread is the stream behind the header block.
    check(header_bytes <= rest.size(), "header block within the input");
    const std::string_view body = rest.substr(header_bytes);
    const std::string_view unread(channel.buffer.data() + channel.begin, bw::channel_buffered(channel));
    // A start of the body is enough, since the reader may stop before it has received everything.
    // With body "abcdef", an unread "abc" passes, while "bcd" means the reader took a byte too
    // many.
    check(unread.size() <= body.size() && body.starts_with(unread), "the body stays unread");
    return 0;
}
