#pragma once
// A fresh folder in the system's temporary folder for one test, removed with
// everything in it when the test ends (its permissions given back first, for
// tests that take them).

#include <cstdlib>
#include <filesystem>
#include <optional>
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

// A scratch folder that the child of a death test shares with its parent.
// Where the child is a new run of the test program that repeats the test up
// to the statement that ends it (Windows), it finds the parent's folder in the
// environment instead of making one of its own.
class SharedScratchFolder {
public:
    explicit SharedScratchFolder(const std::string& tag) {
        if (const char* parents = std::getenv(kVariable)) {
            path_ = parents;
            return;
        }
        own_.emplace(tag);
        path_ = own_->path();
        if (!path_.empty()) set_environment(kVariable, path_);
    }
    ~SharedScratchFolder() {
        if (own_) unset_environment(kVariable);
    }
    SharedScratchFolder(const SharedScratchFolder&) = delete;
    SharedScratchFolder& operator=(const SharedScratchFolder&) = delete;

    // Empty when the folder could not be made.
    const std::string& path() const { return path_; }

private:
    static constexpr char kVariable[] = "BW_TEST_SHARED_FOLDER";
    std::optional<ScratchFolder> own_;
    std::string path_;
};

}  // namespace bw::test
