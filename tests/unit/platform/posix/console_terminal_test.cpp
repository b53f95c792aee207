// The console on a real pseudo-terminal: taking the terminal over, giving it
// back, keys, and the ways the process ends. Each case runs in a child
// process whose standard input and output are the terminal's slave side.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "platform/common/console_painter.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/process.h"

namespace bw {
namespace {

constexpr char kTitle[] = "Brindleway by Tollerbankwood";
// Leaves the alternate screen. The tests count it, because the terminal must be given back exactly
// once however the process ends.
constexpr char kGiveBack[] = "\x1b[?1049l";

struct PtyRun {
    std::string output;
    // The raw status from waitpid, to be read with the WIFEXITED and WIFSIGNALED macros.
    int status = 0;
};

// Runs `child` on a pseudo-terminal of the given size; once the terminal shows
// "ready", runs `act` with the master side, the child's id and the output so
// far. Bounded by a few seconds whatever the child does.
using PtyAction = std::function<void(int master, pid_t pid, std::string& output)>;

// The child's return value becomes its exit code. The parent collects output until the terminal
// closes or five seconds pass, then waits about two more seconds (100 tries of 20 ms) before it
// kills the child. Output read by `act` belongs in the string it is given, as the loop here cannot
// read those bytes again.
PtyRun run_on_pty(unsigned short columns, unsigned short rows, const std::function<int()>& child,
                  const PtyAction& act) {
    PtyRun run;
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "openpty failed";
        return run;
    }
    const pid_t pid = ::fork();
    // The alarm ends a child that hangs. A process must lead its session before it can take a
    // controlling terminal, and without one the Ctrl+C byte would raise no signal. Leaving through
    // _exit skips the exit handlers and stdio buffers copied from the test runner.
    if (pid == 0) {
        ::alarm(10);
        ::close(master);
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, STDIN_FILENO);
        ::dup2(slave, STDOUT_FILENO);
        ::close(slave);
        console_open_offscreen();  // a clean grid, whatever the parent wrote
        ::_exit(child());
    }
    ::close(slave);
    bool acted = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd descriptor{master, POLLIN, 0};
        // The short timeout brings the loop back to its deadline check even when the child prints
        // nothing.
        if (::poll(&descriptor, 1, 50) <= 0) continue;
        char bytes[4096];
        const ssize_t got = ::read(master, bytes, sizeof bytes);
        // This end comes only when no process holds the slave side open, which is why the parent
        // closed its own copy after the fork.
        if (got <= 0) break;  // the child has closed the terminal
        run.output.append(bytes, static_cast<std::size_t>(got));
        // Searches all output so far, not just this block, since "ready" may arrive split over two
        // reads. The flag keeps a later repaint of the word from running the action twice.
        if (!acted && run.output.find("ready") != std::string::npos) {
            acted = true;
            if (act) act(master, pid, run.output);
        }
    }
    for (int tries = 0; tries < 100 && ::waitpid(pid, &run.status, WNOHANG) == 0; ++tries) ::usleep(20000);
    // Zero means the child is still running. If the loop above has already reaped it, this call
    // returns -1 and leaves the stored status alone.
    if (::waitpid(pid, &run.status, WNOHANG) == 0) {
        ADD_FAILURE() << "the child did not end";
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &run.status, 0);
    }
    ::close(master);
    return run;
}

// Gives -1 for a child ended by a signal, which no real exit code can equal.
int exit_code(const PtyRun& run) { return WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1; }

// Echo and line editing must be off while ISIG stays on, so keys arrive one by one but Ctrl+C
// still raises its signal.
bool raw_keys_with_interrupt() {
    termios modes{};
    ::tcgetattr(STDIN_FILENO, &modes);
    return !(modes.c_lflag & (ECHO | ICANON)) && (modes.c_lflag & ISIG);
}

