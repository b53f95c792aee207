/*
 * Runs send_resource and send_server_error against a socket pair and compares what the client
 * receives, byte for byte in most cases. FileFolder supplies real files, resource_at wraps a path
 * and a MIME type, and serve does the exchange: a client thread reads while the response is sent,
 * then the Date value is swapped for a fixed mark. The expected text comes from head, which holds
 * the same mark, so byte counts need a correction for its length. Pages give result 0, images 1,
 * and failures an error code or -1.
 */
#include "http/response.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <thread>

#include "http/http_date.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "support/socket_pair.h"

namespace bw {
namespace {

// A folder of page and image files for one test.
struct FileFolder {
    std::string path;
    FileFolder() : path(test::make_temporary_folder("response")) {}
    // The files go first because std::filesystem::remove deletes a folder only when it is empty.
    // The error_code overload keeps a failure from throwing out of the destructor.
    ~FileFolder() {
        for (const std::string& file : files) {
            std::remove(file.c_str());
        }
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    // The path is recorded and returned even when the file could not be opened; the test then
    // fails on the response, and the later removal of a missing file does no harm.
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string file = path + "/" + name;
        if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        files.push_back(file);
        return file;
    }
    std::vector<std::string> files;
};

// The struct starts zeroed and each copy stops one short of the array, so both texts stay
// null-terminated; a longer path is cut without notice.
ResolvedResource resource_at(const std::string& path, const char* mime_type) {
    ResolvedResource resource{};
    path.copy(resource.path.data(), resource.path.size() - 1);
    std::string_view(mime_type).copy(resource.mime_type.data(), resource.mime_type.size() - 1);
    return resource;
}

struct Served {
    int result = 0;
    std::int64_t bytes_sent = 0;
    std::string received;  // what the client got, with the Date value replaced by "<date>"
};

// Runs send_resource on a plain channel while the client reads everything.
Served serve(const ResolvedResource& resource, int status, const SuccessTexts* upload = nullptr) {
    test::SocketPair pair;
    auto channel = std::make_unique<ClientChannel>();
    test::attach(*channel, pair);
    std::string raw;
    // The client has to read on its own thread: a body such as the 200000-byte image may not fit
    // in the socket's buffer, and the send would then wait for a reader.
    std::thread client([&] { raw = pair.client_receive_all(); });

    Served served;
    const std::int64_t before = unix_time_now();
    served.result = send_resource(*channel, resource, upload, served.bytes_sent, status);
    const std::int64_t after = unix_time_now();
    // The client reads until this end closes, so the close must come before the join, which would
    // otherwise never return. After the join, raw belongs to this thread alone.
    pair.close_server();
    client.join();

    // The Date line carries the time of the response.
    const std::size_t date = raw.find("\r\nDate: ");
    // An answer without a Date line, such as the empty one in NoFileRouteSendsNothing, passes
    // through unchanged.
    if (date != std::string::npos) {
        // The separator "\r\nDate: " is 8 characters long, and an HTTP date such as "Sun, 14 Dec
        // 2025 10:41:00 GMT" is 29.
        const std::size_t value = date + 8;
        const std::string text = raw.substr(value, 29);
        bool known = false;
        // The clock may tick during the send, so the date of each second from before to after is
        // accepted.
        for (std::int64_t t = before; t <= after; ++t) {
            HttpDateText expected{};
            format_http_date_of(t, expected);
            known = known || text == expected.data();
        }
        EXPECT_TRUE(known) << text;
        raw.replace(value, 29, "<date>");
    }
    served.received = raw;
    return served;
}

// The comparison is exact, so the order of the lines counts too; a header added to the response
// has to be added here in its place.
std::string head(const char* status_line, const char* connection, std::size_t length, const char* type) {
    return std::string(status_line) +
           "\r\nCache-Control: no-cache, no-store, must-revalidate"
           "\r\nConnection: " + connection +
           "\r\nContent-Language: fr_FR"
           "\r\nContent-Length: " + std::to_string(length) +
           "\r\nContent-Type: " + type +
           "\r\nDate: <date>"
           "\r\nServer: brindleway/5.53\r\n\r\n";
}

TEST(SendResource, PageExactBytesAndCounter) {
    FileFolder folder;
    // The filled page is shorter than the file: Content-Length follows the page.
    const ResolvedResource credits = resource_at(folder.write("credits", "<p>100%% sure</p>"), "text/html");
    const Served ok = serve(credits, 200);
    EXPECT_EQ(ok.result, 0);
    const std::string expected = head("HTTP/1.1 200 Ok", "Close", 16, "text/html") + "<p>100% sure</p>";
    EXPECT_EQ(ok.received, expected);
    // The expected text holds the 6-character mark "<date>" where 29 characters were really sent,
    // hence - 6 + 29.
    EXPECT_EQ(ok.bytes_sent, static_cast<std::int64_t>(expected.size() - 6 + 29));

    const ResolvedResource error_page = resource_at(folder.write("erreur_404", "gone"), "text/html");
    const Served missing = serve(error_page, 404);
    // The result tells how the sending went, not the HTTP status: a delivered 404 page gives 0 as
    // well.
    EXPECT_EQ(missing.result, 0);
    EXPECT_EQ(missing.received, head("HTTP/1.1 404 Not Found", "Close", 4, "text/html") + "gone");

    const ResolvedResource empty = resource_at(folder.write("settings", ""), "text/html");
    const Served nothing = serve(empty, 200);
    EXPECT_EQ(nothing.result, 0);
    EXPECT_EQ(nothing.received, head("HTTP/1.1 200 Ok", "Close", 0, "text/html"));
}

TEST(SendResource, SuccessPageFilledFromTheUpload) {
    FileFolder folder;
    // The four texts fill the four %s in order. The first arrives with its angle brackets escaped,
    // and the two empty ones leave just the bars, so the body ends in "||".
    const SuccessTexts upload{"<a>.txt", "12 Bytes", "", ""};
    const ResolvedResource success = resource_at(folder.write("success", "%s %s|%s|%s"), "text/html");
    const Served served = serve(success, 200, &upload);
    EXPECT_EQ(served.result, 0);
    EXPECT_TRUE(served.received.ends_with("\r\n\r\n&lt;a&gt;.txt 12 Bytes||")) << served.received;
}

TEST(SendResource, ImagesStreamedWhole) {
    FileFolder folder;
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{200000}}) {
        std::string bytes(size, '\0');
        for (char& c : bytes) {
            c = static_cast<char>(random());
        }
        const ResolvedResource image =
            resource_at(folder.write("image" + std::to_string(size) + ".png", bytes), "image/png");
        const Served served = serve(image, 200);
        // An image sent whole gives 1, where a page gives 0.
        EXPECT_EQ(served.result, 1);
        const std::string expected = head("HTTP/1.1 200 Ok", "Close", size, "image/png") + bytes;
        EXPECT_EQ(served.received, expected) << size;
        EXPECT_EQ(served.bytes_sent, static_cast<std::int64_t>(expected.size() - 6 + 29));
    }
    const ResolvedResource icon = resource_at(folder.write("favicon.ico", "ico"), "image/x-icon");
    EXPECT_EQ(serve(icon, 200).received, head("HTTP/1.1 200 Ok", "Close", 3, "image/x-icon") + "ico");
}

