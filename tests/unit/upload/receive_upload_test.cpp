#include "upload/receive_upload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "console/activity_board.h"
#include "console_text.h"
#include "platform/net.h"
#include "transport/receive_limit.h"
#include "upload/batch_folders.h"
#include "support/test_os.h"
#include "upload_test_folder.h"

namespace bw {
namespace {

constexpr std::int16_t kHomeColumn = 21;
constexpr std::int16_t kHomeRow = 10;
const std::string kBoundary = "------------------------7a1c93f0e2b4d5";

std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xff);
    return bytes;
}

std::string part_header(const std::string& boundary, const std::string& name) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

std::string multipart_body(const std::string& name, const std::string& content,
                           const std::string& boundary = kBoundary, const std::string& further_parts = "") {
    return part_header(boundary, name) + content + further_parts + "\r\n--" + boundary + "--\r\n";
}

struct UploadRun {
    std::string body;
    std::string content_type = "multipart/form-data; boundary=" + kBoundary;
    std::string content_length;      // the body's length when empty
    std::size_t prebuffered = 0;     // body bytes already read into the channel with the request head
    std::size_t sent = std::string::npos;  // the client stops after this many bytes
    bool expect_continue = false;    // the client waits for "100 Continue" before its body
    // Called by the client once it has sent what it sends, before it closes;
    // gets the server's end of the connection.
    std::function<void(Socket)> while_stalled;
    ReceiveLimit limit{};  // what the dispatcher set for the body
    std::string batch;     // the Upload-Batch field, when sent
    std::uint32_t peer = 0x0200000a;
};

struct UploadOutcome {
    int result = 0;
    std::string response;
    UploadResult texts;
    std::int64_t bytes_sent = 0;
    std::string interim;  // what the client read before sending its body
};

void set_header(HeaderField& field, const std::string& name, const std::string& value) {
    name.copy(field.name.data(), field.name.size() - 1);
    value.copy(field.value.data(), field.value.size() - 1);
}

// Everything the server sent, up to its end of sending (bounded in time).
std::string read_response(Socket socket) {
    std::string response;
    char bytes[4096];
    for (int round = 0; round < 1000; ++round) {
        if (!test::readable_within(socket, 5000)) break;
        const long got = net_recv(socket, bytes, sizeof bytes);
        if (got <= 0) break;
        response.append(bytes, static_cast<std::size_t>(got));
    }
    return response;
}

// A client on a socket pair sends the body while receive_upload reads it from
// a plain channel.
UploadOutcome run_upload(const UploadRun& run) {
    Socket sockets[2];
    EXPECT_TRUE(test::connect_pair(test::PairKind::kStream, sockets[0], sockets[1]));
    auto channel = std::make_unique<ClientChannel>();
    channel->socket = sockets[0];
    const std::size_t prebuffered = std::min(run.prebuffered, run.body.size());
    run.body.copy(channel->buffer.data(), prebuffered);
    channel->end = prebuffered;
    channel->limit = run.limit;

    HeaderTable headers{};
    set_header(headers[0], "Host", "127.0.0.1");
    set_header(headers[1], "Content-Type", run.content_type);
    set_header(headers[2], "Content-Length",
               run.content_length.empty() ? std::to_string(run.body.size()) : run.content_length);
    if (run.expect_continue) set_header(headers[3], "Expect", "100-Continue");
    if (!run.batch.empty()) set_header(headers[run.expect_continue ? 4 : 3], "Upload-Batch", run.batch);

    std::string interim;
    std::thread client([&run, &interim, prebuffered, socket = sockets[1], server_socket = sockets[0]] {
        if (run.expect_continue) {
            char byte;
            while (interim.size() < 25 && interim.find("\r\n\r\n") == std::string::npos) {
                if (!test::readable_within(socket, 5000) || net_recv(socket, &byte, 1) != 1) break;
                interim.push_back(byte);
            }
        }
        const std::size_t end = std::min(run.sent, run.body.size());
        for (std::size_t at = prebuffered; at < end;) {
            const std::size_t piece = std::min<std::size_t>(65536, end - at);
            if (net_send(socket, run.body.data() + at, piece) <= 0) break;
            at += piece;
        }
        if (run.while_stalled) run.while_stalled(server_socket);
        test::shut_sending(socket);
    });

    UploadOutcome outcome;
    outcome.result = receive_upload(headers, run.peer, *channel, outcome.texts, kThemeLight, outcome.bytes_sent);
    test::shut_sending(sockets[0]);
    outcome.response = read_response(sockets[1]);
    net_close(sockets[0]);
    client.join();
    net_close(sockets[1]);
    outcome.interim = interim;
    return outcome;
}

