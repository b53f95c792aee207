/*
 * Checks read_request_head over a socket pair: the client end sends bytes, the reader takes the
 * request line and the headers from a ClientChannel, and the tests compare its two codes and what
 * is still there for the body. The plain and the secure rules go through the same reader but
 * differ in their codes and in what a faulty header block means. Each row gets a fresh pair and
 * channel, because bytes left in either would reach the next row. The client sends everything
 * before the reading starts, or one byte at a time alongside it.
 */
#include "http/request_head_reader.h"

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
    // Compared after a failed line as well, where it stays 0.
    int header_code;    // when the line was read
    std::string rest;   // what the body reader finds afterwards, on success
};

// Six more than the reader takes in: it stops after 24 and leaves the others unread.
std::string thirty_headers() {
    std::string lines;
    for (int i = 0; i < 30; ++i) {
        lines += "X-Field-" + std::to_string(i) + ": v\r\n";
    }
    return lines;
}

// The fields are numbered from 0, so X-Field-0 to X-Field-23 are the ones taken and 24 is the
// first left over.
std::string after_24_headers() {
    std::string lines;
    for (int i = 24; i < 30; ++i) {
        lines += "X-Field-" + std::to_string(i) + ": v\r\n";
    }
    return lines;
}

// By the plain rules a request cut off in its line gives -2, as does a line that is too long, and
// one cut off in the headers gives 10. HTTP/1.0 is refused with 4, and Host:a with 3 for the blank
// missing after the colon.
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

ReadOutcome read_head(ClientChannel& channel, const HeadRules& rules = kPlainHeadRules) {
    ReadOutcome outcome;
    const HeadReading reading = read_request_head(channel, rules, outcome.request, outcome.headers);
    outcome.line_code = reading.line;
    outcome.header_code = reading.fields;
    return outcome;
}

// Reads until channel_receive gives 0 or an error, so the client end must be closed first; with it
// open the loop would wait for more.
std::string rest_of(ClientChannel& channel) {
    std::string rest;
    char piece[4096];
    for (long n; (n = channel_receive(channel, piece, sizeof piece)) > 0;) {
        rest.append(piece, static_cast<std::size_t>(n));
    }
    return rest;
}

// Sent in one piece, the whole request usually arrives in one receive: the
// bytes behind the header block must stay in the channel.
TEST(PlainRequestReader, WholeRequestLeavesTheRestInTheChannel) {
    for (const ReaderRow& row : reader_rows()) {
        SCOPED_TRACE(row.label);
        test::SocketPair pair;
        auto channel = std::make_unique<ClientChannel>();
        test::attach(*channel, pair);
        pair.client_send(row.bytes);
        // The bytes already sent stay readable after the close, and the reader meets the end of
        // the stream behind them.
        pair.close_client();

        const ReadOutcome outcome = read_head(*channel);
        EXPECT_EQ(outcome.line_code, row.line_code);
        EXPECT_EQ(outcome.header_code, row.header_code);
        if (row.line_code == 0 && row.header_code == 0) {
            EXPECT_EQ(rest_of(*channel), row.rest);
        }
    }
}

