// Notices through the desktop's notification tool, started without a shell
// and reaped beside the caller.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/notify.h"

extern char** environ;

namespace bw {
namespace {

constexpr const char* kTool = "notify-send";

// Whether a tool is running and the notice that waits for it; under the lock.
struct NoticeQueue {
    std::mutex lock;
    bool running = false;
    bool waiting = false;
    std::string next;
};

NoticeQueue& notice_queue() {
    static NoticeQueue queue;
    return queue;
}

// The tool's path on PATH, or empty.
std::string find_tool() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    for (const char* at = path; *at != '\0';) {
        const char* end = std::strchr(at, ':');
        const std::size_t length = end == nullptr ? std::strlen(at) : static_cast<std::size_t>(end - at);
        if (length > 0) {
            std::string candidate(at, length);
            candidate += '/';
            candidate += kTool;
            struct stat status {};
            if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        if (end == nullptr) break;
        at = end + 1;
    }
    return {};
}

// Starts the tool with the text as the notice's summary (plain text, unlike
// the body, which a service may read as markup); "--" keeps a text that
// begins with "-" from reading as an option. The child's pid, or -1.
pid_t start_tool(const std::string& tool, const std::string& text) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int stream = 0; stream <= 2; ++stream) {
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    // The program blocks the control signals for its own thread; the tool
    // starts as a fresh process would, in a session of its own.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int number : {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGCHLD}) sigaddset(&defaults, number);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    char app[] = "--app-name=Brindleway";
    char icon[] = "--icon=brindleway";
    char end_of_options[] = "--";
    char* const arguments[] = {const_cast<char*>(kTool), app, icon, end_of_options, const_cast<char*>(text.c_str()),
                               nullptr};
    pid_t child = -1;
    const int result = posix_spawn(&child, tool.c_str(), &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? child : -1;
}

struct NoticeRun {
    std::string tool;
    std::string text;
};

// Runs the tool for each notice in turn until none waits.
void* show_notices(void* argument) {
    NoticeRun* run = static_cast<NoticeRun*>(argument);
    const std::string tool = std::move(run->tool);
    std::string text = std::move(run->text);
    delete run;
    NoticeQueue& queue = notice_queue();
    for (;;) {
        const pid_t child = start_tool(tool, text);
        if (child > 0) {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
        const std::lock_guard<std::mutex> guard(queue.lock);
        if (!queue.waiting) {
            queue.running = false;
            return nullptr;
        }
        text = std::move(queue.next);
        queue.waiting = false;
    }
}

}  // namespace

void desktop_notice(const char* text) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus == nullptr || bus[0] == '\0') return;
    std::string tool = find_tool();
    if (tool.empty()) return;
    NoticeQueue& queue = notice_queue();
    const std::lock_guard<std::mutex> guard(queue.lock);
    if (queue.running) {
        queue.next = text;
        queue.waiting = true;
        return;
    }
    // Should no thread start, the notice is dropped: nothing waits for it.
    auto* run = new NoticeRun{std::move(tool), std::string(text)};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t worker;
    if (pthread_create(&worker, &attributes, show_notices, run) == 0) {
        queue.running = true;
    } else {
        delete run;
    }
    pthread_attr_destroy(&attributes);
}

}  // namespace bw
