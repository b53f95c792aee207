/*
 * Runs a list of names to refuse and a list to keep through both is_windows_plain_file_name and
 * file_name_is_plain, which must give the same answer for each.
 */
#include "platform/fs.h"
#include "platform/win32/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

TEST(WindowsFileNames, RefusesNamesWindowsWouldReadAsSomethingElse) {
    // The length 5 keeps the zero byte and the x after it; without it the string would end at
    // "nul", which is refused as a device name anyway.
    const std::string refused[] = {
        "", ".", "..", "...", "a.", "a ", "photo.jpg.",
        "a:b", "a:b.txt", "file.txt:stream", "c:", "a<b", "a>b", "a\"b", "a|b", "a?b", "a*b", "a/b", "a\\b",
        std::string("nul\0x", 5), "tab\there", "cr\r", "del\x7f",
        "CON", "con", "Con.txt", "PRN", "AUX.tar.gz", "NUL", "nul.txt", "NUL .txt", "nul  ",
        "COM0", "COM1", "com9.log", "LPT1", "lpt9.txt", "LPT0.x", "COM\xc2\xb9", "lpt\xc2\xb3.txt",
        "CONIN$", "conout$.txt",
    };
    for (const std::string& name : refused) {
        EXPECT_FALSE(is_windows_plain_file_name(name)) << "\"" << name << "\"";
        EXPECT_FALSE(file_name_is_plain(name)) << "\"" << name << "\"";
    }
}

TEST(WindowsFileNames, KeepsOrdinaryNamesThatOnlyLookClose) {
    // COM10 has one digit too many for a device, and \xc2\xb4 is an accent, not a superscript
    // digit like the refused \xc2\xb9.
    const std::string kept[] = {
        "photo.jpg", "a", ".hidden", "..x", "a.b.c", "with space & more.txt", "caf\xc3\xa9 \xe2\x82\xac.txt",
        "CONSOLE.txt", "icon.png", "NULL", "nul_x.txt", "xnul", "AUX1", "COM", "COM10", "LPT", "COMA.txt",
        "COM\xc2\xb4", "com1x.txt", " leading space", "a .txt", "50%.txt", "x=y;z,[1]{2}'#~!@$^&().bin",
    };
    for (const std::string& name : kept) {
        EXPECT_TRUE(is_windows_plain_file_name(name)) << "\"" << name << "\"";
        EXPECT_TRUE(file_name_is_plain(name)) << "\"" << name << "\"";
    }
}

}  // namespace
}  // namespace bw