bool cooked_keys() {
    termios modes{};
    ::tcgetattr(STDIN_FILENO, &modes);
    return (modes.c_lflag & ECHO) && (modes.c_lflag & ICANON);
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(ConsoleTerminal, OpenTakesTheTerminalAndRestoreGivesItBack) {
    const PtyRun run = run_on_pty(
        120, 30,
        [] {
            // Checks made in the child cannot report to the parent's test, so each step returns
            // its own number and the exit code tells which one failed.
            if (console_open(kTitle) != 0) return 10;
            if (!raw_keys_with_interrupt()) return 11;
            console_set_position(2, 1);
            console_set_attribute(0x000F);
            // The sixth byte is an escape, stored in the grid as written. It must reach the
            // terminal as "?", hence the "ready?" expected below.
            console_write("ready\x1b", 6);
            console_hide_cursor();
            ConsoleInputEvent event;
            // The six bytes of a shifted arrow must come out as one event that is not a key press.
            // If the sequence were not consumed whole, its "1;2A" would appear as typed keys
            // before the real "1".
            if (console_read_input(&event) != 0 || event.key_down) return 12;  // the arrow key
            if (console_read_input(&event) != 0 || !event.key_down || event.character != '1') return 13;
            console_restore();
            // The second call must do nothing; the count of kGiveBack below would otherwise be 2.
            console_restore();
            return cooked_keys() ? 0 : 14;
        },
        [](int master, pid_t, std::string&) { (void)!::write(master, "\x1b[1;2A" "1", 7); });
    EXPECT_EQ(exit_code(run), 0);
    const std::string& out = run.output;
    // A backward search from position 0 can match only at the start, so these sequences must be
    // the very first output: save the title, enter the alternate screen, set the new title.
    EXPECT_EQ(out.rfind("\x1b[22;0t\x1b[?1049h\x1b]0;Brindleway by Tollerbankwood\x07", 0), 0u) << out;
    EXPECT_EQ(out.find("\x1b[8;30;120t"), std::string::npos);  // already big enough
    // Grid positions count from 0 and terminal positions from 1, so column 2, row 1 becomes "2;3".
    // Attribute 0x0F becomes bright white (97) on black (40).
    const std::size_t drawn = out.find("\x1b[2;3H\x1b[0;97;40mready?");
    ASSERT_NE(drawn, std::string::npos);
    EXPECT_NE(out.find("\x1b[?25l"), std::string::npos);
    EXPECT_EQ(count_of(out, kGiveBack), 1u);
    EXPECT_GT(out.find(kGiveBack), drawn);
    EXPECT_NE(out.find("\x1b[?25h", drawn), std::string::npos);
}

TEST(ConsoleTerminal, SmallTerminalIsAskedToGrow) {
    const PtyRun run = run_on_pty(
        80, 24,
        [] {
            if (console_open(kTitle) != 0) return 10;
            console_write("ready", 5);
            // Returning instead would lead to the _exit in run_on_pty, which runs no exit
            // handlers.
            std::exit(0);  // a normal exit gives the terminal back too
        },
        nullptr);
    EXPECT_EQ(exit_code(run), 0);
    // The request names rows before columns: 30 by 120, as 80 by 24 is too small for the grid.
    EXPECT_NE(run.output.find("\x1b[8;30;120t"), std::string::npos);
    EXPECT_EQ(count_of(run.output, kGiveBack), 1u);
}

TEST(ConsoleTerminal, WithoutATerminalThereIsNoConsole) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only the input is replaced, so the refusal must come from an input that is not a
        // terminal.
        const int null_input = ::open("/dev/null", O_RDONLY);
        ::dup2(null_input, STDIN_FILENO);
        ::_exit(console_open(kTitle) == kErrorInvalidHandle ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ConsoleTerminal, KeysFromAPipeEndWithAFailedRead) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // Both sides must close their spare copies of the pipe ends. If the child kept the write end
    // open, its last read would wait forever instead of seeing the end of input.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(10);
        ::dup2(pipe_ends[0], STDIN_FILENO);
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        ConsoleInputEvent event;
        // The four bytes sent are "2" and a down arrow: first a key, then an event that is not a
        // key press, then the end of the pipe, which must give -1. The exit code names the step
        // that went wrong.
        if (console_read_input(&event) != 0 || event.character != '2') ::_exit(1);
        if (console_read_input(&event) != 0 || event.key_down) ::_exit(2);
        ::_exit(console_read_input(&event) == -1 ? 0 : 3);
    }
    ::close(pipe_ends[0]);
    (void)!::write(pipe_ends[1], "2\x1b[B", 4);
    ::close(pipe_ends[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Writes the event's number to standard output, which is the terminal here, so the parent can find
// it in the collected output.
void report_event(ControlEvent event) {
    const std::string text = "handler:" + std::to_string(static_cast<int>(event)) + ";";
    console_print_stdout(text.c_str());
}

int wait_for_keys_under_control_handler() {
    // Set before "ready" is shown, because the parent sends its signal as soon as it sees that
    // word.
    set_control_handler(report_event);
    if (console_open(kTitle) != 0) return 10;
    console_write("ready", 5);
    ConsoleInputEvent event;
    while (console_read_input(&event) == 0) {
    }
    // Reached only if reading fails while the process lives on; none of the callers accepts 20.
    return 20;
}

TEST(ConsoleTerminal, ControlEventsEndTheProcessWithTheTerminalGivenBack) {
    struct Row {
        const char* name;
        PtyAction act;
        int exit_code;        // -1: ended by the signal below
        int signal_number;
        const char* handler_saw;
    };
    // The first two rows send a signal directly and expect exit code 1. The other two write the
    // control byte as a keyboard would, the terminal turns it into a signal, and the process must
    // end by that same signal so its parent can tell.
    const Row rows[] = {
        {"terminal closed", [](int, pid_t pid, std::string&) { ::kill(pid, SIGHUP); }, 1, 0, "handler:2;"},
        {"shutdown", [](int, pid_t pid, std::string&) { ::kill(pid, SIGTERM); }, 1, 0, "handler:6;"},
        {"ctrl+c", [](int master, pid_t, std::string&) { (void)!::write(master, "\x03", 1); }, -1, SIGINT,
         "handler:0;"},
        {"ctrl+\\", [](int master, pid_t, std::string&) { (void)!::write(master, "\x1c", 1); }, -1, SIGQUIT,
         "handler:1;"},
    };
    for (const Row& row : rows) {
        const PtyRun run = run_on_pty(120, 30, wait_for_keys_under_control_handler, row.act);
        if (row.exit_code >= 0) {
            EXPECT_EQ(exit_code(run), row.exit_code) << row.name;
        } else {
            EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == row.signal_number) << row.name;
        }
        if (row.handler_saw != nullptr) {
            EXPECT_NE(run.output.find(row.handler_saw), std::string::npos) << row.name;
        } else {
            EXPECT_EQ(run.output.find("handler:"), std::string::npos) << row.name;
        }
        EXPECT_EQ(count_of(run.output, kGiveBack), 1u) << row.name;
    }
}

TEST(ConsoleTerminal, ResizeRedrawsTheWholeScreenFromTheGrid) {
    const PtyRun run = run_on_pty(120, 30, wait_for_keys_under_control_handler,
                                  [](int master, pid_t, std::string& output) {
                                      winsize size{};
                                      size.ws_col = 132;
                                      size.ws_row = 40;
                                      ::ioctl(master, TIOCSWINSZ, &size);
                                      // Setting the size on the master signals the child. The
                                      // first clear comes from opening the console, so a second
                                      // one means the redraw has begun; Ctrl+C waits for it, for
                                      // up to 40 polls of 50 ms.
                                      for (int tries = 0; tries < 40 && count_of(output, "\x1b[2J") < 2; ++tries) {
                                          pollfd descriptor{master, POLLIN, 0};
                                          if (::poll(&descriptor, 1, 50) <= 0) continue;
                                          char bytes[4096];
                                          const ssize_t got = ::read(master, bytes, sizeof bytes);
                                          if (got > 0) output.append(bytes, static_cast<std::size_t>(got));
                                      }
                                      (void)!::write(master, "\x03", 1);
                                  });
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGINT);
    ASSERT_EQ(count_of(run.output, "\x1b[2J"), 2u);
    // The child wrote the word only once, so finding it after the last clear shows that it was
    // drawn again from the stored cells.
    EXPECT_NE(run.output.find("ready", run.output.rfind("\x1b[2J")), std::string::npos);
}

