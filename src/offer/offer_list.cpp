/*
 * Keeps the run's offers in a fixed array of places, where a null pointer is a free one. Adding,
 * taking back and finding each lock the list's mutex for the whole search, and lookups hand out
 * copies, so no caller keeps a pointer to an offer another thread may free.
 */
#include "offer/offer_list.h"

#include <algorithm>

namespace bw {
namespace {

// capacity counts the final zero: a room of 512 takes 511 bytes. The fill supplies that zero.
bool copy_into(std::string_view text, char* into, std::size_t capacity) {
    if (text.size() + 1 > capacity) return false;
    std::fill_n(into, capacity, '\0');
    std::copy(text.begin(), text.end(), into);
    return true;
}

}  // namespace

OfferList& offer_list() {
    static OfferList list;
    return list;
}

int add_offer(OfferList& list, std::string_view path, std::string_view name, const FileVersion& version,
              const OfferId& id, int& number, bool& first) {
    const std::lock_guard<std::mutex> lock(list.mutex);
    // A place freed earlier is filled again, so the array's order says nothing of age; the number
    // does.
    const auto free_place = std::find(list.offers.begin(), list.offers.end(), nullptr);
    if (free_place == list.offers.end()) return kOfferListFull;
    auto offer = std::make_unique<Offer>();
    // Filled before it gets a place: a text that is too long drops the new offer and uses up no
    // number.
    if (!copy_into(path, offer->path.data(), offer->path.size()) ||
        !copy_into(name, offer->name.data(), offer->name.size())) {
        return kOfferTooLong;
    }
    offer->used = true;
    offer->number = ++list.numbers_given;
    offer->id = id;
    offer->version = version;
    number = offer->number;
    *free_place = std::move(offer);
    first = !list.any_offered;
    list.any_offered = true;
    return kOfferAdded;
}

bool take_back_offer(OfferList& list, int number, Offer& taken) {
    const std::lock_guard<std::mutex> lock(list.mutex);
    for (std::unique_ptr<Offer>& offer : list.offers) {
        if (offer != nullptr && offer->number == number) {
            // Copied first, since reset destroys the offer.
            taken = *offer;
            offer.reset();
            return true;
        }
    }
    return false;
}

bool is_offer_id(std::string_view text) {
    if (text.size() != kOfferIdLength) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool find_offer(OfferList& list, std::string_view id, Offer& found) {
    if (!is_offer_id(id)) return false;
    const std::lock_guard<std::mutex> lock(list.mutex);
    for (const std::unique_ptr<Offer>& offer : list.offers) {
        if (offer != nullptr && std::string_view(offer->id.data()) == id) {
            found = *offer;
            return true;
        }
    }
    return false;
}

void offer_id_from_random(const std::array<unsigned char, 16>& bytes, OfferId& id) {
    static constexpr char kHex[] = "0123456789abcdef";
    id.fill('\0');
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        // The high half comes first: byte 0xAF becomes "af".
        id[2 * at] = kHex[bytes[at] >> 4];
        id[2 * at + 1] = kHex[bytes[at] & 0x0F];
    }
}

}  // namespace bw
