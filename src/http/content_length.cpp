/*
 * Turns the body-framing headers into one ContentLength record and can drain a body that no
 * handler takes. read_content_length judges the first Content-Length value in three ways, so a
 * caller can choose between strict digits and the lenient number. The record's value views the
 * header table, which must outlive it.
 */
#include "http/content_length.h"

#include <algorithm>
#include <array>
#include <limits>

#include "http/field_syntax.h"

namespace bw {
namespace {

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::int64_t decimal_length(std::string_view value) {
    std::size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || (value[i] >= '\t' && value[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
        negative = value[i] == '-';
        ++i;
    }
    // Accumulate toward the sign so that the most negative value fits too.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // The limit is tested before multiplying, since signed overflow is undefined. With
    // 922337203685477580 read so far, a 7 still fits exactly, while an 8 returns kMax.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t number = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        const int digit = value[i] - '0';
        if (negative) {
            if (number < (kMin + digit) / 10) return kMin;
            number = number * 10 - digit;
        } else {
            if (number > (kMax - digit) / 10) return kMax;
            number = number * 10 + digit;
        }
    }
    return number;
}

}  // namespace

ContentLength read_content_length(const HeaderTable& headers) {
    ContentLength length;
    length.transfer_encoding = find_header(headers, "Transfer-Encoding") >= 0;
    length.fields = count_headers(headers, "Content-Length");
    const int first = find_header(headers, "Content-Length");
    // Without the field, number stays 0 just as for "Content-Length: 0"; fields tells the two
    // apart.
    if (first < 0) return length;
    length.value = std::string_view(headers[static_cast<std::size_t>(first)].value.data());
    length.digits_only = all_digits(length.value);
    length.digits_within_blanks = all_digits(trim_whitespace(length.value));
    length.number = decimal_length(length.value);
    return length;
}

int read_past_body(ClientChannel& channel, std::int64_t length) {
    // A negative length counts as 0, so nothing is read.
    auto left = static_cast<std::size_t>(std::max<std::int64_t>(length, 0));
    std::array<char, 4096> scratch{};
    while (left > 0) {
        // Asking for no more than left keeps the next request's bytes in the channel: 5000 is read
        // as at most 4096, then the rest.
        const long got = channel_receive(channel, scratch.data(), std::min(left, scratch.size()));
        if (got <= 0) return -1;
        left -= static_cast<std::size_t>(got);
    }
    return 0;
}

}  // namespace bw
