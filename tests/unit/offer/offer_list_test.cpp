// The list of offered files: room for 64, numbers never given twice, ids
// found only as written, and side by side use from several threads.
#include "offer/offer_list.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace bw {
namespace {

OfferId id_of(int n) {
    std::array<unsigned char, 16> bytes{};
    bytes[0] = static_cast<unsigned char>(n);
    bytes[15] = static_cast<unsigned char>(n >> 8);
    OfferId id{};
    offer_id_from_random(bytes, id);
    return id;
}

int add(OfferList& list, int n, int& number, bool& first) {
    const std::string name = "file" + std::to_string(n);
    return add_offer(list, "/tmp/" + name, name, FileVersion{static_cast<std::uint64_t>(n), 1, 2, 3}, id_of(n),
                     number, first);
}

TEST(OfferList, HoldsSixtyFourAndTakesBackByNumber) {
    auto list = std::make_unique<OfferList>();
    int number = 0;
    bool first = false;
    for (int n = 0; n < 64; ++n) {
        ASSERT_EQ(add(*list, n, number, first), kOfferAdded);
        EXPECT_EQ(number, n + 1);
        EXPECT_EQ(first, n == 0);
    }
    EXPECT_EQ(add(*list, 64, number, first), kOfferListFull);

    Offer taken{};
    ASSERT_TRUE(take_back_offer(*list, 10, taken));
    EXPECT_STREQ(taken.name.data(), "file9");
    EXPECT_FALSE(take_back_offer(*list, 10, taken));
    Offer found{};
    EXPECT_FALSE(find_offer(*list, id_of(9).data(), found));  // a taken-back id finds nothing

    // The freed room takes a new offer under a number never used before.
    ASSERT_EQ(add(*list, 9, number, first), kOfferAdded);
    EXPECT_EQ(number, 65);
    EXPECT_FALSE(first);
    ASSERT_TRUE(find_offer(*list, id_of(9).data(), found));
    EXPECT_EQ(found.number, 65);

    // Listed oldest first, whatever slot each sits in.
    std::vector<int> numbers;
    for_each_offer(*list, [&numbers](const Offer& offer) { numbers.push_back(offer.number); });
    ASSERT_EQ(numbers.size(), 64u);
    EXPECT_EQ(numbers[8], 9);
    EXPECT_EQ(numbers[9], 11);
    EXPECT_EQ(numbers.back(), 65);

    // The list of the run is read by every page served: it holds its offers
    // apart, so reading it touches a few hundred bytes, not 64 offers' room.
    EXPECT_LT(sizeof(OfferList), 4u * 1024);
}

TEST(OfferList, FindsOnlyAnIdAsWritten) {
    auto list = std::make_unique<OfferList>();
    int number = 0;
    bool first = false;
    ASSERT_EQ(add(*list, 0xab, number, first), kOfferAdded);
    const std::string id = id_of(0xab).data();
    ASSERT_EQ(id.size(), 32u);
    Offer found{};
    EXPECT_TRUE(find_offer(*list, id, found));
    std::string upper = id;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string wrong[] = {"", id.substr(0, 31), id + "0", upper, "../" + id.substr(3), id.substr(0, 31) + "/",
                                 "/tmp/file171", "file171"};
    for (const std::string& text : wrong) {
        EXPECT_FALSE(find_offer(*list, text, found)) << text;
    }
}

TEST(OfferList, RefusesAPathPastItsRoom) {
    auto list = std::make_unique<OfferList>();
    int number = 0;
    bool first = false;
    const std::string long_path(5000, 'a');
    EXPECT_EQ(add_offer(*list, long_path, "a", FileVersion{}, id_of(1), number, first), kOfferTooLong);
    Offer found{};
    EXPECT_FALSE(find_offer(*list, id_of(1).data(), found));
}

TEST(OfferList, ThreadsAddTakeAndFindSideBySide) {
    auto list = std::make_unique<OfferList>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&list, t] {
            for (int round = 0; round < 200; ++round) {
                int number = 0;
                bool first = false;
                const int n = t * 1000 + round;
                if (add(*list, n, number, first) == kOfferAdded) {
                    Offer found{};
                    EXPECT_TRUE(find_offer(*list, id_of(n).data(), found));
                    Offer taken{};
                    EXPECT_TRUE(take_back_offer(*list, number, taken));
                }
                for_each_offer(*list, [](const Offer& offer) { EXPECT_TRUE(offer.used); });
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    int left = 0;
    for_each_offer(*list, [&left](const Offer&) { ++left; });
    EXPECT_EQ(left, 0);
}

}  // namespace
}  // namespace bw
