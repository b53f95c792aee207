/*
 * Checks how a relative folder path sent with an upload is split into components, and which paths
 * are refused with which PathFault. Tables of sent paths go through read_folder_path, which
 * returns 0 and fills the path, or returns -1, names the fault and leaves no components. Names
 * whose validity depends on the platform are measured against file_name_is_plain instead of a
 * fixed answer.
 */
#include "upload/folder_path.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fs.h"

namespace bw {
namespace {

TEST(ReadFolderPath, AcceptsPathsThatOnlyGoDown) {
    // The row from a to q has 17 components, exactly the maximum; the refusal table adds r for an
    // eighteenth. String literals are broken after some escapes because a following hex digit,
    // such as the c of "cembre", would be read as part of the escape.
    struct Row {
        std::string sent;
        std::size_t count;
        std::string last;
    } rows[] = {
        {"Photos/a.jpg", 2, "a.jpg"},
        {"Photos/2026/d\xc3\xa9" "cembre/\xe5\x86\x99\xe7\x9c\x9f.jpg", 4, "\xe5\x86\x99\xe7\x9c\x9f.jpg"},
        {"a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q", kFolderPathComponentsMax, "q"},
        {"My.Album/100% done.txt", 2, "100% done.txt"},
        // Dots inside a name are no way up (a name ending in a dot is one
        // Windows refuses, so none here).
        {"a..b/...x", 2, "...x"},
    };
    for (const Row& row : rows) {
        FolderPath path;
        // Starts as a fault so that the check for kNone below proves a successful read resets it.
        PathFault fault = PathFault::kTooLong;
        ASSERT_EQ(read_folder_path(row.sent, path, fault), 0) << row.sent;
        EXPECT_EQ(fault, PathFault::kNone);
        EXPECT_EQ(path.count, row.count) << row.sent;
        EXPECT_EQ(path_component(path, path.count - 1), row.last);
        EXPECT_EQ(path_component(path, 0), row.sent.substr(0, row.sent.find('/')));
        EXPECT_STREQ(path.text.data(), row.sent.c_str());
    }
}

TEST(ReadFolderPath, RefusesEveryWayOutOfTheTopFolderWithItsReason) {
    // The kNone row is an accepted path among the refusals: a dot in a folder's name does not make
    // it a file. The kTooLong row exceeds the byte limit by the 7 bytes of "Photos/", and "a.jpg"
    // is refused for having no folder above it.
    struct Row {
        std::string sent;
        PathFault fault;
    } rows[] = {
        {"/etc/passwd", PathFault::kAbsolute},
        {"\\Windows/x", PathFault::kAbsolute},
        {"C:/Windows/x", PathFault::kAbsolute},
        {"c:/x", PathFault::kAbsolute},
        {"Photos/../../etc/passwd", PathFault::kDotComponent},
        {"Photos/..", PathFault::kDotComponent},
        {"../x", PathFault::kDotComponent},
        {"Photos/./a.jpg", PathFault::kDotComponent},
        {"Photos//a.jpg", PathFault::kEmptyComponent},
        {"Photos/", PathFault::kEmptyComponent},
        {"", PathFault::kEmptyComponent},
        {"Photos/a\\b.jpg", PathFault::kBackslash},
        {"Photos/..%2Fetc/x", PathFault::kEncodedSeparator},
        {"Photos/a%2fb", PathFault::kEncodedSeparator},
        {"Photos/a%5Cb", PathFault::kEncodedSeparator},
        {"Photos/tab\there", PathFault::kControl},
        {"Photos/esc\x1b[2J", PathFault::kControl},
        {"Photos/invoice\xe2\x80\xae" "fdp.exe", PathFault::kDirection},
        {"Photos/a.jpg/b", PathFault::kNone},  // a folder named a.jpg is a folder
        {"a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r", PathFault::kTooDeep},
        {"Photos/" + std::string(kFolderPathBytesMax, 'n'), PathFault::kTooLong},
        {"a.jpg", PathFault::kNoFolder},
    };
    for (const Row& row : rows) {
        FolderPath path;
        PathFault fault = PathFault::kNone;
        const int read = read_folder_path(row.sent, path, fault);
        EXPECT_EQ(fault, row.fault) << row.sent;
        EXPECT_EQ(read, row.fault == PathFault::kNone ? 0 : -1) << row.sent;
        if (read != 0) {
            // A refused path must not leave components behind that a caller could go on to use.
            EXPECT_EQ(path.count, 0u);
            EXPECT_STRNE(path_fault_text(fault), "");
        }
    }
}

// Names one file system stores as such and another does not (Windows: a
// device, a stream, a trailing dot) follow the platform's verdict.
TEST(ReadFolderPath, RefusesWhatTheFileSystemWouldStoreOtherwise) {
    for (const std::string name : {"CON", "a:b.jpg", "trailing."}) {
        FolderPath path;
        PathFault fault = PathFault::kNone;
        // The name stands in the middle of the path, so folders have to pass the platform's rule
        // as well as the final file name.
        const int read = read_folder_path("Photos/" + name + "/a.jpg", path, fault);
        EXPECT_EQ(read, file_name_is_plain(name) ? 0 : -1) << name;
        EXPECT_EQ(fault, file_name_is_plain(name) ? PathFault::kNone : PathFault::kNotPlain) << name;
    }
}

}  // namespace
}  // namespace bw
