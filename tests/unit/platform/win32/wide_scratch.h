#pragma once
// A fresh folder in the user's temporary folder for one test, named with
// characters outside every Windows code page, removed with everything in it
// when the test ends. utf8() is the path as the program writes it ("/"
// separators, UTF-8); wide() the same folder for the test's own Windows calls.

#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace bw::test {

class WideScratchFolder {
public:
    explicit WideScratchFolder(const wchar_t* tag) {
        wchar_t temp[MAX_PATH + 1] = {};
        const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
        if (length == 0 || length > MAX_PATH) return;
        for (unsigned attempt = 0; attempt < 100; ++attempt) {
            std::wstring candidate = std::wstring(temp) + L"bw_" + tag + L"_\u00e9\u6f22\u2603_" +
                                     std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(attempt);
            if (CreateDirectoryW(candidate.c_str(), nullptr)) {
                wide_ = candidate;
                break;
            }
        }
        if (wide_.empty()) return;
        const std::u8string text = std::filesystem::path(wide_).generic_u8string();
        utf8_.assign(text.begin(), text.end());
    }
    ~WideScratchFolder() {
        if (wide_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(wide_), ignored);
    }
    WideScratchFolder(const WideScratchFolder&) = delete;
    WideScratchFolder& operator=(const WideScratchFolder&) = delete;

    // Both empty when the folder could not be made.
    const std::string& utf8() const { return utf8_; }
    const std::wstring& wide() const { return wide_; }

private:
    std::wstring wide_;
    std::string utf8_;
};

}  // namespace bw::test
