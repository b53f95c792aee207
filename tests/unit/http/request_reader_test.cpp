/*
 * Feeds raw client bytes to the request-line reader and then to the header reader, and checks both
 * result codes together with what stays in the channel. One table of rows serves two tests that
 * deliver it differently: all at once with a close behind it, or one byte per packet from a second
 * thread. Both go through read_head, which keeps the order the readers need, line before headers.
 * The last test compares the parsed text itself.
 */
#include "http/request_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/socket_pair.h"

namespace bw {
namespace {

struct ReaderRow {
    const char* label;
    std::string bytes;  // everything the client sends before closing
    int line_code;
    int header_code;    // when the line was read
    std::string rest;   // what the body reader finds afterwards, on success
};

std::string thirty_headers() {
    std::string lines;
    for (int i = 0; i < 30; ++i) {
        lines += "X-Field-" + std::to_string(i) + ": v\r\n";
    }
    return lines;
}

// Must give the same text as thirty_headers from index 24 on: the row with 30 headers expects
// fields 24 to 29 to stay unread, with the blank line and the body byte behind them.
std::string after_24_headers() {
    std::string lines;
    for (int i = 24; i < 30; ++i) {
        lines += "X-Field-" + std::to_string(i) + ": v\r\n";
    }
    return lines;
}

std::vector<ReaderRow> reader_rows() {
    return {
        {"request with a body", "POST /theme HTTP/1.1\r\nHost: 10.0.0.2\r\n\r\ntheme=dark", 0, 0, "theme=dark"},
        {"30 headers: 24 read, the rest left", "GET / HTTP/1.1\r\n" + thirty_headers() + "\r\nB", 0, 0,
         after_24_headers() + "\r\nB"},
        {"version refused", "GET / HTTP/1.0\r\nHost: a\r\n\r\n", 4, 0, ""},
        {"closed inside the request line", "GET / HT", -2, 0, ""},
        {"closed after a CR", "GET / HTTP/1.1\r", -2, 0, ""},
        {"closed inside the header block", "GET / HTTP/1.1\r\nHost: a\r\n", 0, 10, ""},
        {"header refused", "GET / HTTP/1.1\r\nHost:a\r\n\r\n", 0, 3, ""},
        {"request line too long", "GET /" + std::string(300, 'a') + " HTTP/1.1\r\n\r\n", -2, 0, ""},
    };
}

struct ReadOutcome {
    int line_code = 0;
    int header_code = 0;
    HttpRequest request{};
    HeaderTable headers{};
};

ReadOutcome read_head(ClientChannel& channel) {
    ReadOutcome outcome;
    outcome.line_code = read_request_line(channel, outcome.request);
    // A refused line ends the reading, so header_code keeps its 0; the rows with a failing line
    // code therefore list 0 as their header code.
    if (outcome.line_code == 0) {
        outcome.header_code = read_header_fields(channel, outcome.headers);
    }
    return outcome;
}

// Sent in one piece, the whole request usually arrives in one receive: the
// bytes behind the header block must stay in the channel.
TEST(PlainRequestReader, WholeRequestLeavesTheRestInTheChannel) {
    for (const ReaderRow& row : reader_rows()) {
        SCOPED_TRACE(row.label);
        test::SocketPair pair;
        auto channel = std::make_unique<ClientChannel>();
        test::attach(*channel, pair);
        // One thread sends first and reads later, so a row has to fit in the socket's own buffer;
        // a much longer one would block here for good.
        pair.client_send(row.bytes);
        pair.close_client();

        const ReadOutcome outcome = read_head(*channel);
        EXPECT_EQ(outcome.line_code, row.line_code);
        EXPECT_EQ(outcome.header_code, row.header_code);
        if (row.line_code == 0 && row.header_code == 0) {
            std::string rest;
            char piece[4096];
            // The client has already closed, so the loop drains the leftover bytes and then meets
            // a result that is not positive.
            for (long n; (n = channel_receive(*channel, piece, sizeof piece)) > 0;) {
                rest.append(piece, static_cast<std::size_t>(n));
            }
            EXPECT_EQ(rest, row.rest);
        }
    }
}

// One byte per receive: the same answers, and the reader never takes a byte
// beyond the lines it parsed.
TEST(PlainRequestReader, OneByteAtATime) {
    for (const ReaderRow& row : reader_rows()) {
        SCOPED_TRACE(row.label);
        test::SocketPair pair(test::PairKind::kPackets);
        if (!pair.ready()) GTEST_SKIP() << "this system has no packet socket pair";
        auto channel = std::make_unique<ClientChannel>();
        test::attach(*channel, pair);
        ReadOutcome outcome;
        {
            // Its destructor joins the sending thread, so the end of this block waits for the
            // client; outcome is declared outside to outlive it.
            test::BytewiseClient client(pair, row.bytes);
            outcome = read_head(*channel);
            if (row.line_code == 0 && row.header_code == 0) {
                // Zero means the body bytes have not been pulled in ahead of need.
                EXPECT_EQ(channel_buffered(*channel), 0u);
                std::string rest;
                char c = 0;
                while (channel_receive(*channel, &c, 1) == 1) {
                    rest.push_back(c);
                }
                EXPECT_EQ(rest, row.rest);
            } else {
                pair.close_server();  // lets the client finish sending
            }
        }
        EXPECT_EQ(outcome.line_code, row.line_code);
        EXPECT_EQ(outcome.header_code, row.header_code);
    }
}

TEST(PlainRequestReader, FillsRequestAndTable) {
    test::SocketPair pair;
    auto channel = std::make_unique<ClientChannel>();
    test::attach(*channel, pair);
    // The client end stays open here, so the blank line alone must end the reading.
    pair.client_send("GET /credits HTTP/1.1\r\nHost: 10.0.0.2\r\nCookie: theme=dark\r\n\r\n");
    const ReadOutcome outcome = read_head(*channel);
    ASSERT_EQ(outcome.line_code, 0);
    ASSERT_EQ(outcome.header_code, 0);
    EXPECT_STREQ(outcome.request.method.data(), "GET");
    EXPECT_STREQ(outcome.request.target.data(), "/credits");
    EXPECT_STREQ(outcome.request.version.data(), "HTTP/1.1");
    EXPECT_STREQ(outcome.headers[1].name.data(), "Cookie");
    EXPECT_STREQ(outcome.headers[1].value.data(), "theme=dark");
    // Slot 2 comes after the two headers sent and still has the empty name of the zeroed table.
    EXPECT_STREQ(outcome.headers[2].name.data(), "");
}

}  // namespace
}  // namespace bw
