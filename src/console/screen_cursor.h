#pragma once
#include <cstdint>

namespace bw {

struct ConsolePosition {
    std::int16_t column = 0;
    std::int16_t row = 0;
};

// Where a service writes: current is where its next line goes, home the
// top-left cell of the activity area shared by both services.
struct ScreenCursor {
    ConsolePosition current;
    ConsolePosition home;
};

}  // namespace bw
