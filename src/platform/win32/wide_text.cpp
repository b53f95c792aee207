/*
 * Converts text and paths between UTF-8 and UTF-16, measuring with one call and writing with a
 * second into storage of that size. Paths bound for Windows go through wide_from_utf8, wide_path
 * and file_call_path, each building on the one before; paths coming back go through utf8_from_wide
 * before their separators are turned.
 */
#include "platform/win32/wide_text.h"

#include <windows.h>

#include <climits>
#include <cstring>

#include "platform/errors.h"

namespace bw {

bool wide_from_utf8(const char* text, std::wstring& wide) {
    wide.clear();
    const std::size_t length = std::strlen(text);
    if (length == 0) return true;
    if (length > INT_MAX) return false;
    // The explicit length keeps the terminating zero out of the count, so wide ends up with the
    // text's units alone; malformed bytes give 0.
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, static_cast<int>(length), nullptr, 0);
    if (units <= 0) return false;
    wide.resize(static_cast<std::size_t>(units));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, static_cast<int>(length), wide.data(), units);
    return true;
}

bool wide_path(const char* path, std::wstring& wide) {
    if (!wide_from_utf8(path, wide)) return false;
    for (wchar_t& unit : wide) {
        if (unit == L'/') unit = L'\\';
    }
    return true;
}

bool file_call_path(const char* path, std::wstring& wide) {
    std::wstring given;
    if (!wide_path(path, given) || given.empty()) return false;
    // Kept as given, with "." and ".." unresolved; "//?/C:/a" matches too, since wide_path has
    // already turned its slashes.
    if (given.rfind(L"\\\\?\\", 0) == 0) {
        wide = given;
        return true;
    }
    // The wide form of this call takes paths of any length.
    const DWORD needed = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return false;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(given.c_str(), needed, full.data(), nullptr);
    // On success the length leaves out the terminator that needed counts; a value of needed or
    // more means the path outgrew the buffer between the two calls.
    if (length == 0 || length >= needed) return false;
    full.resize(length);
    // Tested before the share case, which also begins with two backslashes.
    if (full.rfind(L"\\\\.\\", 0) == 0) {
        wide = full;  // a device ("\\.\NUL"), which the callers refuse as no file
    } else if (full.rfind(L"\\\\", 0) == 0) {
        // "\\srv\pub" becomes "\\?\UNC\srv\pub".
        wide = L"\\\\?\\UNC\\" + full.substr(2);
    } else {
        wide = L"\\\\?\\" + full;
    }
    return true;
}

int utf8_from_wide(const wchar_t* wide, std::size_t count, char* out, std::size_t capacity) {
    if (capacity == 0) return kErrorInsufficientBuffer;
    out[0] = '\0';
    if (count == 0) return kErrorNone;
    if (count > INT_MAX || capacity > INT_MAX) return kErrorInsufficientBuffer;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(count), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return kErrorInvalidName;
    // Equal is refused too: 5 bytes need a capacity of 6 for the zero.
    if (static_cast<std::size_t>(bytes) >= capacity) return kErrorInsufficientBuffer;
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(count), out, bytes, nullptr, nullptr);
    out[bytes] = '\0';
    return kErrorNone;
}

int utf8_path_from_wide(const wchar_t* wide, std::size_t count, char* out, std::size_t capacity) {
    const int result = utf8_from_wide(wide, count, out, capacity);
    if (result != kErrorNone) return result;
    std::size_t length = std::strlen(out);
    for (std::size_t i = 0; i < length; ++i) {
        if (out[i] == '\\') out[i] = '/';
    }
    // "C:/" keeps its separator: without it the text names the drive's
    // current directory instead of its root.
    while (length > 1 && out[length - 1] == '/' && !(length == 3 && out[1] == ':')) {
        out[--length] = '\0';
    }
    return kErrorNone;
}

}  // namespace bw
