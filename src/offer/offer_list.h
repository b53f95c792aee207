#pragma once
// The files the PC's user offers to the devices: at most 64, each under an
// id of 128 random bits that a download names (never a path). The list is
// one for the run: the console's thread adds and takes back, every
// connection's thread looks up and lists, each under the list's mutex,
// which nothing else holds while it is taken. An offer lives on the heap
// from its adding to its taking back: the list itself is 64 pointers, so a
// lookup or a listing reads a few hundred bytes, not 64 offers of 4.6 KB
// each (some 290 KiB, which stayed in the program's memory once read).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "http/entity_tag.h"

namespace bw {

inline constexpr std::size_t kOfferMax = 64;
inline constexpr std::size_t kOfferIdLength = 32;  // lowercase hex digits
using OfferId = std::array<char, kOfferIdLength + 1>;
using OfferPath = std::array<char, 4096>;
using OfferName = std::array<char, 512>;

struct Offer {
    bool used = false;
    int number = 0;      // what the console calls it, 1 and up, never given twice in a run
    OfferId id{};
    OfferPath path{};    // as the user named it
    OfferName name{};    // what the device's download is called
    FileVersion version;  // the file as it was when offered
};

struct OfferList {
    std::mutex mutex;
    std::array<std::unique_ptr<Offer>, kOfferMax> offers{};  // null: a free place
    int numbers_given = 0;
    bool any_offered = false;  // a file was offered once in this run
};

// The list of the run.
OfferList& offer_list();

inline constexpr int kOfferAdded = 0;
inline constexpr int kOfferListFull = 1;
inline constexpr int kOfferTooLong = 2;  // the path or the name passes its room

// Adds the file under id; number gets what the console calls it, first
// whether it is the first offer of the run.
int add_offer(OfferList& list, std::string_view path, std::string_view name, const FileVersion& version,
              const OfferId& id, int& number, bool& first);

// Takes the offer of that number back; false when there is none. taken
// keeps a copy of it for the console's line.
bool take_back_offer(OfferList& list, int number, Offer& taken);

// Copies the offer named by id (exactly 32 lowercase hex digits); false when
// none has it.
bool find_offer(OfferList& list, std::string_view id, Offer& found);

// Calls visit(const Offer&) for each offer, oldest first, under the lock.
template <typename Visit>
void for_each_offer(OfferList& list, Visit visit) {
    const std::lock_guard<std::mutex> lock(list.mutex);
    // Numbers grow with age, so the lowest is the oldest.
    int last = 0;
    for (;;) {
        const Offer* next = nullptr;
        for (const std::unique_ptr<Offer>& offer : list.offers) {
            if (offer != nullptr && offer->number > last && (next == nullptr || offer->number < next->number)) {
                next = offer.get();
            }
        }
        if (next == nullptr) return;
        visit(*next);
        last = next->number;
    }
}

// Whether text is an id as the program writes them.
bool is_offer_id(std::string_view text);

// 32 lowercase hex digits of 16 random bytes.
void offer_id_from_random(const std::array<unsigned char, 16>& bytes, OfferId& id);

}  // namespace bw
