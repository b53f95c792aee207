/*
 * Reads a Range value into inclusive offsets that lie within the file, and formats the matching
 * Content-Range texts. The result code decides whether range means anything: it is filled only for
 * kRangePart and stays zero otherwise.
 */
#include "http/byte_range.h"

#include <cstdio>

#include "http/field_syntax.h"

namespace bw {
namespace {

// Plain decimal digits that fit 64 bits; false for none or an overflow.
bool read_number(std::string_view digits, std::uint64_t& number) {
    if (digits.empty()) return false;
    number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap unnoticed: after
        // 1844674407370955161 a digit 5 still fits and a 6 is refused.
        if (number > (UINT64_MAX - digit) / 10) return false;
        number = number * 10 + digit;
    }
    return true;
}

}  // namespace

int read_byte_range(std::string_view value, std::uint64_t size, ByteRange& range) {
    range = ByteRange{};
    const std::string_view text = trim_whitespace(value);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || !equal_ignoring_case(trim_whitespace(text.substr(0, equals)), "bytes")) {
        return kRangeWhole;
    }
    const std::string_view bounds = trim_whitespace(text.substr(equals + 1));
    if (bounds.find(',') != std::string_view::npos) return kRangeWhole;  // several ranges: the whole file
    const std::size_t dash = bounds.find('-');
    if (dash == std::string_view::npos) return kRangeWhole;
    const std::string_view first_text = trim_whitespace(bounds.substr(0, dash));
    const std::string_view last_text = trim_whitespace(bounds.substr(dash + 1));
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    if (first_text.empty()) {
        // The last n bytes.
        if (!read_number(last_text, last)) return kRangeWhole;
        if (last == 0 || size == 0) return kRangeUnsatisfiable;
        // For a size of 1000, "-200" gives 800-999, and "-5000" gives the whole file as 0-999. An
        // empty file has already returned, so size - 1 cannot wrap.
        range.first = last >= size ? 0 : size - last;
        range.last = size - 1;
        return kRangePart;
    }
    if (!read_number(first_text, first)) return kRangeWhole;
    if (last_text.empty()) {
        // An open end counts as the largest number and is cut to the last byte below.
        last = UINT64_MAX;
    } else if (!read_number(last_text, last) || last < first) {
        return kRangeWhole;
    }
    // This also catches every range on an empty file, which keeps size - 1 from wrapping.
    if (first >= size) return kRangeUnsatisfiable;
    range.first = first;
    range.last = last >= size ? size - 1 : last;
    return kRangePart;
}

void format_content_range(const ByteRange& range, std::uint64_t size, ContentRangeText& text) {
    text.fill('\0');
    std::snprintf(text.data(), text.size(), "bytes %llu-%llu/%llu", static_cast<unsigned long long>(range.first),
                  static_cast<unsigned long long>(range.last), static_cast<unsigned long long>(size));
}

void format_unsatisfied_range(std::uint64_t size, ContentRangeText& text) {
    text.fill('\0');
    std::snprintf(text.data(), text.size(), "bytes */%llu", static_cast<unsigned long long>(size));
}

}  // namespace bw
