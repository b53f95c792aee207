#pragma once
// The Content-Disposition value a download goes out with: the name as
// UTF-8 in filename* (percent-encoded as RFC 8187 writes it), behind a plain
// filename= for clients that read no other, in which every byte outside
// printable ASCII, a quote and a backslash read "_".
//   attachment; filename="_ rates.txt"; filename*=UTF-8''%E2%82%AC%20rates.txt

#include <string>
#include <string_view>

namespace bw {

void format_attachment_disposition(std::string_view name, std::string& value);

}  // namespace bw