std::string server_error_for(int code) {
    // The length follows the digits of the code: error 3 makes a body of 42 bytes, a three-digit
    // code one of 44.
    const std::string body = "The resource could not be read (error " + std::to_string(code) + ").\n";
    return head("HTTP/1.1 500 Internal Server Error", "Close", body.size(), "text/plain") + body;
}

TEST(SendResource, FailuresAnswerWithAComplete500) {
    FileFolder folder;
    // Nothing was written under this name. The status 200 passed in gives way to a 500 that
    // carries the error code.
    const Served missing = serve(resource_at(folder.path + "/index", "text/html"), 200);
    EXPECT_EQ(missing.result, kErrorFileNotFound);
    EXPECT_EQ(missing.received, server_error_for(kErrorFileNotFound));
    EXPECT_EQ(missing.bytes_sent, static_cast<std::int64_t>(missing.received.size() - 6 + 29));

    const Served folder_as_image = serve(resource_at(folder.path, "image/png"), 200);
    // The exact code for reading a folder is left open; it just has to be above 1, the result of a
    // delivered image, and the body must show the same number.
    EXPECT_GT(folder_as_image.result, 1);
    EXPECT_EQ(folder_as_image.received, server_error_for(folder_as_image.result));

    // A page file whose name is none of the pages.
    const Served unknown = serve(resource_at(folder.write("about", "x"), "text/html"), 200);
    // The file exists, so it is the name that is refused and not a missing file.
    EXPECT_EQ(unknown.result, kErrorInvalidName);
    EXPECT_EQ(unknown.received, server_error_for(kErrorInvalidName));
}

TEST(SendServerError, ForTheCallersOwnFailures) {
    test::SocketPair pair;
    auto channel = std::make_unique<ClientChannel>();
    test::attach(*channel, pair);
    std::int64_t bytes_sent = 0;
    ASSERT_EQ(send_server_error(*channel, bytes_sent, kErrorPathNotFound), 0);
    pair.close_server();
    // Reading after the send on the same thread works because this short answer fits in the
    // socket's buffer.
    const std::string received = pair.client_receive_all();
    EXPECT_TRUE(received.starts_with("HTTP/1.1 500 Internal Server Error\r\n"));
    EXPECT_TRUE(received.ends_with("\r\n\r\nThe resource could not be read (error 3).\n"));
    // The received text still has its real date here, so the sizes match without the correction
    // used above.
    EXPECT_EQ(bytes_sent, static_cast<std::int64_t>(received.size()));
}

TEST(SendResource, NoFileRouteSendsNothing) {
    // The empty MIME type marks a route without a file, the form resolve_resource gives for the
    // theme route.
    const Served served = serve(resource_at("/tmp", ""), 200);
    EXPECT_EQ(served.result, kErrorInvalidParameter);
    EXPECT_EQ(served.received, "");
    EXPECT_EQ(served.bytes_sent, 0);
}

TEST(SendResource, ClientGoneGivesMinusOne) {
    FileFolder folder;
    const ResolvedResource page = resource_at(folder.write("credits", "page"), "text/html");
    test::SocketPair pair;
    auto channel = std::make_unique<ClientChannel>();
    test::attach(*channel, pair);
    // With the peer gone before the first send, nothing counts as sent, and -1 stands apart from
    // the positive error codes.
    pair.drop_client();
    std::int64_t bytes_sent = 0;
    EXPECT_EQ(send_resource(*channel, page, nullptr, bytes_sent, 200), -1);
    EXPECT_EQ(bytes_sent, 0);
}

}  // namespace
}  // namespace bw