class ReceiveUploadTest : public UploadFolderTest {
protected:
    void SetUp() override {
        UploadFolderTest::SetUp();
        console_open_offscreen();
        activity_board_start(ConsolePosition{kHomeColumn, kHomeRow});
        saved_directory_ = std::filesystem::current_path();
        std::filesystem::current_path(root_);
        std::filesystem::create_directories(root_ + "/html/en/light");
        std::ofstream(root_ + "/html/en/light/success") << "stored %s|%s|%s|%s|%s";
    }
    void TearDown() override {
        std::filesystem::current_path(saved_directory_);
        UploadFolderTest::TearDown();
    }
    std::filesystem::path saved_directory_;
};

bool starts_with(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

TEST_F(ReceiveUploadTest, StoresExactlyTheFilePart) {
    struct Row {
        std::size_t size;
        std::size_t prebuffered;
        const char* size_text;
    } rows[] = {
        {0, 0, "0 Bytes"},        {1, 0, "1 Bytes"},           {1023, 100, "1.02 KB"},
        {1024, 0, "1.02 KB"},     {1025, 5000, "1.02 KB"},     {3 * 1048576 + 7, 300, "3.15 MB"},
        {65536 + 1, 65536, "65.54 KB"},
    };
    for (const Row& row : rows) {
        const std::string name = "f" + std::to_string(row.size) + "_" + std::to_string(row.prebuffered) + ".bin";
        const std::string content = random_bytes(row.size, static_cast<unsigned>(row.size));
        UploadRun run;
        run.body = multipart_body(name, content);
        run.prebuffered = row.prebuffered;
        const UploadOutcome outcome = run_upload(run);
        ASSERT_EQ(outcome.result, 0) << name;
        EXPECT_EQ(read_download(name), content) << name;
        EXPECT_STREQ(outcome.texts.file_name.data(), name.c_str());
        EXPECT_STREQ(outcome.texts.size_text.data(), row.size_text);
        EXPECT_TRUE(starts_with(outcome.response, "HTTP/1.1 200 ")) << outcome.response.substr(0, 40);
        EXPECT_NE(outcome.response.find("stored " + name + "|" + row.size_text + "|"), std::string::npos);
        EXPECT_EQ(outcome.bytes_sent, static_cast<std::int64_t>(outcome.response.size()));
    }
    EXPECT_EQ(download_names().find(".tmp"), std::string::npos) << download_names();
}

TEST_F(ReceiveUploadTest, BoundaryLengthsSevenTo63) {
    struct Row {
        std::size_t length;
        int result;
    } rows[] = {{7, 0}, {63, 0}, {6, -1}, {64, -1}};
    for (const Row& row : rows) {
        const std::string boundary(row.length, 'b');
        const std::string name = "b" + std::to_string(row.length);
        UploadRun run;
        run.body = multipart_body(name, "content", boundary);
        run.content_type = "multipart/form-data; boundary=" + boundary;
        const UploadOutcome outcome = run_upload(run);
        EXPECT_EQ(outcome.result, row.result) << row.length;
        EXPECT_EQ(read_download(name), row.result == 0 ? "content" : "") << row.length;
    }
}

TEST_F(ReceiveUploadTest, NamesKeepTheirLastComponentAndNeverLeaveTheFolder) {
    struct Row {
        const char* sent;
        const char* stored;  // nullptr: refused
    } rows[] = {
        {"a/b/report.pdf", "report.pdf"},
        {"../../escape.txt", "escape.txt"},
        {"dir\\x.txt", nullptr},
        {"..", nullptr},
        {"a/..", nullptr},
        {"", nullptr},
        {"line\nbreak", nullptr},
    };
    for (const Row& row : rows) {
        UploadRun run;
        run.body = multipart_body(row.sent, "bytes");
        const UploadOutcome outcome = run_upload(run);
        if (row.stored == nullptr) {
            EXPECT_EQ(outcome.result, -1) << row.sent;
            EXPECT_EQ(outcome.response, "") << row.sent;
        } else {
            EXPECT_EQ(outcome.result, 0) << row.sent;
            EXPECT_EQ(read_download(row.stored), "bytes") << row.sent;
        }
    }
    EXPECT_EQ(download_names(), "escape.txt|report.pdf");
    EXPECT_FALSE(std::filesystem::exists(root_ + "/escape.txt"));
}

// With the batch's token the name is a path inside the batch's folder: a
// refused one is answered at once with the reason, and nothing is stored.
TEST_F(ReceiveUploadTest, ABatchsFileLandsAtItsPathOrIsRefusedWithTheReason) {
    clear_batch_folders(batch_folders());
    make_downloads();
    std::filesystem::create_directory(path_of(downloads_ + "Album"));
    struct Row {
        const char* sent;
        const char* batch;
        int result;
        const char* shown;    // the stored path, or the refusal's words
    } rows[] = {
        {"Album/2026/a.jpg", "form-batch-1", 0, "Album (1)/2026/a.jpg"},
        {"Album/b.jpg", "form-batch-1", 0, "Album (1)/b.jpg"},
        {"Album/2026/a.jpg", "form-batch-1", 0, "Album (1)/2026/a (1).jpg"},
        {"Album/../x.jpg", "form-batch-1", 400, "Upload-Refusal: the path holds"},
        {"Album/b.jpg/c.jpg", "form-batch-1", 409, "Upload-Refusal: a file or a link"},
        {"Album/b.jpg", "short", 400, "Connection: Close"},
    };
    for (const Row& row : rows) {
        UploadRun run;
        run.body = multipart_body(row.sent, "bytes");
        run.batch = row.batch;
        const UploadOutcome outcome = run_upload(run);
        EXPECT_EQ(outcome.result, row.result) << row.sent;
        if (row.result == 0) {
            EXPECT_EQ(read_download(row.shown), "bytes") << row.sent;
            EXPECT_STREQ(outcome.texts.file_name.data(), row.shown);
            EXPECT_NE(outcome.response.find(std::string("stored ") + row.shown + "|"), std::string::npos);
        } else {
            EXPECT_TRUE(starts_with(outcome.response, "HTTP/1.1 " + std::to_string(row.result) + " "))
                << outcome.response;
            EXPECT_NE(outcome.response.find(row.shown), std::string::npos) << outcome.response;
            EXPECT_EQ(outcome.bytes_sent, static_cast<std::int64_t>(outcome.response.size()));
        }
    }
    EXPECT_EQ(download_names(), "Album|Album (1)");
    EXPECT_FALSE(std::filesystem::exists(path_of(root_ + "/x.jpg")));
    clear_batch_folders(batch_folders());
}

TEST_F(ReceiveUploadTest, TheSameNameTwiceKeepsBoth) {
    UploadRun first;
    first.body = multipart_body("x.bin", "first");
    UploadRun second;
    second.body = multipart_body("x.bin", "second");
    ASSERT_EQ(run_upload(first).result, 0);
    const UploadOutcome outcome = run_upload(second);
    ASSERT_EQ(outcome.result, 0);
    EXPECT_EQ(read_download("x.bin"), "first");
    EXPECT_EQ(read_download("x (1).bin"), "second");
    EXPECT_STREQ(outcome.texts.file_name.data(), "x (1).bin");
    EXPECT_NE(outcome.response.find("stored x (1).bin|"), std::string::npos);
    EXPECT_EQ(console_text(kHomeColumn, kHomeRow + 2, 25), file_label() + "x (1).bin");
}

TEST_F(ReceiveUploadTest, FurtherPartsAfterTheFileAreDropped) {
    const std::string further = "\r\n--" + kBoundary +
                                "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nnot part of the file";
    UploadRun run;
    run.body = multipart_body("photo.jpg", "JPEG bytes\r\n", kBoundary, further);
    ASSERT_EQ(run_upload(run).result, 0);
    EXPECT_EQ(read_download("photo.jpg"), "JPEG bytes\r\n");
}

TEST_F(ReceiveUploadTest, BrokenOrMalformedBodiesLeaveNothing) {
    const std::string content = random_bytes(200000, 7);
    const std::string body = multipart_body("keep.bin", content);
    std::string wrong_closing = body;
    wrong_closing[wrong_closing.size() - 3] = 'X';
    const std::string no_delimiter = part_header(kBoundary, "keep.bin") + content;
    const std::string header = part_header(kBoundary, "keep.bin");
    const auto run_of = [](const std::string& sent_body, std::size_t sent = std::string::npos,
                           const std::string& length = "", const std::string& type = "") {
        UploadRun run;
        run.body = sent_body;
        run.sent = sent;
        run.content_length = length;
        if (!type.empty()) run.content_type = type;
        return run;
    };
    const std::string too_short = std::to_string(header.size() + kBoundary.size() + 7);
    struct Row {
        const char* what;
        UploadRun run;
        const char* shown;  // what the speed row says; nullptr: refused before the display began
    } rows[] = {
        {"cut half way", run_of(body, body.size() / 2), "transfer failed: connection lost or too slow"},
        {"cut in the part header", run_of(body, 40), nullptr},
        {"wrong closing delimiter", run_of(wrong_closing), "transfer failed: malformed upload"},
        {"no delimiter", run_of(no_delimiter), "transfer failed: malformed upload"},
        {"negative length", run_of(body, std::string::npos, "-5"), nullptr},
        {"shorter than header and delimiter", run_of(body, std::string::npos, too_short), nullptr},
        {"no boundary", run_of(body, std::string::npos, "", "text/plain"), nullptr},
    };
    for (const Row& row : rows) {
        // The board goes on from row to row: a transfer that kept its rows
        // would push the next one below it.
        console_open_offscreen();
        make_downloads();
        write_download("keep.bin", "old");
        const UploadOutcome outcome = run_upload(row.run);
        EXPECT_EQ(outcome.result, -1) << row.what;
        EXPECT_EQ(outcome.response, "") << row.what;
        EXPECT_EQ(download_names(), "keep.bin") << row.what;
        EXPECT_EQ(read_download("keep.bin"), "old") << row.what;
        if (row.shown == nullptr) {
            EXPECT_EQ(console_cell(kHomeColumn, kHomeRow).length, 0) << row.what;
            continue;
        }
        EXPECT_EQ(console_cell(kHomeColumn, kHomeRow).attribute, 0x8c76) << row.what;
        EXPECT_EQ(console_text(kHomeColumn + 53, kHomeRow, 8), " failed ") << row.what;
        EXPECT_EQ(console_text(kHomeColumn, kHomeRow + 1, static_cast<int>(std::strlen(row.shown))), row.shown)
            << row.what;
    }
}

TEST_F(ReceiveUploadTest, AFileThatCannotBeCreatedIsAnsweredWith500) {
    std::ofstream(root_ + "/Downloads") << "a file where the folder should be";
    UploadRun run;
    run.body = multipart_body("x.bin", "bytes");
    const UploadOutcome outcome = run_upload(run);
    EXPECT_EQ(outcome.result, -1);
    EXPECT_TRUE(starts_with(outcome.response, "HTTP/1.1 500 ")) << outcome.response;
    EXPECT_EQ(outcome.bytes_sent, static_cast<std::int64_t>(outcome.response.size()));
    EXPECT_EQ(console_text(kHomeColumn + 1, kHomeRow + 3, 69),
              "Cannot create the file: disk is full or unsufficients permission (3) ");
}

// The name fits with ".tmp" and as "(1)" to "(9)", all taken, so the next
// free name is one byte too long for the filesystem and the rename fails.
TEST_F(ReceiveUploadTest, ARenameThatFailsLeavesNoTemporaryFile) {
    const std::string name(251, 'n');
    make_downloads();
    write_download(name, "old");
    for (int n = 1; n <= 9; ++n) write_download(name + " (" + std::to_string(n) + ")", "old");
    UploadRun run;
    run.body = multipart_body(name, random_bytes(5000, 11));
    const UploadOutcome outcome = run_upload(run);
    EXPECT_EQ(outcome.result, -1);
    EXPECT_EQ(outcome.response, "");
    const std::string names = download_names();
    EXPECT_EQ(names.find(".tmp"), std::string::npos) << "a temporary file stayed behind";
    EXPECT_EQ(std::count(names.begin(), names.end(), '|'), 9) << "only the ten old files";
    EXPECT_EQ(read_download(name + " (9)"), "old");
}

// The body's pace limit holds across every read of the upload: a client that
// stops halfway is cut off once the window passes without its bytes, and the
// client here would otherwise hold the upload for as long as it likes.
TEST_F(ReceiveUploadTest, AStalledBodyIsBrokenOffByTheBodyLimit) {
    UploadRun run;
    run.body = multipart_body("stalled.bin", random_bytes(300000, 5));
    run.sent = 200000;
    run.limit = body_limit(300, 16 * 1024);
    bool cut_off = false;
    run.while_stalled = [&cut_off](Socket server) {
        // The server gives up by itself: its end of the connection is shut.
        for (int round = 0; round < 500 && !cut_off; ++round) {
            cut_off = test::sending_ended(server);
            if (!cut_off) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    const auto started = std::chrono::steady_clock::now();
    const UploadOutcome outcome = run_upload(run);
    EXPECT_EQ(outcome.result, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(download_names().find(".tmp"), std::string::npos);
}

TEST_F(ReceiveUploadTest, ASmallTransferShowsNoCell) {
    UploadRun run;
    run.body = multipart_body("small.txt", "hello");
    run.prebuffered = run.body.size();
    ASSERT_EQ(run_upload(run).result, 0);
    EXPECT_EQ(console_cell(kHomeColumn, kHomeRow).attribute, 0x8c76);
    EXPECT_EQ(console_cell(kHomeColumn + 1, kHomeRow).attribute, 0x9476);
    EXPECT_EQ(console_text(kHomeColumn + 53, kHomeRow, 7), " 100 % ");
    EXPECT_EQ(console_text(kHomeColumn, kHomeRow + 2, 25), file_label() + "small.txt");
}

TEST_F(ReceiveUploadTest, ALargeTransferDrawsTheBarAndTheSpeed) {
    UploadRun run;
    run.body = multipart_body("large.bin", random_bytes(8 * 1048576, 3));
    ASSERT_EQ(run_upload(run).result, 0);
    const int cells = cells_with_attribute(kHomeColumn + 1, kHomeRow, 0x8476);
    EXPECT_GE(cells, 1);
    EXPECT_LE(cells, 49);
    EXPECT_EQ(console_cell(kHomeColumn + 1 + cells, kHomeRow).attribute, 0x9476);
    EXPECT_EQ(console_text(kHomeColumn + 53, kHomeRow, 7), " 100 % ");
    EXPECT_EQ(console_text(kHomeColumn, kHomeRow + 1, 16), "transfer speed: ");
}

TEST_F(ReceiveUploadTest, AClientExpectingContinueIsToldToSend) {
    UploadRun run;
    run.body = multipart_body("asked.bin", random_bytes(3000, 7));
    run.expect_continue = true;
    const UploadOutcome outcome = run_upload(run);
    EXPECT_EQ(outcome.interim, "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_EQ(outcome.result, 0);
    EXPECT_TRUE(starts_with(outcome.response, "HTTP/1.1 200 Ok\r\n"));
    EXPECT_EQ(read_download("asked.bin"), random_bytes(3000, 7));
}

}  // namespace
}  // namespace bw
