#pragma once
#include <array>
#include <cstring>

#include "http/page_template.h"

namespace bw {

// The four texts of a finished upload that the success page shows.
struct UploadResult {
    std::array<char, 512> file_name{};
    std::array<char, 24> size_text{};
    std::array<char, 24> duration_text{};
    std::array<char, 24> speed_text{};
};

// The texts as the success page takes them.
inline SuccessTexts success_texts(const UploadResult& result) {
    const auto text = [](const auto& field) { return std::string_view(field.data(), strnlen(field.data(), field.size())); };
    return SuccessTexts{text(result.file_name), text(result.size_text), text(result.duration_text),
                        text(result.speed_text)};
}

}  // namespace bw
