/*
 * Keeps the last theme of a bounded number of client addresses in one table that lives as long as
 * the process. Both public calls hold the table's mutex for their whole work, so connections on
 * different threads may use them freely. Each write stamps its entry from a rising counter, and
 * reading a theme does not renew the stamp.
 */
#include "app/theme_memory.h"

#include <array>
#include <mutex>

namespace bw {

namespace {

struct RememberedTheme {
    std::uint32_t address = 0;
    std::uint64_t used = 0;  // 0: the entry is free
    Theme theme = kThemeLight;
};

struct ThemeTable {
    std::mutex mutex;
    std::uint64_t clock = 0;
    std::array<RememberedTheme, kRememberedThemesMax> entries{};
};

ThemeTable& table() {
    static ThemeTable instance;
    return instance;
}

RememberedTheme* find_entry(ThemeTable& themes, std::uint32_t address) {
    for (RememberedTheme& entry : themes.entries) {
        if (entry.used != 0 && entry.address == address) return &entry;
    }
    return nullptr;
}

}  // namespace

Theme remembered_theme(std::uint32_t address) {
    ThemeTable& themes = table();
    const std::lock_guard<std::mutex> lock(themes.mutex);
    const RememberedTheme* entry = find_entry(themes, address);
    return entry != nullptr ? entry->theme : kThemeLight;
}

void remember_theme(std::uint32_t address, Theme theme) {
    ThemeTable& themes = table();
    const std::lock_guard<std::mutex> lock(themes.mutex);
    RememberedTheme* entry = find_entry(themes, address);
    if (entry == nullptr) {
        entry = &themes.entries[0];
        // Free entries have stamp 0 and used ones at least 1, so a free entry is taken before an
        // address is dropped.
        for (RememberedTheme& candidate : themes.entries) {
            if (candidate.used < entry->used) entry = &candidate;
        }
        entry->address = address;
    }
    entry->theme = theme;
    entry->used = ++themes.clock;
}

}  // namespace bw
