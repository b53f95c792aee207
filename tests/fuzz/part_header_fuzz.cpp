// The part header parser over any body start: a block only within the limit
// and the bytes given, a stored name that stays a plain directory entry, the
// same answer from the block alone as from the block with bytes behind it, and
// the same block from the reader that leaves the name as sent (a folder's
// path), whose last part is the stored name.

#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "upload/part_header.h"

using bw::fuzz::check;

namespace {

bool plain_entry(const bw::FileName& name) {
    const char* end = static_cast<const char*>(std::memchr(name.data(), '\0', name.size()));
    if (end == nullptr || end == name.data()) return false;
    const std::string_view text(name.data(), static_cast<std::size_t>(end - name.data()));
    if (text == "." || text == "..") return false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '/' || c == '\\') return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    bw::FileName name{};
    const long length = bw::parse_part_header(bytes, size, name);
    check(length >= -1, "known answer");
    std::string_view sent;
    const long sent_length = bw::parse_part_header_sent(bytes, size, sent);
    check(length < 0 || sent_length == length, "the name left as sent, the same block");
    if (length > 0) {
        check(sent.substr(sent.rfind('/') + 1) == std::string_view(name.data()), "the stored name is the last part");
    }
    if (length == 0) {
        check(size < bw::kMaxPartHeaderLength, "waits only while the block may still end in the limit");
        return 0;
    }
    if (length < 0) return 0;

    const auto block = static_cast<std::size_t>(length);
    check(block <= size && block <= bw::kMaxPartHeaderLength, "block within the bytes and the limit");
    check(std::string_view(bytes + block - 4, 4) == "\r\n\r\n", "the block ends with a blank line");
    check(plain_entry(name), "the name is a plain entry");

    // The block alone, in memory of its own size, gives the same block and name.
    std::vector<char> alone(bytes, bytes + block);
    bw::FileName again{};
    check(bw::parse_part_header(alone.data(), alone.size(), again) == length, "the block alone, same length");
    check(again == name, "the block alone, same name");
    return 0;
}
