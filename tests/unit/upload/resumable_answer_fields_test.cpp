#include "upload/resumable_answer_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

// The lines the fields are sent as, without the blank line that ends a head.
std::string lines_of(const AnswerFields& fields) {
    std::string out;
    append_header_lines(out, fields.data(), fields.size());
    return out.substr(0, out.size() - 2);
}

UploadId some_id() {
    UploadId id{};
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(0xa0 + i);
    return id;
}

constexpr const char* kLocation = "Location: /upload/a0a1a2a3a4a5a6a7a8a9aaabacadaeaf\r\n";
constexpr std::uint64_t kDay = 24ull * 60 * 60 * 1000;

AppendPlan plan_of(bool creating) {
    AppendPlan plan;
    plan.id = some_id();
    plan.creating = creating;
    return plan;
}

TEST(ResumableAnswerFields, EachAnswerInItsOrder) {
    const AppendPlan creating = plan_of(true);
    const AppendPlan appending = plan_of(false);
    UploadState waiting;
    waiting.offset = 300;
    waiting.length = 1000;
    waiting.remaining_ms = 5999;
    UploadState unknown_length;
    unknown_length.offset = 7;
    unknown_length.remaining_ms = kDay;
    UploadState done;
    done.offset = 1000;
    done.length = 1000;
    done.complete = true;
    done.remaining_ms = 1000;

    // Each answer starts from no fields, whatever the record held.
    const auto built = [](auto build) {
        AnswerFields fields;
        fields[0].name = "Stale";
        build(fields);
        return lines_of(fields);
    };
    const struct {
        const char* label;
        std::string lines;
        std::string expected;
    } rows[] = {
        {"interim of a creation", built([&](AnswerFields& f) { interim_fields(creating.id, kDay, f); }),
         std::string(kLocation) + "Upload-Limit: max-age=86400\r\n"},
        {"creation left incomplete", built([&](AnswerFields& f) { partial_fields(creating, 42, kDay, f); }),
         std::string(kLocation) + "Upload-Complete: ?0\r\nUpload-Offset: 42\r\nUpload-Limit: max-age=86400\r\n"},
        {"append left incomplete", built([&](AnswerFields& f) { partial_fields(appending, 42, kDay, f); }),
         "Upload-Complete: ?0\r\nUpload-Offset: 42\r\n"},
        {"creation completing", built([&](AnswerFields& f) { completed_fields(creating, f); }),
         "Upload-Complete: ?1\r\n" + std::string(kLocation)},
        {"append completing", built([&](AnswerFields& f) { completed_fields(appending, f); }),
         "Upload-Complete: ?1\r\n"},
        {"offset of a waiting upload, limit rounded down", built([&](AnswerFields& f) { offset_fields(waiting, f); }),
         "Upload-Offset: 300\r\nUpload-Complete: ?0\r\nUpload-Length: 1000\r\nUpload-Limit: max-age=5\r\n"},
        {"offset of an upload of unknown length", built([&](AnswerFields& f) { offset_fields(unknown_length, f); }),
         "Upload-Offset: 7\r\nUpload-Complete: ?0\r\nUpload-Limit: max-age=86400\r\n"},
        {"offset of a completed upload: no limit", built([&](AnswerFields& f) { offset_fields(done, f); }),
         "Upload-Offset: 1000\r\nUpload-Complete: ?1\r\nUpload-Length: 1000\r\n"},
        {"options", built([&](AnswerFields& f) { options_fields(kDay, f); }),
         "Accept-Patch: application/partial-upload\r\nUpload-Limit: max-age=86400\r\n"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.lines, row.expected) << row.label;
}

TEST(ResumableAnswerFields, RefusedAppendTellsTheStoredOffsetWhereItHelps) {
    const struct {
        int result;
        std::string lines;
    } rows[] = {
        {kResumableOffsetMismatch, "Upload-Offset: 300\r\n"},
        {kResumableCompleted, "Upload-Offset: 300\r\nUpload-Complete: ?1\r\n"},
        {kResumableUnknown, ""},
        {kResumableLengthMismatch, ""},
        {kResumableLengthExceeded, ""},
        {kResumableBusy, ""},
    };
    for (const auto& row : rows) {
        AnswerFields fields;
        refused_append_fields(row.result, 300, fields);
        EXPECT_EQ(lines_of(fields), row.lines) << row.result;
    }
}

}  // namespace
}  // namespace bw