// One byte per receive: the same answers, and the reader never takes a byte
// beyond the lines it parsed.
TEST(PlainRequestReader, OneByteAtATime) {
    for (const ReaderRow& row : reader_rows()) {
        SCOPED_TRACE(row.label);
        test::SocketPair pair(test::PairKind::kPackets);
        // Skipping leaves the whole test, not just this row.
        if (!pair.ready()) GTEST_SKIP() << "this system has no packet socket pair";
        auto channel = std::make_unique<ClientChannel>();
        test::attach(*channel, pair);
        // Declared outside the inner scope because the codes are checked after the client object
        // is gone.
        ReadOutcome outcome;
        {
            test::BytewiseClient client(pair, row.bytes);
            outcome = read_head(*channel);
            if (row.line_code == 0 && row.header_code == 0) {
                // With one byte per receive, a byte in the buffer here would mean that the reader
                // had asked for more than the head needed.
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
    pair.client_send("GET /credits HTTP/1.1\r\nHost: 10.0.0.2\r\nCookie: theme=dark\r\n\r\n");
    // The client end is still open: the blank line ends the head, so the reader needs no close to
    // return.
    const ReadOutcome outcome = read_head(*channel);
    ASSERT_EQ(outcome.line_code, 0);
    ASSERT_EQ(outcome.header_code, 0);
    EXPECT_STREQ(outcome.request.method.data(), "GET");
    EXPECT_STREQ(outcome.request.target.data(), "/credits");
    EXPECT_STREQ(outcome.request.version.data(), "HTTP/1.1");
    EXPECT_STREQ(outcome.headers[1].name.data(), "Cookie");
    EXPECT_STREQ(outcome.headers[1].value.data(), "theme=dark");
    // An empty name behind the last field ends the table.
    EXPECT_STREQ(outcome.headers[2].name.data(), "");
}

// The same reader by the secure service's rules: the version exactly, a head
// of at most 8 pieces, and a header block that cannot be parsed served with
// the entries before the fault while everything received counts as head.
struct SecureReaderRow {
    const char* label;
    std::string bytes;
    int line_code;
    // By the secure rules -1 stands for a cut-off head in the line code as well as here, where the
    // plain rules give -2 and 10.
    int header_code;
    // Compared after failures too: a block closed after its Host line fails with -1 but has
    // already stored 1 entry.
    int entries;        // stored in the table
    std::string rest;   // what the body reader finds afterwards, when the head was read
};

// In the faulty block X_1 is the second field, so Host is kept and both codes are 0. BODY was sent
// together with the head and counts as part of it, so the expected rest is empty. The plain reader
// refuses a faulty field instead.
std::vector<SecureReaderRow> secure_reader_rows() {
    return {
        {"request with a body", "POST /theme HTTP/1.1\r\nHost: 10.0.0.2\r\n\r\ntheme=dark", 0, 0, 1, "theme=dark"},
        {"HTTP/1.0 refused by the exact rule", "GET / HTTP/1.0\r\nHost: a\r\n\r\n", kRefusedVersion, 0, 0, ""},
        {"HTTP/1.10 too long a version", "GET / HTTP/1.10\r\nHost: a\r\n\r\n", -1, 0, 0, ""},
        {"faulty block served as far as it went", "GET / HTTP/1.1\r\nHost: a\r\nX_1: b\r\n\r\nBODY", 0, 0, 1, ""},
        {"a line alone is a head without fields", "GET / HTTP/1.1\r\n", 0, 0, 0, ""},
        {"closed inside the request line", "GET / HT", -1, 0, 0, ""},
        {"closed inside the header block", "GET / HTTP/1.1\r\nHost: a\r\n", 0, -1, 1, ""},
    };
}

// Counts up to the first empty name. The bound is tested before the entry is read, as a full table
// has no empty name to stop at.
int stored_entries(const HeaderTable& headers) {
    int count = 0;
    while (count < kHeaderTableSize && headers[static_cast<std::size_t>(count)].name[0] != '\0') ++count;
    return count;
}

TEST(SecureRequestReader, WholeRequest) {
    for (const SecureReaderRow& row : secure_reader_rows()) {
        SCOPED_TRACE(row.label);
        test::SocketPair pair;
        auto channel = std::make_unique<ClientChannel>();
        test::attach(*channel, pair);
        pair.client_send(row.bytes);
        pair.close_client();

        const ReadOutcome outcome = read_head(*channel, kSecureHeadRules);
        EXPECT_EQ(outcome.line_code, row.line_code);
        EXPECT_EQ(outcome.header_code, row.header_code);
        EXPECT_EQ(stored_entries(outcome.headers), row.entries);
        if (row.line_code == 0 && row.header_code == 0) {
            EXPECT_EQ(rest_of(*channel), row.rest);
        }
    }
}

// A head that comes in more than 8 pieces is refused; in 8 it is read, and
// bytes already in the channel (a pipelined request) count as the first.
TEST(SecureRequestReader, AtMostEightPieces) {
    struct Row {
        const char* label;
        // Each piece is sent as one packet and reaches the reader in one receive; a stream pair
        // could join them and spoil the count.
        std::vector<std::string> pieces;
        // Put into the channel before the reading and counted as one piece: with seven packets
        // behind it the head has 8 and is read, with eight it has 9 and fails.
        std::string buffered;
        // The ninth piece shows in the code of the part being read: inside the request line the
        // line code is -1, inside the header block the line code stays 0 and the header code is
        // -1.
        int line_code;
        int header_code;
    };
    const Row rows[] = {
        {"eight pieces", {"GET / ", "HTTP/1.1\r\nH", "o", "st", ": ", "a", "\r\n", "\r\n"}, "", 0, 0},
        {"nine pieces", {"GET / ", "HTTP/1.1\r\nH", "o", "st", ": ", "a", "\r", "\n", "\r\n"}, "", 0, -1},
        {"nine in the line", {"G", "E", "T", " ", "/", " ", "HTTP/1.1", "\r", "\n"}, "", -1, 0},
        {"buffered, then seven", {"HTTP/1.1\r\nH", "o", "st", ": ", "a", "\r\n", "\r\n"}, "GET / ", 0, 0},
        {"buffered, then eight", {"HTTP/1.1\r\nH", "o", "st", ": ", "a", "\r", "\n", "\r\n"}, "GET / ", 0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        test::SocketPair pair(test::PairKind::kPackets);
        if (!pair.ready()) GTEST_SKIP() << "this system has no packet socket pair";
        auto channel = std::make_unique<ClientChannel>();
        test::attach(*channel, pair);
        row.buffered.copy(channel->buffer.data(), row.buffered.size());
        // end says how many bytes of the buffer are filled, so it has to be set along with the
        // copy; for an empty text it is 0.
        channel->end = row.buffered.size();
        for (const std::string& piece : row.pieces) pair.client_send(piece);
        pair.close_client();
        const ReadOutcome outcome = read_head(*channel, kSecureHeadRules);
        EXPECT_EQ(outcome.line_code, row.line_code);
        EXPECT_EQ(outcome.header_code, row.header_code);
    }
}

}  // namespace
}  // namespace bw
