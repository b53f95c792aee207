#pragma once
// A fresh folder in the system's temporary folder for one test, removed with
// everything in it when the test ends (its permissions given back first, for
// tests that take them).

#include <filesystem>
#include <string>
#include <system_error>

#include "support/test_os.h"

namespace bw::test {

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& tag) : path_(make_temporary_folder(tag)) {}
    ~ScratchFolder() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Empty when the folder could not be made.
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace bw::test
