// What devices are shown of the offers: nothing on the index while none is
// offered, names escaped in the HTML and in the JSON.
#include "offer/offer_pages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace bw {
namespace {

// All 16 bytes get the same value, so the id's text is one hex pair repeated 16 times: 0xab gives
// "abab..." with 32 digits.
OfferId id_of(unsigned char n) {
    std::array<unsigned char, 16> bytes{};
    bytes.fill(n);
    OfferId id{};
    offer_id_from_random(bytes, id);
    return id;
}

TEST(OfferPages, NothingOfferedLeavesTheIndexAlone) {
    auto list = std::make_unique<OfferList>();
    // The old text must be gone afterwards, so the formatter has to replace the string even when
    // it has nothing to show.
    std::string html = "left over";
    format_index_offers(*list, html);
    EXPECT_EQ(html, "");
    std::string json;
    format_offers_json(*list, json);
    EXPECT_EQ(json, "{\"files\":[]}");
    format_files_list(*list, html);
    EXPECT_NE(html.find("Nothing is offered"), std::string::npos);
}

TEST(OfferPages, NamesAreEscapedWhereTheyGo) {
    auto list = std::make_unique<OfferList>();
    int number = 0;
    bool first = false;
    ASSERT_EQ(add_offer(*list, "/a", "<b>\"x\" & 'y'.txt", FileVersion{1500, 0, 0, 0}, id_of(0xab), number, first),
              kOfferAdded);
    ASSERT_EQ(add_offer(*list, "/b", "q\"\\\x01\xc3\xa9\xff.txt", FileVersion{1, 0, 0, 0}, id_of(0x01), number, first),
              kOfferAdded);
    std::string html;
    format_index_offers(*list, html);
    EXPECT_NE(html.find("From the PC"), std::string::npos);
    EXPECT_NE(html.find("&lt;b&gt;&quot;x&quot; &amp; &#39;y&#39;.txt"), std::string::npos);
    EXPECT_EQ(html.find("<b>\"x\""), std::string::npos);
    EXPECT_NE(html.find("href=\"/files/abababababababababababababababab\""), std::string::npos);
    EXPECT_NE(html.find("1.5 KB"), std::string::npos);
    EXPECT_NE(html.find("href=\"/files\""), std::string::npos);  // the page without script

    std::string json;
    format_offers_json(*list, json);
    // Angle brackets, ampersand and apostrophes stay raw here, unlike in the HTML. Sizes are exact
    // byte counts, not the rounded "1.5 KB", and offers come in the order they were added.
    EXPECT_EQ(json,
              "{\"files\":[{\"id\":\"abababababababababababababababab\",\"name\":\"<b>\\\"x\\\" & 'y'.txt\",\"size\":1500},"
              "{\"id\":\"01010101010101010101010101010101\",\"name\":\"q\\\"\\\\\\u0001\xc3\xa9\\ufffd.txt\",\"size\":1}]}");
}

}  // namespace
}  // namespace bw