// The painter's output, once the console is open: the standard output is
// turned into a pipe the child reads itself, or leaves unread.
struct PaintedPipe {
    int read_end = -1;
    std::string bytes;

    // Reads what has arrived until `text` shows, for up to two seconds.
    bool read_until(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Bytes from earlier calls are kept and searched first, so texts may be asked for in a
        // different order from the one they arrived in.
        while (bytes.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd descriptor{read_end, POLLIN, 0};
            if (::poll(&descriptor, 1, 20) <= 0) continue;
            char block[65536];
            const ssize_t got = ::read(read_end, block, sizeof block);
            if (got > 0) bytes.append(block, static_cast<std::size_t>(got));
        }
        return bytes.find(text) != std::string::npos;
    }
};

// With `full`, the pipe is filled first, as a terminal that has stopped
// taking bytes is.
PaintedPipe paint_into_pipe(bool full) {
    int ends[2];
    if (::pipe(ends) != 0) ::_exit(30);
    // Non-blocking mode lets the filling loop end with a failed write once the pipe has no room.
    // Blocking mode is then restored, so a later write by the painter waits, as on a stalled
    // terminal, instead of failing.
    if (full) {
        ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
        static char block[4096];
        while (::write(ends[1], block, sizeof block) > 0) {
        }
        ::fcntl(ends[1], F_SETFL, 0);
    }
    const std::lock_guard<std::mutex> sending(painter_output_lock());  // not mid-paint
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    return PaintedPipe{ends[0], {}};
}

