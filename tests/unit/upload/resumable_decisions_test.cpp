#include "upload/resumable_decisions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"

namespace bw {
namespace {

using Fields = std::vector<std::pair<const char*, std::string>>;
using Length = std::optional<std::uint64_t>;

HeaderTable table_of(const Fields& fields) {
    HeaderTable headers{};
    std::size_t i = 0;
    for (const auto& [name, value] : fields) {
        std::string_view(name).copy(headers[i].name.data(), headers[i].name.size() - 1);
        std::string_view(value).copy(headers[i].value.data(), headers[i].value.size() - 1);
        ++i;
    }
    return headers;
}

UploadFields upload_fields_of(const HeaderTable& headers) {
    UploadFields fields;
    EXPECT_EQ(read_upload_fields(headers, fields), 0);
    return fields;
}

HttpRequest request_of(const char* method, const char* target) {
    HttpRequest request{};
    std::string_view(method).copy(request.method.data(), request.method.size() - 1);
    std::string_view(target).copy(request.target.data(), request.target.size() - 1);
    return request;
}

constexpr const char* kResource = "/upload/0123456789abcdef0123456789abcdef";

TEST(ResumableDecisions, WhichRequestsBelongToTheProtocol) {
    const struct {
        const char* method;
        const char* target;
        bool upload_complete;
        bool resumable;
    } rows[] = {
        {"POST", "/upload", true, true},
        {"POST", "/upload", false, false},  // the form upload
        {"OPTIONS", "/upload", false, true},
        {"GET", "/upload", true, false},
        {"HEAD", "/upload", false, false},
        {"HEAD", kResource, false, true},
        {"PATCH", kResource, false, true},
        {"DELETE", kResource, false, true},
        {"POST", kResource, true, false},
        {"GET", kResource, false, false},
        {"OPTIONS", kResource, false, false},
        // The id is checked later, so a malformed one is answered 404.
        {"PATCH", "/upload/x", false, true},
        {"PATCH", "/upload", false, false},
        {"PATCH", "/uploads/x", false, false},
        {"post", "/upload", true, false},  // methods are case-sensitive
    };
    for (const auto& row : rows) {
        const HeaderTable headers =
            row.upload_complete ? table_of({{"upload-complete", "?1"}}) : table_of({{"Host", "h"}});
        EXPECT_EQ(is_resumable_request(request_of(row.method, row.target), headers), row.resumable)
            << row.method << " " << row.target;
    }
}

TEST(ResumableDecisions, CreationChecksTheNameAndTheLength) {
    const std::string name = "attachment; filename=\"photo.jpg\"";
    const struct {
        const char* label;
        Fields fields;
        std::uint64_t content_length;
        int status;
        bool unstorable_name;
        Length length;
        bool complete;
    } rows[] = {
        {"whole file in the body", {{"Content-Disposition", name}, {"Upload-Complete", "?1"}}, 10, 0, false, 10, true},
        {"whole file, length agrees",
         {{"Content-Disposition", name}, {"Upload-Complete", "?1"}, {"Upload-Length", "10"}}, 10, 0, false, 10, true},
        {"whole file, length disagrees",
         {{"Content-Disposition", name}, {"Upload-Complete", "?1"}, {"Upload-Length", "11"}}, 10, 400, false, {}, false},
        {"first part, length announced",
         {{"Content-Disposition", name}, {"Upload-Complete", "?0"}, {"Upload-Length", "100"}}, 10, 0, false, 100, false},
        {"first part, length unknown", {{"Content-Disposition", name}, {"Upload-Complete", "?0"}}, 10, 0, false, {}, false},
        {"empty creation", {{"Content-Disposition", name}, {"Upload-Complete", "?0"}}, 0, 0, false, {}, false},
        {"body beyond the length",
         {{"Content-Disposition", name}, {"Upload-Complete", "?0"}, {"Upload-Length", "9"}}, 10, 400, false, {}, false},
        {"body up to the length",
         {{"Content-Disposition", name}, {"Upload-Complete", "?0"}, {"Upload-Length", "10"}}, 10, 0, false, 10, false},
        {"length that is no integer is no field",
         {{"Content-Disposition", name}, {"Upload-Complete", "?0"}, {"Upload-Length", "1.5"}}, 10, 0, false, {}, false},
        {"without Upload-Complete", {{"Content-Disposition", name}}, 0, 400, false, {}, false},
        {"Upload-Complete no boolean", {{"Content-Disposition", name}, {"Upload-Complete", "1"}}, 0, 400, false, {}, false},
        {"without a name", {{"Upload-Complete", "?1"}}, 0, 400, false, {}, false},
        {"two names",
         {{"Content-Disposition", name}, {"Content-Disposition", name}, {"Upload-Complete", "?1"}}, 0, 400, false, {},
         false},
        {"no file name in the field", {{"Content-Disposition", "attachment"}, {"Upload-Complete", "?1"}}, 0, 400, false,
         {}, false},
        {"a name the PC cannot store",
         {{"Content-Disposition", "attachment; filename=\"..\""}, {"Upload-Complete", "?1"}}, 0, 400, true, {}, false},
    };
    for (const auto& row : rows) {
        const HeaderTable headers = table_of(row.fields);
        CreationPlan plan;
        ASSERT_EQ(plan_creation(headers, upload_fields_of(headers), row.content_length, plan), row.status) << row.label;
        EXPECT_EQ(plan.unstorable_name, row.unstorable_name) << row.label;
        if (row.status != 0) continue;
        EXPECT_STREQ(plan.name.data(), "photo.jpg") << row.label;
        EXPECT_EQ(plan.append.length, row.length) << row.label;
        EXPECT_EQ(plan.append.complete, row.complete) << row.label;
        EXPECT_EQ(plan.append.content_length, row.content_length) << row.label;
        EXPECT_EQ(plan.append.offset, 0u) << row.label;
        EXPECT_TRUE(plan.append.creating) << row.label;
    }
}

TEST(ResumableDecisions, CreationKeepsTheNameAsSentForTheRefusalLine) {
    const HeaderTable headers = table_of({{"Content-Disposition", "attachment; filename*=UTF-8''a%01.txt"},
                                          {"Upload-Complete", "?1"}});
    CreationPlan plan;
    ASSERT_EQ(plan_creation(headers, upload_fields_of(headers), 0, plan), 400);
    EXPECT_TRUE(plan.unstorable_name);
    EXPECT_STREQ(plan.given.data(), "a\x01.txt");

    const HeaderTable folder = table_of({{"Content-Disposition", "attachment; filename=\"dir/b.txt\""},
                                         {"Upload-Complete", "?1"}});
    ASSERT_EQ(plan_creation(folder, upload_fields_of(folder), 0, plan), 0);
    EXPECT_STREQ(plan.name.data(), "b.txt");
}

TEST(ResumableDecisions, RoomIsCheckedOnlyForAKnownLengthAndKnownFreeBytes) {
    const struct {
        Length length;
        Length free_bytes;
        int status;
    } rows[] = {
        {100, 100, 0}, {101, 100, 413}, {0, 0, 0}, {{}, 0, 0}, {100, {}, 0}, {{}, {}, 0},
    };
    for (const auto& row : rows) {
        AppendPlan plan;
        plan.length = row.length;
        EXPECT_EQ(check_room(plan, row.free_bytes), row.status)
            << row.length.value_or(99999) << " in " << row.free_bytes.value_or(99999);
    }
}

TEST(ResumableDecisions, AppendNeedsItsMediaTypeOffsetAndCompletion) {
    UploadId id{};
    id[0] = 0xab;
    const struct {
        const char* label;
        const char* content_type;
        Fields fields;
        std::uint64_t content_length;
        int status;
        std::uint64_t offset;
        Length length;
        bool complete;
    } rows[] = {
        {"middle part", "application/partial-upload", {{"Upload-Offset", "10"}, {"Upload-Complete", "?0"}}, 5, 0, 10,
         {}, false},
        {"middle part with the length", "Application/Partial-Upload; a=b",
         {{"Upload-Offset", "10"}, {"Upload-Complete", "?0"}, {"Upload-Length", "100"}}, 5, 0, 10, 100, false},
        {"last part: the length is where it ends", "application/partial-upload",
         {{"Upload-Offset", "10"}, {"Upload-Complete", "?1"}}, 5, 0, 10, 15, true},
        {"last part agreeing with its length", "application/partial-upload",
         {{"Upload-Offset", "10"}, {"Upload-Complete", "?1"}, {"Upload-Length", "15"}}, 5, 0, 10, 15, true},
        {"last part ending elsewhere than its length", "application/partial-upload",
         {{"Upload-Offset", "10"}, {"Upload-Complete", "?1"}, {"Upload-Length", "16"}}, 5, 400, 0, {}, false},
        {"empty last part", "application/partial-upload", {{"Upload-Offset", "15"}, {"Upload-Complete", "?1"}}, 0, 0,
         15, 15, true},
        {"another media type", "application/octet-stream", {{"Upload-Offset", "10"}, {"Upload-Complete", "?0"}}, 5,
         415, 0, {}, false},
        {"no media type", "", {{"Upload-Offset", "10"}, {"Upload-Complete", "?0"}}, 5, 415, 0, {}, false},
        {"without the offset", "application/partial-upload", {{"Upload-Complete", "?0"}}, 5, 400, 0, {}, false},
        {"offset no integer", "application/partial-upload", {{"Upload-Offset", "-1"}, {"Upload-Complete", "?0"}}, 5,
         400, 0, {}, false},
        {"without completion", "application/partial-upload", {{"Upload-Offset", "10"}}, 5, 400, 0, {}, false},
    };
    for (const auto& row : rows) {
        Fields fields = row.fields;
        if (*row.content_type != '\0') fields.emplace_back("Content-Type", row.content_type);
        const HeaderTable headers = table_of(fields);
        AppendPlan plan;
        ASSERT_EQ(plan_append(headers, id, upload_fields_of(headers), row.content_length, plan), row.status)
            << row.label;
        if (row.status != 0) continue;
        EXPECT_EQ(plan.id, id) << row.label;
        EXPECT_EQ(plan.offset, row.offset) << row.label;
        EXPECT_EQ(plan.length, row.length) << row.label;
        EXPECT_EQ(plan.complete, row.complete) << row.label;
        EXPECT_EQ(plan.content_length, row.content_length) << row.label;
        EXPECT_FALSE(plan.creating) << row.label;
    }
}

TEST(ResumableDecisions, StatusOfEachRefusal) {
    const struct {
        int result;
        std::uint64_t content_length;
        int status;
    } rows[] = {
        {kResumableUnknown, 0, 404},
        {kResumableAddressFull, 0, 429},
        {kResumableStoreFull, 0, 503},
        {kResumableOffsetMismatch, 5, 409},
        {kResumableLengthExceeded, 5, 400},
        {kResumableLengthMismatch, 5, 400},
        {kResumableIncomplete, 0, 400},
        {kResumableSuperseded, 5, kStatusClientClosed},
        {kResumableBusy, 5, 503},
        {kResumableCompleted, 0, 410},
        {kResumableCompleted, 1, 400},
        {kErrorDiskFull, 5, 507},
        {kErrorHandleDiskFull, 5, 507},
        {kErrorAccessDenied, 0, 500},
        {kErrorInternal, 0, 500},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(status_of_refusal(row.result, row.content_length), row.status)
            << row.result << " with " << row.content_length;
    }
}

}  // namespace
}  // namespace bw
