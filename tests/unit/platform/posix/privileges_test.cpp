#include "platform/privileges.h"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/errors.h"
#include "platform/fs.h"

namespace bw {
namespace {

// Each case runs in a child of its own: a drop that works is for good.
class DropTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "giving up root needs root";
        for (const char* name : {"SUDO_UID", "SUDO_GID", "PKEXEC_UID", "DOAS_USER"}) unsetenv(name);
    }
};

// The child's exit code: 0 when the process ended up as uid and gid with the
// home of that account as its profile, else the step that differed.
[[noreturn]] void drop_and_report(uid_t uid, gid_t gid) {
    if (drop_to_invoking_user() != 0) _exit(1);
    if (getuid() != uid || geteuid() != uid || getgid() != gid || getegid() != gid) _exit(2);
    if (uid != 0 && setuid(0) == 0) _exit(3);
    char profile[4096] = {};
    const struct passwd* entry = getpwuid(uid);
    if (entry == nullptr || profile_directory(profile, sizeof profile) != 0 || std::string(profile) != entry->pw_dir) {
        _exit(4);
    }
    _exit(0);
}

TEST_F(DropTest, BecomesTheUserEachHelperNames) {
    const struct passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const std::string uid = std::to_string(nobody->pw_uid);
    const std::string gid = std::to_string(nobody->pw_gid);
    // root's $HOME is not the profile once root is given up.
    setenv("HOME", "/root", 1);
    EXPECT_EXIT(
        {
            setenv("SUDO_UID", uid.c_str(), 1);
            setenv("SUDO_GID", gid.c_str(), 1);
            drop_and_report(nobody->pw_uid, nobody->pw_gid);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            setenv("PKEXEC_UID", uid.c_str(), 1);
            drop_and_report(nobody->pw_uid, nobody->pw_gid);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            setenv("DOAS_USER", "nobody", 1);
            drop_and_report(nobody->pw_uid, nobody->pw_gid);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(DropTest, RootOnItsOwnStaysRoot) {
    EXPECT_EXIT(drop_and_report(0, 0), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            setenv("SUDO_UID", "0", 1);
            setenv("SUDO_GID", "0", 1);
            drop_and_report(0, 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A helper's variable that names no user, or not as a number, is a failure,
// and the process is still root: the caller must not serve.
TEST_F(DropTest, AUserThatCannotBeFoundIsAFailure) {
    struct Row {
        const char* variable;
        const char* value;
        int error;
    } rows[] = {
        {"SUDO_UID", "4000000000", kErrorNotFound},
        {"SUDO_UID", "12x", kErrorInvalidParameter},
        {"SUDO_UID", "-1", kErrorInvalidParameter},
        {"PKEXEC_UID", "4000000000", kErrorNotFound},
        {"DOAS_USER", "no-such-user-here", kErrorNotFound},
    };
    for (const Row& row : rows) {
        EXPECT_EXIT(
            {
                setenv(row.variable, row.value, 1);
                const int error = drop_to_invoking_user();
                _exit(error == row.error && getuid() == 0 && geteuid() == 0 ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << row.variable << "=" << row.value;
    }
}

TEST(PortRightHint, NoneForRootOrAnotherError) {
    char hint[512] = "old";
    port_right_hint(kSocketAddressInUse, hint, sizeof hint);
    EXPECT_STREQ(hint, "");
    if (geteuid() == 0) {
        std::strcpy(hint, "old");
        port_right_hint(kErrorAccessDenied, hint, sizeof hint);
        EXPECT_STREQ(hint, "");
    }
}

}  // namespace
}  // namespace bw
