// The per-connection decisions both services share, driven over a socket
// pair: the head is read by the service's rules, then dispatched by its
// dispatch rules, and the test sees what the client received and what the
// connection's loop is told to log and do.

#include "app/request_dispatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "http/request_head_reader.h"
#include "support/socket_pair.h"
#include "scratch_folder.h"
#include "support/test_os.h"

namespace bw {
namespace {

struct Service {
    const char* name;
    const HeadRules& head;
    const DispatchRules& dispatch;
};

const Service kPlain{"plain", kPlainHeadRules, kPlainDispatch};
const Service kSecure{"secure", kSecureHeadRules, kSecureDispatch};

struct Answered {
    DispatchOutcome outcome;
    std::string response;  // everything the client received
    std::string target;    // the request's target after the dispatch, as logged
    Theme theme = kThemeLight;
};

bool starts_with(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

// Pages of the light theme only: a dark visitor's error page cannot be served.
class RequestDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(site_.path().empty());
        std::filesystem::create_directories(site_.path() + "/html/en/light");
        std::ofstream(site_.path() + "/html/en/light/index") << "INDEX PAGE";
        std::ofstream(site_.path() + "/html/en/light/erreur_404") << "ERROR PAGE";
        std::ofstream(site_.path() + "/html/en/light/credits") << "CREDITS PAGE";
        std::ofstream(site_.path() + "/html/en/light/stopped") << "STOPPED PAGE";
        saved_directory_ = std::filesystem::current_path();
        std::filesystem::current_path(site_.path());
        // A profile whose Downloads folder cannot be named: the open-folder
        // command opens nothing on the machine running the tests.
        profile_ = std::make_unique<test::ProfileOverride>(site_.path() + "/" + std::string(1100, 'p'));
    }
    void TearDown() override {
        profile_.reset();
        std::filesystem::current_path(saved_directory_);
    }

    static Answered answer(const Service& service, const std::string& bytes, Theme theme = kThemeLight) {
        test::SocketPair pair;
        auto channel = std::make_unique<ClientChannel>();
        test::attach(*channel, pair);
        pair.client_send(bytes);
        test::shut_sending(pair.client);
        Answered answered;
        std::thread client([&] { answered.response = pair.client_receive_all(); });

        auto request = std::make_unique<HttpRequest>();
        auto headers = std::make_unique<HeaderTable>();
        const HeadReading head = read_request_head(*channel, service.head, *request, *headers);
        EXPECT_TRUE(head_was_read(head)) << head.line << " " << head.fields;
        answered.theme = theme;
        const RequestExchange exchange{*channel, *request, *headers, 0x0200000A, answered.theme};
        answered.outcome = dispatch_request(exchange, service.dispatch);
        answered.target = request->target.data();
        pair.close_server();
        client.join();
        return answered;
    }

private:
    test::ScratchFolder site_{"dispatch"};
    std::filesystem::path saved_directory_;
    std::unique_ptr<test::ProfileOverride> profile_;
};

std::string get(const std::string& target, const std::string& more_headers = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: 10.0.0.2\r\n" + more_headers + "\r\n";
}

std::string post(const std::string& target, const std::string& body) {
    return "POST " + target + " HTTP/1.1\r\nHost: 10.0.0.2\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// GET: "/" is the index, a name finds its row, anything else (the index by
// its name, theme and upload, which have no page) gets the error page with
// 404; the open-folder command answers with the index, logged as "/index".
TEST_F(RequestDispatchTest, GetByTarget) {
    struct Row {
        const char* label;
        std::string bytes;
        int status;
        const char* status_line;
        const char* page;
        const char* logged_target;
    };
    const Row rows[] = {
        {"the index", get("/"), 200, "HTTP/1.1 200 ", "INDEX PAGE", "/"},
        {"a page by its name", get("/credits"), 200, "HTTP/1.1 200 ", "CREDITS PAGE", "/credits"},
        {"any first character", get("xcredits"), 200, "HTTP/1.1 200 ", "CREDITS PAGE", "xcredits"},
        {"unknown target", get("/nothing"), 404, "HTTP/1.1 404 ", "ERROR PAGE", "/nothing"},
        {"the index by name", get("/index"), 404, "HTTP/1.1 404 ", "ERROR PAGE", "/index"},
        {"theme has no page", get("/theme"), 404, "HTTP/1.1 404 ", "ERROR PAGE", "/theme"},
        {"upload has no page", get("/upload"), 404, "HTTP/1.1 404 ", "ERROR PAGE", "/upload"},
        {"open folder", get("/openRep"), 200, "HTTP/1.1 200 ", "INDEX PAGE", "/index"},
    };
    for (const Service& service : {kPlain, kSecure}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(service.name) + ": " + row.label);
            const Answered answered = answer(service, row.bytes);
            EXPECT_EQ(answered.outcome.status, row.status);
            EXPECT_FALSE(answered.outcome.quit);
            EXPECT_TRUE(starts_with(answered.response, row.status_line)) << answered.response.substr(0, 40);
            EXPECT_NE(answered.response.find(row.page), std::string::npos);
            EXPECT_EQ(answered.outcome.bytes_sent, static_cast<std::int64_t>(answered.response.size()));
            EXPECT_EQ(answered.target, row.logged_target);
        }
    }
}

// The quit command: its page (the one that says Brindleway has stopped) with
// 200, then the caller ends the program, with no line to log.
TEST_F(RequestDispatchTest, QuitComesBackToTheCaller) {
    for (const Service& service : {kPlain, kSecure}) {
        SCOPED_TRACE(service.name);
        const Answered answered = answer(service, get("/quit"));
        EXPECT_TRUE(answered.outcome.quit);
        EXPECT_EQ(answered.outcome.status, -1);
        EXPECT_TRUE(starts_with(answered.response, "HTTP/1.1 200 ")) << answered.response.substr(0, 40);
        EXPECT_NE(answered.response.find("STOPPED PAGE"), std::string::npos);
    }
}