void write_numbered(int column, int row, const char* prefix, int number) {
    char text[32];
    // Five padded digits keep the length the same for the numbers used here, so each write covers
    // the whole of the one before it.
    const int length = std::snprintf(text, sizeof text, "%s%05d", prefix, number);
    // Position and write are separate calls on shared state; the guard keeps another thread from
    // moving the position between them.
    ConsoleLockGuard guard;
    console_set_position(static_cast<std::int16_t>(column), static_cast<std::int16_t>(row));
    console_write(text, static_cast<std::size_t>(length));
}

TEST(ConsolePainter, WritesGoOnWhileTheTerminalTakesNothingAndTheLastStateArrivesAfter) {
    const PtyRun run = run_on_pty(
        120, 30,
        [] {
            if (console_open(kTitle) != 0) return 10;
            PaintedPipe pipe = paint_into_pipe(true);
            std::atomic<bool> done{false};
            const auto start = std::chrono::steady_clock::now();
            std::thread transfers([&] {
                // The numbers rotate over rows 5, 6 and 7, so the final state is 19998, 19999 and
                // 19997 in that order. All three are looked for at the end, one for each row.
                for (int i = 0; i < 20000; ++i) write_numbered(2, 5 + i % 3, "file ", i);
                done = true;
            });
            // Bounded: a writer held by the terminal never finishes.
            while (!done && std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // A writer that is still stuck could not be joined, so the child leaves at once
            // without waiting for it.
            if (!done) ::_exit(11);
            transfers.join();
            // Reading also empties the pipe, which is what lets the held painter go on and send
            // the latest cells.
            return pipe.read_until("file 19999") && pipe.read_until("file 19998") && pipe.read_until("file 19997")
                       ? 0
                       : 12;
        },
        nullptr);
    EXPECT_EQ(exit_code(run), 0);
}

// The cells are painted from the grid as it is at each paint: thousands of
// changes cost as many paints as periods went by while they were made.
TEST(ConsolePainter, ManyChangesOfOneCellArePaintedAtThePace) {
    const PtyRun run = run_on_pty(
        120, 30,
        [] {
            if (console_open(kTitle) != 0) return 10;
            PaintedPipe pipe = paint_into_pipe(false);
            // Drains the pipe during the writes so that the painter is not held up. The collected
            // bytes belong to this thread until the join below.
            std::thread reader([&] { pipe.read_until("n09999"); });
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < 10000; ++i) write_numbered(2, 5, "n", i);
            const auto elapsed = std::chrono::steady_clock::now() - start;
            reader.join();
            if (pipe.bytes.find("n09999") == std::string::npos) return 11;
            // Column 2, row 5 in terminal terms. Each paint of the cell has to move there first,
            // so counting the move counts the paints.
            const std::size_t paints = count_of(pipe.bytes, "\x1b[6;3H");
            const auto periods = static_cast<std::size_t>(elapsed / kPaintPeriod);
            // Standard error was not redirected to the terminal or the pipe, so these figures do
            // not add to the bytes being measured.
            std::fprintf(stderr, "paints: %zu in %zu periods, %zu bytes\n", paints, periods, pipe.bytes.size());
            // If the writes took 10 periods, up to 13 paints and 1300 bytes pass. The extra 3
            // leave room for the rounding down of the periods and for paints outside the timed
            // loop.
            if (paints > periods + 3) return 12;
            return pipe.bytes.size() <= (periods + 3) * 100 ? 0 : 13;
        },
        nullptr);
    EXPECT_EQ(exit_code(run), 0);
}

TEST(ConsolePainter, RestorePaintsWhatIsPendingBeforeGivingTheTerminalBack) {
    const PtyRun run = run_on_pty(
        120, 30,
        [] {
            if (console_open(kTitle) != 0) return 10;
            for (int i = 0; i < 1000; ++i) write_numbered(2, 5, "last ", i);
            // Called right after the last write with no pause, so the final number may not have
            // been painted yet. It has to appear in the output, and before the sequence that
            // leaves the screen.
            console_restore();
            return 0;
        },
        nullptr);
    EXPECT_EQ(exit_code(run), 0);
    const std::size_t last = run.output.find("last 00999");
    ASSERT_NE(last, std::string::npos);
    EXPECT_GT(run.output.find(kGiveBack), last);
}

}  // namespace
}  // namespace bw
