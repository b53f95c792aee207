// The resumable upload readers over any bytes, the same bytes given to each:
// known answers only; an Item that keeps its answer with spaces around it
// and a parameter behind it; the table's fields as the item readers see the
// stored value; names that are zero-terminated UTF-8 without a zero byte
// inside and read back the same once written as filename*; upload addresses
// that are written back as the very text they came from.

#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "http/content_disposition.h"
#include "http/field_syntax.h"
#include "http/structured_item.h"
#include "http/upload_fields.h"
#include "http/upload_resource.h"
#include "http/utf8_text.h"

using bw::fuzz::check;

namespace {

void check_items(std::string_view text) {
    // The text "5" becomes " 5;k=?1" with a tab behind it. Trimming first keeps the text's own
    // outer whitespace from landing between the item and the semicolon.
    const std::string extended = " " + std::string(bw::trim_whitespace(text)) + ";k=?1\t";
    std::int64_t number = 0;
    bool flag = false;
    const bool integer = bw::read_integer_item(text, number) == 0;
    const bool boolean = bw::read_boolean_item(text, flag) == 0;
    check(!(integer && boolean), "one kind of item");
    if (integer) {
        check(number >= -999999999999999 && number <= 999999999999999, "at most 15 digits");
        std::int64_t again = 0;
        check(bw::read_integer_item(extended, again) == 0 && again == number, "integer with a parameter");
    }
    if (boolean) {
        // Starting from the opposite value catches a reader that reports success without storing
        // anything.
        bool again = !flag;
        check(bw::read_boolean_item(extended, again) == 0 && again == flag, "boolean with a parameter");
    }
}

// No terminator is written: the row must be zeroed beforehand, and the last byte of each array is
// left alone so that a long value is cut and still ends in zero.
void set_field(bw::HeaderField& field, std::string_view name, std::string_view value) {
    name.copy(field.name.data(), field.name.size() - 1);
    value.copy(field.value.data(), field.value.size() - 1);
}

void check_table(std::string_view text) {
    static bw::HeaderTable headers;
    headers = {};
    set_field(headers[0], "Upload-Offset", text);
    set_field(headers[1], "Upload-Complete", text);
    set_field(headers[2], "Upload-Length", text);
    // The item readers get the value as the table holds it, cut to the field's size and at its
    // first zero byte. The raw text could be longer and give another answer.
    const std::string_view stored(headers[0].value.data());
    bw::UploadFields fields;
    check(bw::read_upload_fields(headers, fields) == 0, "one line each is read");
    std::int64_t number = 0;
    // A negative integer is a valid item but no size: "-5" is read, yet offset and length must
    // both stay unset.
    const bool size = bw::read_integer_item(stored, number) == 0 && number >= 0;
    check(fields.has_offset == size && fields.has_length == size, "sizes as the item reader sees them");
    check(!size || (fields.offset == static_cast<std::uint64_t>(number) && fields.length == fields.offset),
          "the size read");
    bool flag = false;
    check(fields.has_complete == (bw::read_boolean_item(stored, flag) == 0), "completeness as the item reader");

    // The name differs from row 2 only in case, so it counts as the same field, and the repeat is
    // refused although both values are equal. The fields still hold the first reading, which the
    // refusal has to wipe.
    set_field(headers[3], "upload-length", text);
    check(bw::read_upload_fields(headers, fields) == bw::kUploadFieldRepeated, "a second line refuses");
    check(!fields.has_offset && !fields.has_length && !fields.has_complete, "nothing read from a refusal");
}

void check_content_type(std::string_view text) {
    if (!bw::is_partial_upload_type(text)) return;
    // 26 is the length of "application/partial-upload"; whatever follows it in the text is left
    // out of the compare.
    const std::string_view type = bw::trim_whitespace(text).substr(0, 26);
    check(bw::equal_ignoring_case(type, "application/partial-upload"), "the type named");
    // Unlike the items above, a media type may have a space before the semicolon, and the value
    // here is a quoted string.
    check(bw::is_partial_upload_type(std::string(text) + " ; a=\"b\""), "a parameter more");
}

void check_disposition(std::string_view text) {
    static bw::DispositionName name;
    // The filler makes any byte the reader leaves untouched visible: everything from the end of
    // the name to the end of the array must be zero, and after a refusal that is the whole array.
    name.fill('x');
    const int code = bw::read_disposition_name(text, name);
    check(code == 0 || code == bw::kDispositionNoName || code == bw::kDispositionMalformed, "known code");
    const std::size_t length = std::strlen(name.data());
    for (std::size_t i = length; i < name.size(); ++i) check(name[i] == '\0', "zero behind the name");
    if (code != 0) {
        check(length == 0, "no name after a refusal");
        return;
    }
    check(length > 0 && length < name.size(), "a name that fits");
    check(bw::is_utf8(std::string_view(name.data(), length)), "a UTF-8 name");

    // Every byte is percent-encoded, plain letters included, so "a" is written as %61 and no quote
    // or semicolon in the name can act as syntax.
    std::string encoded = "inline; filename*=utf-8''";
    for (std::size_t i = 0; i < length; ++i) {
        constexpr const char* kHex = "0123456789ABCDEF";
        const auto byte = static_cast<unsigned char>(name[i]);
        encoded += '%';
        encoded += kHex[byte >> 4];
        encoded += kHex[byte & 0x0f];
    }
    static bw::DispositionName again;
    // The whole arrays are compared, so the bytes behind the name must match too, even though this
    // static one still holds the name of an earlier input.
    check(bw::read_disposition_name(encoded, again) == 0 && again == name, "the name read back");
}

void check_upload_target(std::string_view text) {
    bw::UploadResourceId id{};
    bw::UploadResourceTarget target;
    if (bw::parse_upload_resource_target(text, id) == 0) {
        bw::format_upload_resource_target(id, target);
        // Only one spelling per id can pass, because a second text parsed to the same id would
        // differ from the one written back.
        check(text == target.data(), "the address written back");
    }
    if (text.size() < id.size()) return;
    // The other direction starts from raw input bytes as the id, so ids are tried that the input
    // never spelled out as an address. Shorter inputs have returned above, which keeps the copy
    // within the text.
    std::memcpy(id.data(), text.data(), id.size());
    bw::format_upload_resource_target(id, target);
    bw::UploadResourceId again{};
    check(bw::parse_upload_resource_target(target.data(), again) == 0 && again == id, "any id read back");
}

}  // namespace

// The checks share nothing but the text, and their static buffers are local to each function, so
// one check's result does not depend on another having run first.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = bw::fuzz::as_text(data, size);
    check_items(text);
    check_table(text);
    check_content_type(text);
    check_disposition(text);
    check_upload_target(text);
    return 0;
}