// Where the services differ: the error page that cannot be served (the plain
// line still says 404), the POST target's first character, the theme body
// rules, other methods.
TEST_F(RequestDispatchTest, WhereTheServicesDiffer) {
    struct Row {
        const char* label;
        std::string bytes;
        int plain_status;
        const char* plain_sent;  // the start of the answer; "" for nothing sent
        Theme plain_theme;
        int secure_status;
        const char* secure_sent;
        Theme secure_theme;
    };
    const Row rows[] = {
        {"error page missing in the dark theme", get("/nothing", "Cookie: theme=dark\r\n"), 404, "HTTP/1.1 500 ",
         kThemeDark, 500, "HTTP/1.1 500 ", kThemeDark},
        {"theme change", post("/theme", "theme=dark"), 200, "HTTP/1.1 301 ", kThemeDark, 200, "HTTP/1.1 301 ",
         kThemeDark},
        {"theme behind another first character", post("xtheme", "theme=dark"), 200, "HTTP/1.1 301 ", kThemeDark,
         200, "", kThemeLight},
        {"a theme body only the secure rules take", post("/theme", "theme=l"), -1, "", kThemeLight, 200,
         "HTTP/1.1 301 ", kThemeLight},
        {"POST to another target", post("/other", "abc"), 200, "", kThemeLight, 200, "", kThemeLight},
        {"another method", "PUT / HTTP/1.1\r\nHost: 10.0.0.2\r\n\r\n", -1, "", kThemeLight, 200, "", kThemeLight},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const Answered plain = answer(kPlain, row.bytes);
        EXPECT_EQ(plain.outcome.status, row.plain_status);
        EXPECT_TRUE(starts_with(plain.response, row.plain_sent)) << plain.response.substr(0, 40);
        if (row.plain_sent[0] == '\0') {
            EXPECT_EQ(plain.response, "");
        }
        EXPECT_EQ(plain.theme, row.plain_theme);
        const Answered secure = answer(kSecure, row.bytes);
        EXPECT_EQ(secure.outcome.status, row.secure_status);
        EXPECT_TRUE(starts_with(secure.response, row.secure_sent)) << secure.response.substr(0, 40);
        if (row.secure_sent[0] == '\0') {
            EXPECT_EQ(secure.response, "");
        }
        EXPECT_EQ(secure.theme, row.secure_theme);
    }
}

// Who took the body: the theme change and the upload read their own, and the
// resumable protocol its own; for anything else the secure loop reads past it.
TEST_F(RequestDispatchTest, BodyTakenByItsHandler) {
    struct Row {
        const char* label;
        std::string bytes;
        bool body_read;
        int status;
    };
    const Row rows[] = {
        {"theme change", post("/theme", "theme=dark"), true, 200},
        {"POST to another target", post("/other", "abc"), false, 200},
        {"GET with a body", "GET / HTTP/1.1\r\nHost: 10.0.0.2\r\nContent-Length: 2\r\n\r\nab", false, 200},
        {"resumable options", "OPTIONS /upload HTTP/1.1\r\nHost: 10.0.0.2\r\n\r\n", true, 204},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const Answered answered = answer(kSecure, row.bytes);
        EXPECT_EQ(answered.outcome.body_read, row.body_read);
        EXPECT_EQ(answered.outcome.status, row.status);
    }
}

// The resumable protocol answers on both services, the connection kept only
// on the secure one.
TEST_F(RequestDispatchTest, ResumableRequestsOnBothServices) {
    const std::string options = "OPTIONS /upload HTTP/1.1\r\nHost: 10.0.0.2\r\n\r\n";
    for (const Service& service : {kPlain, kSecure}) {
        SCOPED_TRACE(service.name);
        const Answered answered = answer(service, options);
        EXPECT_EQ(answered.outcome.status, 204);
        EXPECT_TRUE(starts_with(answered.response, "HTTP/1.1 204 ")) << answered.response.substr(0, 40);
        const bool keeps = answered.response.find("Connection: Keep-Alive") != std::string::npos;
        EXPECT_EQ(keeps, &service.dispatch == &kSecureDispatch);
    }
}

TEST(HostMatches, OnlyTheServedAddressExactly) {
    struct Row {
        const char* label;
        std::vector<std::pair<std::string, std::string>> fields;
        bool matches;
    };
    const Row rows[] = {
        {"the address", {{"Host", "10.0.0.2"}}, true},
        {"name in any case", {{"HOST", "10.0.0.2"}}, true},
        {"with a port", {{"Host", "10.0.0.2:80"}}, false},
        {"a longer address", {{"Host", "10.0.0.20"}}, false},
        {"a name", {{"Host", "localhost"}}, false},
        {"empty", {{"Host", ""}}, false},
        {"none", {{"Accept", "*/*"}}, false},
        {"the first of two counts", {{"Host", "10.0.0.3"}, {"Host", "10.0.0.2"}}, false},
        {"a longer name is another field", {{"Hostname", "10.0.0.2"}}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        HeaderTable headers{};
        for (std::size_t i = 0; i < row.fields.size(); ++i) {
            row.fields[i].first.copy(headers[i].name.data(), headers[i].name.size() - 1);
            row.fields[i].second.copy(headers[i].value.data(), headers[i].value.size() - 1);
        }
        EXPECT_EQ(host_matches(headers, "10.0.0.2"), row.matches);
    }
}

}  // namespace
}  // namespace bw
