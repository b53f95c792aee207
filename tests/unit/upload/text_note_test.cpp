/*
 * Checks how a form body is decoded into a note's text, up to its size limit, and how the note's
 * file name and first line are formed.
 */
#include "upload/text_note.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace bw {
namespace {

TEST(DecodeTextField, TakesTheTextFieldOfAForm) {
    struct Row {
        std::string body;
        int result;
        std::string text;
    } rows[] = {
        {"text=hello", 0, "hello"},
        {"text=two+words%0D%0Aline%202", 0, "two words\r\nline 2"},
        {"text=https%3A%2F%2Fexample.test%2F%3Fa%3D1%26b%3D2", 0, "https://example.test/?a=1&b=2"},
        {"other=1&text=%1B%5B2J%E2%82%AC&more=2", 0, "\x1b[2J\xe2\x82\xac"},
        {"text=", 0, ""},
        {"text=%E2%82", kTextMalformed, ""},  // cut UTF-8
        {"text=%G1", kTextMalformed, ""},
        {"text=%4", kTextMalformed, ""},
        {"message=hi", kTextMalformed, ""},
        {"text=a&text=b", kTextMalformed, ""},
    };
    // The buffer can hold 64 KiB, so it is kept off the stack; all rows reuse it.
    auto text = std::make_unique<TextBytes>();
    for (const Row& row : rows) {
        // No row's text is 99 bytes long, so a success that left the length unset would fail, even
        // for the empty text.
        std::size_t length = 99;
        EXPECT_EQ(decode_text_field(row.body, *text, length), row.result) << row.body;
        if (row.result == 0) {
            EXPECT_EQ(std::string(text->data(), length), row.text) << row.body;
        }
    }
}

TEST(DecodeTextField, Takes64KiBAndRefusesOneByteMore) {
    auto text = std::make_unique<TextBytes>();
    std::size_t length = 0;
    EXPECT_EQ(decode_text_field("text=" + std::string(kTextBytesMax, 'a'), *text, length), 0);
    EXPECT_EQ(length, kTextBytesMax);
    // The escape takes three characters of the body but decodes to one byte, putting the text just
    // one past the limit.
    EXPECT_EQ(decode_text_field("text=" + std::string(kTextBytesMax, 'a') + "%41", *text, length), kTextTooLong);
}

TEST(TextFileName, IsNamedForTheMinuteItCame) {
    CivilTime time;
    time.year = 2026;
    time.month = 12;
    time.day = 5;
    time.hour = 7;
    time.minute = 3;
    FileName name{};
    text_file_name(time, name);
    // Single digits are padded: day 5 gives 05, and 7:03 gives 07.03.
    EXPECT_STREQ(name.data(), "Text 2026-12-05 07.03.txt");
    // The cut falls before the \r, so no part of the line end remains.
    EXPECT_EQ(first_line("first\r\nsecond"), "first");
    EXPECT_EQ(first_line("only"), "only");
}

}  // namespace
}  // namespace bw
