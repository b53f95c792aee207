// Marking a stored upload as a file from another computer, as browsers mark
// their downloads: the Zone.Identifier stream names the Internet zone, so
// Windows warns before running it and Office opens it read-only. Where the
// shell's attachment services run, they write the mark and hand the file to
// the virus scanner too; elsewhere the stream is written here.

#include <windows.h>
#include <shobjidl.h>

#include <string>

#include "platform/errors.h"
#include "platform/fs.h"
#include "platform/win32/error_map.h"
#include "platform/win32/wide_text.h"

namespace bw {
namespace {

// Names the program to the attachment services, which keep choices per program.
constexpr GUID kClientGuid = {0x6b1f4c2e, 0x93a7, 0x4d51, {0x8c, 0x0e, 0x5a, 0x2f, 0x71, 0xb4, 0x3d, 0x19}};

constexpr char kZoneMark[] = "[ZoneTransfer]\r\nZoneId=3\r\n";

// 0 when the services saved the file (marked and scanned), or why not.
HRESULT save_through_attachment_services(const std::wstring& path) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE);
    IAttachmentExecute* services = nullptr;
    HRESULT result = CoCreateInstance(CLSID_AttachmentServices, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IAttachmentExecute, reinterpret_cast<void**>(&services));
    if (SUCCEEDED(result)) {
        services->SetClientGuid(kClientGuid);
        result = services->SetLocalPath(path.c_str());
        // The Internet zone: a phone on the LAN is no site the user chose to trust.
        if (SUCCEEDED(result)) result = services->SetSource(L"about:internet");
        if (SUCCEEDED(result)) result = services->Save();
        services->Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return result;
}

// Whether the file system of the path keeps named streams (NTFS, ReFS); on
// one that does not (FAT, or Wine's mapping of a Unix folder) the stream's
// name would make a second file.
bool keeps_named_streams(const std::wstring& path) {
    wchar_t volume[MAX_PATH + 1] = {};
    DWORD flags = 0;
    if (!GetVolumePathNameW(path.c_str(), volume, MAX_PATH + 1) ||
        !GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) {
        return false;
    }
    return (flags & FILE_NAMED_STREAMS) != 0;
}

int write_zone_identifier(const std::wstring& path) {
    const std::wstring stream = path + L":Zone.Identifier";
    const HANDLE file =
        CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_windows_error();
    DWORD written = 0;
    const BOOL wrote = WriteFile(file, kZoneMark, sizeof kZoneMark - 1, &written, nullptr);
    const int result = wrote && written == sizeof kZoneMark - 1 ? kErrorNone : last_windows_error();
    CloseHandle(file);
    return result;
}

}  // namespace

int file_mark_from_network(const char* path) {
    std::wstring wide;
    std::wstring shell_path;
    if (!file_call_path(path, wide) || !wide_path(path, shell_path)) return kErrorInvalidName;
    if (SUCCEEDED(save_through_attachment_services(shell_path))) return kErrorNone;
    // The scanner may have removed what it found: the upload is then not stored.
    if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) return kErrorAccessDenied;
    // A file system without streams (FAT on a memory card) keeps no mark.
    if (keeps_named_streams(wide)) write_zone_identifier(wide);
    return kErrorNone;
}

}  // namespace bw
