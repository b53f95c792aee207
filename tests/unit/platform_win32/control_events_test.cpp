// The console's control events through the routine the console calls. Wine
// sends no close, logoff or shutdown event (closing its terminal just ends the
// process), so the tests hand them to the routine themselves, in the child
// process of a death test, with the handler the program installs: the stop
// path, which removes an unfinished upload's temporary file.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/win32/control_routine.h"
#include "scratch_folder.h"
#include "service/shutdown_state.h"
#include "service/stop_paths.h"

namespace bw {
namespace {

// Where the handler notes the event it was given, for the parent to read.
std::string g_event_note;

// As the program's own handler: every control event takes the stop path.
void stop_on_control_event(ControlEvent event) {
    std::ofstream(g_event_note) << static_cast<int>(event);
    stop_everything(1);
}

class ControlEvents : public ::testing::TestWithParam<DWORD> {
protected:
    test::SharedScratchFolder scratch_{"control"};
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        temporary_ = scratch_.path() + "/photo.jpg.tmp";
        g_event_note = scratch_.path() + "/event";
    }
    // An upload half written, as the plain service records it.
    void record_unfinished_upload() const {
        int error = 0;
        const FileHandle file = file_create_new(temporary_.c_str(), &error);
        file_write(file, "half", 4);
        set_upload_file(kServicePlain, file, temporary_.c_str());
    }
    std::string temporary_;
};

TEST_P(ControlEvents, EndTheProcessWithOneAfterTheStopPath) {
    EXPECT_EXIT(
        {
            set_control_handler(stop_on_control_event);
            record_unfinished_upload();
            console_control_routine(GetParam());
        },
        ::testing::ExitedWithCode(1), "");
    std::ifstream note(g_event_note);
    int event = -1;
    note >> event;
    EXPECT_EQ(event, static_cast<int>(GetParam())) << "the handler was given another event";
    EXPECT_FALSE(std::filesystem::exists(temporary_)) << "the temporary file stayed behind";
}

INSTANTIATE_TEST_SUITE_P(CloseLogoffShutdown, ControlEvents,
                         ::testing::Values(CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT));

TEST(ControlEvent, AHandlerThatReturnsStillEndsTheProcessWithOne) {
    EXPECT_EXIT(
        {
            set_control_handler([](ControlEvent) {});
            console_control_routine(CTRL_CLOSE_EVENT);
        },
        ::testing::ExitedWithCode(1), "");
}

// The system's default action for Ctrl+C ends the process: Windows with
// STATUS_CONTROL_C_EXIT, Wine with 0. Neither is the program's own ending.
bool ended_by_the_default_action(int status) {
    return status == static_cast<int>(STATUS_CONTROL_C_EXIT) || status == 0;
}

// Ctrl+C is left to the system. It goes to every process on the console, so
// the test's own process ignores it meanwhile, while the child takes it back.
TEST(ControlEvent, CtrlCKeepsTheSystemsDefaultAction) {
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) GTEST_SKIP() << "no console to send Ctrl+C on";
    SetConsoleCtrlHandler(nullptr, TRUE);
    EXPECT_EXIT(
        {
            SetConsoleCtrlHandler(nullptr, FALSE);
            set_control_handler([](ControlEvent) { process_exit(1); });
            GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
            Sleep(10000);
            process_exit(2);
        },
        ended_by_the_default_action, "");
    // The event may still be on its way to this process.
    Sleep(500);
    SetConsoleCtrlHandler(nullptr, FALSE);
}

// Wine cannot send Ctrl+Break; the routine leaves it to the system as well.
TEST(ControlEvent, CtrlCAndCtrlBreakAreLeftToTheSystem) {
    static bool handled = false;
    set_control_handler([](ControlEvent) { handled = true; });
    EXPECT_FALSE(console_control_routine(CTRL_C_EVENT));
    EXPECT_FALSE(console_control_routine(CTRL_BREAK_EVENT));
    EXPECT_FALSE(handled);
}

}  // namespace
}  // namespace bw
