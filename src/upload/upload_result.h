#pragma once
#include <array>

namespace bw {

// The four texts of a finished upload that the success page shows.
struct UploadResult {
    std::array<char, 512> file_name{};
    std::array<char, 24> size_text{};
    std::array<char, 24> duration_text{};
    std::array<char, 24> speed_text{};
};

}  // namespace bw
