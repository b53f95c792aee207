/*
 * Checks how the %s placeholders of a page are filled, which texts a page gets and in which order,
 * and where the result is cut. fill_page works on texts handed to it, so its cases use a fixed
 * 08:15 and made-up users; fill_template finds the account name itself and is tested last. The
 * user name and the upload's name are HTML-escaped. On the success page the output has a limited
 * length, which grows with the template and with the escaping.
 */
#include "http/page_template.h"

#include <gtest/gtest.h>

#include <string>

#include "program_version.h"
#include "support/test_os.h"

namespace bw {
namespace {

TEST(ClockTime, TwoDigitsEach) {
    const struct {
        int hour, minute;
        const char* text;
    } rows[] = {{9, 5, "09:05"}, {14, 30, "14:30"}, {0, 0, "00:00"}, {23, 59, "23:59"}, {10, 7, "10:07"}};
    for (const auto& row : rows) {
        CivilTime time{};
        time.hour = row.hour;
        time.minute = row.minute;
        ClockText text{};
        format_clock_time_of(time, text);
        EXPECT_STREQ(text.data(), row.text);
    }
}

// The name stays in the caller's storage for as long as the texts are used.
SuccessTexts upload_of(std::string_view name) { return SuccessTexts{name, "5.00 MB", "2 s", "2.50 MB/s"}; }

TEST(FillPage, TextsByPage) {
    const SuccessTexts photo = upload_of("photo.jpg");
    // A name that turns itself around, a zero-width space and a control byte.
    const SuccessTexts turned = upload_of("invoice\xE2\x80\xAEgpj.exe\xE2\x80\x8B\x01");
    // Here the second and third texts are the free and the needed space, not size and duration.
    // The no_room page prints them before the name, then the time, so the fourth text can stay
    // empty.
    const SuccessTexts no_room{"film.mkv", "19.00 MB", "50.00 MB", {}};
    const struct {
        const char* label;
        // A std::string because one row has a zero byte inside: built with the length 5 it holds
        // ab, the zero and %s, and the output ends after ab.
        std::string page_text;
        const char* page;
        const SuccessTexts* upload;
        // The index and erreur_fichier_nul pages show it. Several rows for other pages pass anna
        // too, which proves that the name is left out there.
        const char* user;
        // A hidden character is written out as its code point in angle brackets and then escaped,
        // so the brackets themselves arrive as entities.
        const char* filled;
    } rows[] = {
        {"index: user then time", "Hi %s, it is %s.", "index", nullptr, "anna", "Hi anna, it is 08:15."},
        {"no-file page like index", "%s/%s", "erreur_fichier_nul", nullptr, "anna", "anna/08:15"},
        {"settings: time only", "[%s]", "settings", nullptr, "anna", "[08:15]"},
        {"error page: time only", "[%s]", "erreur_404", nullptr, "anna", "[08:15]"},
        {"code pages: time only", "[%s|%s]", "code", nullptr, "anna", "[08:15|]"},
        {"wrong code page", "[%s]", "code_wrong", nullptr, "anna", "[08:15]"},
        {"waiting code page", "[%s]", "code_wait", nullptr, "anna", "[08:15]"},
        {"text too long page", "[%s]", "text_too_long", nullptr, "anna", "[08:15]"},
        {"percent sign", "100%% at %s", "settings", nullptr, "anna", "100% at 08:15"},
        {"other conversions stay as written", "%d %x %5s %n %s %", "settings", nullptr, "", "%d %x %5s %n 08:15 %"},
        {"more placeholders than texts", "%s|%s|%s", "settings", nullptr, "", "08:15||"},
        {"zero byte ends the page", std::string("ab\0%s", 5), "settings", nullptr, "", "ab"},
        {"user name escaped", "%s", "index", nullptr, "a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&#39;"},
        {"success", "%s,%s,%s,%s,%s", "success", &photo, "", "photo.jpg,5.00 MB,2 s,2.50 MB/s,08:15"},
        {"success without an upload", "[%s|%s|%s|%s|%s]", "success", nullptr, "", "[||||08:15]"},
        {"stopped page: time only", "[%s]", "stopped", nullptr, "", "[08:15]"},
        {"hidden characters written out", "%s", "success", &turned, "",
         "invoice&lt;U+202E&gt;gpj.exe&lt;U+200B&gt;&lt;U+0001&gt;"},
        {"no room: free, needed, name, time", "%s|%s|%s|%s", "no_room", &no_room, "",
         "19.00 MB|50.00 MB|film.mkv|08:15"},
    };
    for (const auto& row : rows) {
        // Starts non-empty to show that the result replaces the old content instead of being added
        // to it.
        std::string filled = "old";
        ASSERT_EQ(fill_page(row.page_text, row.page, row.upload, "08:15", row.user, filled), 0) << row.label;
        EXPECT_EQ(filled, row.filled) << row.label;
    }
    std::string filled;
    // Page names have to match exactly: an unknown one and index with a file ending both give -1.
    EXPECT_EQ(fill_page("%s", "about", nullptr, "08:15", "anna", filled), -1);
    EXPECT_EQ(fill_page("%s", "index.html", nullptr, "08:15", "anna", filled), -1);
}

TEST(FillPage, CreditsShowTheTimeThenTheVersion) {
    std::string filled;
    ASSERT_EQ(fill_page("[%s|%s]", "credits", nullptr, "08:15", "anna", filled), 0);
    EXPECT_EQ(filled, std::string("[08:15|") + kProgramVersion + "]");
    // A template with the time alone shows the time.
    ASSERT_EQ(fill_page("<time>%s</time>", "credits", nullptr, "08:15", "anna", filled), 0);
    EXPECT_EQ(filled, "<time>08:15</time>");
}

TEST(FillPage, SuccessPageCutAtItsRoom) {
    const std::string page = "<p>%s</p><p>%s in %s at %s</p><p>%s</p>";
    const std::string long_name(300, 'n');
    const SuccessTexts upload = upload_of(long_name);
    std::string filled;
    ASSERT_EQ(fill_page(page, "success", &upload, "08:15", "", filled), 0);
    // The room is the length of the template plus 259. This template has 39 characters, so 298
    // come out: the opening tag of 3 and 295 of the 300 letters. What follows the name is lost.
    EXPECT_EQ(filled.size(), page.size() + 259);
    EXPECT_EQ(filled, "<p>" + std::string(page.size() + 256, 'n'));

    // A short name fits whole.
    const SuccessTexts short_upload = upload_of("a.txt");
    ASSERT_EQ(fill_page(page, "success", &short_upload, "08:15", "", filled), 0);
    EXPECT_EQ(filled, "<p>a.txt</p><p>5.00 MB in 2 s at 2.50 MB/s</p><p>08:15</p>");
}

TEST(FillPage, EscapingWidensTheRoomAndNeverSplitsAnEntity) {
    // Two ampersands widen the room by 8; the cut falls inside the second
    // entity, which is then left out whole.
    const std::string name = std::string(263, 'x') + "&&tail";
    const SuccessTexts upload = upload_of(name);
    std::string filled;
    ASSERT_EQ(fill_page("%s", "success", &upload, "08:15", "", filled), 0);
    // The template is 2 long, so the room is 2 + 259 + 8 = 269. The 263 letters and one entity of
    // 5 take 268, and a second entity does not fit into the one byte left.
    EXPECT_EQ(filled, std::string(263, 'x') + "&amp;");

    // The index page always has room for its escaped user name.
    const std::string user(200, '&');
    ASSERT_EQ(fill_page("%s at %s", "index", nullptr, "08:15", user, filled), 0);
    // Each ampersand becomes 5 characters, which makes 1000 for the name, and the blank, "at",
    // blank and time add 9, so nothing was cut.
    EXPECT_EQ(filled.size(), 200 * 5 + 9u);
    EXPECT_TRUE(filled.ends_with("&amp; at 08:15"));
}

TEST(FillTemplate, UsesTheAccountName) {
    const std::string account = test::account_name();
    ASSERT_FALSE(account.empty());
    ClockText time{};
    format_clock_time(time);
    std::string filled;
    // The time is formatted once and handed in, so the comparison holds even if the minute changes
    // meanwhile.
    ASSERT_EQ(fill_template("%s@%s", "index", nullptr, time, filled), 0);
    EXPECT_EQ(filled, account + "@" + time.data());
}

}  // namespace
}  // namespace bw
