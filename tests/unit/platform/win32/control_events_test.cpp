// The console's control events through the routine the console calls, with
// a handler that does what the program's does: the keyboard's stop keys
// release everything and leave the ending to the system, every other event
// takes the stop path. Wine sends no close, logoff or shutdown event (closing
// its terminal just ends the process), nor Ctrl+Break, so the tests hand those
// to the routine themselves; each runs in the child process of a death test,
// which must leave no unfinished upload's temporary file behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/win32/control_routine.h"
#include "scratch_folder.h"
#include "app/stop_paths.h"
#include "upload/upload_registry.h"

namespace bw {
namespace {

// Where the handler notes the event it was given, for the parent to read.
std::string g_event_note;

void handle_as_the_program_does(ControlEvent event) {
    std::ofstream(g_event_note) << static_cast<int>(event);
    if (event == kControlInterrupt || event == kControlBreak) {
        release_everything();
        return;
    }
    stop_everything(1);
}

class ControlEventTest : public ::testing::Test {
protected:
    test::SharedScratchFolder scratch_{"control"};
    void SetUp() override {
        ASSERT_FALSE(scratch_.path().empty());
        temporary_ = scratch_.path() + "/photo.jpg.tmp";
        g_event_note = scratch_.path() + "/event";
    }
    // The program's handler, and an upload half written as the plain service
    // records it.
    void start_an_upload() const {
        set_control_handler(handle_as_the_program_does);
        int error = 0;
        const FileHandle file = file_create_new(temporary_.c_str(), &error);
        file_write(file, "half", 4);
        static UploadFileSlot slot;
        register_upload_file(slot);
        set_upload_file(slot, file, temporary_.c_str());
    }
    void expect_handled_without_upload(ControlEvent event) const {
        std::ifstream note(g_event_note);
        int noted = -1;
        note >> noted;
        EXPECT_EQ(noted, static_cast<int>(event)) << "the handler was not given the event";
        EXPECT_FALSE(std::filesystem::exists(temporary_)) << "the temporary file stayed behind";
    }
    std::string temporary_;
};

class ClosingEvents : public ControlEventTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(ClosingEvents, EndTheProcessWithOneAfterTheStopPath) {
    EXPECT_EXIT(
        {
            start_an_upload();
            console_control_routine(GetParam());
        },
        ::testing::ExitedWithCode(1), "");
    expect_handled_without_upload(static_cast<ControlEvent>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(CloseLogoffShutdown, ClosingEvents,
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

// A real Ctrl+C from the console. It goes to every process on the console, so
// the test's own process ignores it meanwhile, while the child takes it back.
TEST_F(ControlEventTest, CtrlCCleansUpThenKeepsTheSystemsDefaultAction) {
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) GTEST_SKIP() << "no console to send Ctrl+C on";
    SetConsoleCtrlHandler(nullptr, TRUE);
    EXPECT_EXIT(
        {
            SetConsoleCtrlHandler(nullptr, FALSE);
            start_an_upload();
            GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
            Sleep(10000);
            process_exit(2);
        },
        ended_by_the_default_action, "");
    // The event may still be on its way to this process.
    Sleep(500);
    SetConsoleCtrlHandler(nullptr, FALSE);
    expect_handled_without_upload(kControlInterrupt);
}

// Wine cannot send Ctrl+Break: the routine gets it directly, and leaves the
// ending to the system (FALSE) once the handler has cleaned up.
TEST_F(ControlEventTest, CtrlBreakCleansUpAndLeavesTheEndingToTheSystem) {
    EXPECT_EXIT(
        {
            start_an_upload();
            const BOOL handled = console_control_routine(CTRL_BREAK_EVENT);
            process_exit(handled ? 3 : 7);
        },
        ::testing::ExitedWithCode(7), "");
    expect_handled_without_upload(kControlBreak);
}

}  // namespace
}  // namespace bw
