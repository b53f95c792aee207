#include "platform/win32/file_names.h"

#include <algorithm>

namespace bw {
namespace {

bool has_forbidden_byte(std::string_view name) {
    constexpr std::string_view kForbidden = ":<>\"|?*/\\";
    return std::any_of(name.begin(), name.end(), [&](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f || kForbidden.find(c) != std::string_view::npos;
    });
}

bool same_letters(std::string_view text, std::string_view upper) {
    return text.size() == upper.size() && std::equal(text.begin(), text.end(), upper.begin(), [](char a, char b) {
               return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
           });
}

// Windows reads a device name up to the first dot, and spaces before the dot
// do not count: "nul", "NUL.txt" and "Nul .tar.gz" all name the null device.
bool is_device_name(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (same_letters(base, device)) return true;
    }
    // COM and LPT take one digit; the superscripts one, two and three (in
    // UTF-8) count as digits too.
    for (const std::string_view port : {"COM", "LPT"}) {
        if (base.size() < 4 || !same_letters(base.substr(0, 3), port)) continue;
        const std::string_view number = base.substr(3);
        if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
        if (number == "\xc2\xb9" || number == "\xc2\xb2" || number == "\xc2\xb3") return true;
    }
    return false;
}

}  // namespace

bool is_windows_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (has_forbidden_byte(name)) return false;
    if (name.back() == '.' || name.back() == ' ') return false;
    return !is_device_name(name);
}

}  // namespace bw
