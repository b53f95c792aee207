#include "upload/resumable_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "upload/upload_registry.h"
#include "support/test_os.h"
#include "upload_test_folder.h"

namespace bw {
namespace {

constexpr std::uint32_t kPhone = 0xC0A80102;   // 192.168.1.2
constexpr std::uint32_t kOther = 0xC0A80103;

// The tests' clock, moved by hand.
std::uint64_t g_now_ms = 0;
std::uint64_t test_clock() { return g_now_ms; }

class ResumableStoreTest : public UploadFolderTest {
protected:
    void SetUp() override {
        UploadFolderTest::SetUp();
        make_downloads();
        g_now_ms = 1000;
        store_ = std::make_unique<ResumableStore>();
        store_->clock = test_clock;
    }
    void TearDown() override {
        clear_resumable_uploads(*store_);
        UploadFolderTest::TearDown();
    }

    UploadId create(const char* name, std::uint32_t address = kPhone,
                    std::optional<std::uint64_t> length = std::nullopt) {
        UploadId id{};
        EXPECT_EQ(create_resumable_upload(*store_, downloads_.c_str(), address, name, length, id), 0);
        return id;
    }
    // One append request whose body arrives whole, in pieces of piece bytes.
    int append(const UploadId& id, std::uint64_t offset, const std::string& bytes, std::size_t piece = 4) {
        AppendLease lease;
        std::uint64_t stored = 0;
        AppendRequest request;
        request.offset = offset;
        const int begun = begin_append(*store_, id, kPhone, request, lease, stored);
        if (begun != 0) return begun;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            const int result = append_bytes(*store_, lease, bytes.data() + at, std::min(piece, bytes.size() - at));
            if (result != 0) return result;
        }
        end_append(*store_, lease);
        return 0;
    }
    std::uint64_t offset_of(const UploadId& id) {
        UploadState state;
        EXPECT_EQ(upload_state(*store_, id, kPhone, state), 0);
        return state.offset;
    }
    // Completes through a last, empty append.
    std::string complete(const UploadId& id, std::uint64_t offset) {
        AppendLease lease;
        std::uint64_t stored_offset = 0;
        AppendRequest request;
        request.offset = offset;
        EXPECT_EQ(begin_append(*store_, id, kPhone, request, lease, stored_offset), 0);
        FileName stored{};
        std::uint64_t size = 0;
        std::uint64_t sending_ms = 0;
        EXPECT_EQ(complete_upload(*store_, lease, stored, size, sending_ms), 0);
        EXPECT_EQ(size, offset);
        return stored.data();
    }

    std::unique_ptr<ResumableStore> store_;
};

TEST_F(ResumableStoreTest, AppendsLandByteForByteUnderTheName) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 7);
    const UploadId id = create("photo.jpg");
    EXPECT_EQ(download_names(), "photo.jpg.tmp");
    EXPECT_EQ(offset_of(id), 0u);
    ASSERT_EQ(append(id, 0, bytes.substr(0, 300), 7), 0);
    EXPECT_EQ(offset_of(id), 300u);
    ASSERT_EQ(append(id, 300, bytes.substr(300), 64), 0);
    EXPECT_EQ(complete(id, 1000), "photo.jpg");
    EXPECT_EQ(read_download("photo.jpg"), bytes);
    EXPECT_EQ(download_names(), "photo.jpg");
}

// A client that lost the last answer asks again: the upload is known as
// complete for a while, takes no more bytes, and then makes room.
TEST_F(ResumableStoreTest, ACompletedUploadStaysKnownForAWhile) {
    const UploadId id = create("done.txt");
    ASSERT_EQ(append(id, 0, "abc"), 0);
    EXPECT_EQ(complete(id, 3), "done.txt");
    // Stored, its entry keeps the state only; the table itself stays small,
    // as its entries hold no name or path of their own.
    EXPECT_TRUE(std::none_of(store_->uploads.begin(), store_->uploads.end(),
                             [](const ResumableUpload& upload) { return upload.receiving != nullptr; }));
    EXPECT_LT(sizeof(ResumableStore), 32u * 1024);
    UploadState state;
    ASSERT_EQ(upload_state(*store_, id, kPhone, state), 0);
    EXPECT_TRUE(state.complete);
    EXPECT_EQ(state.offset, 3u);
    EXPECT_EQ(state.length, std::optional<std::uint64_t>(3));
    EXPECT_EQ(append(id, 3, "d"), kResumableCompleted);
    EXPECT_EQ(read_download("done.txt"), "abc");
    // It does not count against the address's share of incomplete uploads.
    for (int i = 0; i < kAddressResumableUploadsMax; ++i) create("f");
    g_now_ms += kCompletedKeepMs;
    EXPECT_EQ(upload_state(*store_, id, kPhone, state), kResumableUnknown);
    EXPECT_EQ(read_download("done.txt"), "abc");
}

// The finished upload's speed counts the time its appends took, not the
// pauses between them.
TEST_F(ResumableStoreTest, SendingTimeLeavesThePausesOut) {
    const UploadId id = create("slow.bin");
    AppendLease lease;
    std::uint64_t stored_offset = 0;
    AppendRequest request;
    ASSERT_EQ(begin_append(*store_, id, kPhone, request, lease, stored_offset), 0);
    ASSERT_EQ(append_bytes(*store_, lease, "ab", 2), 0);
    g_now_ms += 300;
    end_append(*store_, lease);
    g_now_ms += 5000;
    request.offset = 2;
    ASSERT_EQ(begin_append(*store_, id, kPhone, request, lease, stored_offset), 0);
    g_now_ms += 200;
    FileName stored{};
    std::uint64_t size = 0;
    std::uint64_t sending_ms = 0;
    ASSERT_EQ(complete_upload(*store_, lease, stored, size, sending_ms), 0);
    EXPECT_EQ(sending_ms, 500u);
}

// The speed's run: the appends since the upload was made, asked where it
// stands or broke off. Bytes of an earlier run count neither as bytes nor as
// time of this one.
TEST_F(ResumableStoreTest, TheRunStartsAfreshWhereTheSenderResumed) {
    const struct {
        const char* label;
        bool broken;  // the first append breaks off
        bool asked;   // the sender asks where the upload stands before the last append
        UploadRun run;
    } rows[] = {
        {"one run of two appends", false, false, {6, 500}},
        {"after a broken append", true, false, {2, 200}},
        {"after the sender asked", false, true, {2, 200}},
    };
    for (const auto& row : rows) {
        const UploadId id = create("run.bin");
        AppendLease lease;
        std::uint64_t stored_offset = 0;
        AppendRequest request;
        ASSERT_EQ(begin_append(*store_, id, kPhone, request, lease, stored_offset), 0) << row.label;
        ASSERT_EQ(append_bytes(*store_, lease, "abcd", 4), 0);
        g_now_ms += 300;
        end_append(*store_, lease, !row.broken);
        g_now_ms += 5000;
        if (row.asked) offset_of(id);
        request.offset = 4;
        ASSERT_EQ(begin_append(*store_, id, kPhone, request, lease, stored_offset), 0) << row.label;
        ASSERT_EQ(append_bytes(*store_, lease, "ef", 2), 0);
        g_now_ms += 200;
        FileName stored{};
        std::uint64_t size = 0;
        std::uint64_t sending_ms = 0;
        UploadRun run;
        ASSERT_EQ(complete_upload(*store_, lease, stored, size, sending_ms, &run), 0) << row.label;
        EXPECT_EQ(run.bytes, row.run.bytes) << row.label;
        EXPECT_EQ(run.ms, row.run.ms) << row.label;
        EXPECT_EQ(sending_ms, 500u) << row.label;
    }
}

// A full table gives up the completed entries before refusing.
TEST_F(ResumableStoreTest, CompletedEntriesMakeRoomForNewUploads) {
    const UploadId done = create("done");
    EXPECT_EQ(complete(done, 0), "done");
    for (int i = 1; i < kResumableUploadsMax; ++i) {
        create(("g" + std::to_string(i)).c_str(), kOther + static_cast<std::uint32_t>(i / 16));
    }
    UploadId id{};
    EXPECT_EQ(create_resumable_upload(*store_, downloads_.c_str(), kOther + 8, "h", std::nullopt, id), 0);
    UploadState state;
    EXPECT_EQ(upload_state(*store_, done, kPhone, state), kResumableUnknown);
    EXPECT_EQ(create_resumable_upload(*store_, downloads_.c_str(), kOther + 9, "i", std::nullopt, id),
              kResumableStoreFull);
}

TEST_F(ResumableStoreTest, TwoOfOneNameBothLand) {
    const UploadId first = create("name");
    const UploadId second = create("name");
    EXPECT_EQ(download_names(), "name.1.tmp|name.tmp");
    ASSERT_EQ(append(second, 0, "second"), 0);
    ASSERT_EQ(append(first, 0, "first"), 0);
    EXPECT_EQ(complete(second, 6), "name");
    EXPECT_EQ(complete(first, 5), "name (1)");
    EXPECT_EQ(read_download("name"), "second");
    EXPECT_EQ(read_download("name (1)"), "first");
    EXPECT_EQ(download_names(), "name|name (1)");
}

// An upload is only its creator's: another address learns nothing of it,
// not even that it exists.
TEST_F(ResumableStoreTest, AnotherAddressFindsNothing) {
    const UploadId id = create("a.txt");
    UploadId never{};
    never[0] = 1;
    for (const auto& [probe, address] : {std::pair{id, kOther}, std::pair{never, kPhone}}) {
        AppendLease lease;
        std::uint64_t stored = 0;
        UploadState state;
        EXPECT_EQ(begin_append(*store_, probe, address, AppendRequest{}, lease, stored), kResumableUnknown);
        EXPECT_EQ(upload_state(*store_, probe, address, state), kResumableUnknown);
        EXPECT_EQ(cancel_upload(*store_, probe, address), kResumableUnknown);
    }
    EXPECT_EQ(download_names(), "a.txt.tmp");
}

TEST_F(ResumableStoreTest, RefusedAppendsChangeNothing) {
    const UploadId id = create("a.bin", kPhone, 10);
    ASSERT_EQ(append(id, 0, "0123"), 0);
    struct Row {
        const char* what;
        AppendRequest request;
        int result;
    } rows[] = {
        {"offset behind", {2, std::nullopt, std::nullopt}, kResumableOffsetMismatch},
        {"offset ahead", {5, 1, std::nullopt}, kResumableOffsetMismatch},
        {"past the length", {4, 7, std::nullopt}, kResumableLengthExceeded},
        {"another length", {4, 6, 11}, kResumableLengthMismatch},
    };
    for (const Row& row : rows) {
        AppendLease lease;
        std::uint64_t stored = 0;
        EXPECT_EQ(begin_append(*store_, id, kPhone, row.request, lease, stored), row.result) << row.what;
        EXPECT_EQ(stored, 4u) << row.what;
    }
    // The rest exactly: accepted, but not yet complete.
    AppendLease lease;
    std::uint64_t stored = 0;
    ASSERT_EQ(begin_append(*store_, id, kPhone, {4, 6, 10}, lease, stored), 0);
    ASSERT_EQ(append_bytes(*store_, lease, "45", 2), 0);
    FileName name{};
    std::uint64_t size = 0;
    std::uint64_t sending_ms = 0;
    EXPECT_EQ(complete_upload(*store_, lease, name, size, sending_ms), kResumableIncomplete);
    EXPECT_EQ(offset_of(id), 6u);
    EXPECT_EQ(download_names(), "a.bin.tmp");
}

// The length a later request tells is kept; bytes past it end the upload.
TEST_F(ResumableStoreTest, BytesPastTheLengthRemoveTheUpload) {
    const UploadId id = create("a.bin");
    AppendLease lease;
    std::uint64_t stored = 0;
    ASSERT_EQ(begin_append(*store_, id, kPhone, {0, std::nullopt, 3}, lease, stored), 0);
    ASSERT_EQ(append_bytes(*store_, lease, "ab", 2), 0);
    EXPECT_EQ(append_bytes(*store_, lease, "cd", 2), kResumableLengthExceeded);
    UploadState state;
    EXPECT_EQ(upload_state(*store_, id, kPhone, state), kResumableUnknown);
    EXPECT_EQ(download_names(), "");
}

// A request for an upload whose append still runs (its connection lost
// unnoticed) takes it over: the old one writes nothing more, so every byte
// is stored once, in order, and the offset just given stays right.
TEST_F(ResumableStoreTest, ALaterRequestTakesTheAppendOver) {
    const UploadId id = create("a.bin");
    AppendLease old_lease;
    std::uint64_t stored = 0;
    ASSERT_EQ(begin_append(*store_, id, kPhone, {0, std::nullopt, std::nullopt}, old_lease, stored), 0);
    ASSERT_EQ(append_bytes(*store_, old_lease, "abc", 3), 0);

    AppendLease new_lease;
    ASSERT_EQ(begin_append(*store_, id, kPhone, {3, std::nullopt, std::nullopt}, new_lease, stored), 0);
    EXPECT_EQ(append_bytes(*store_, old_lease, "XYZ", 3), kResumableSuperseded);
    end_append(*store_, old_lease);
    ASSERT_EQ(append_bytes(*store_, new_lease, "def", 3), 0);

    EXPECT_EQ(offset_of(id), 6u);
    EXPECT_EQ(append_bytes(*store_, new_lease, "XYZ", 3), kResumableSuperseded);
    FileName name{};
    std::uint64_t size = 0;
    std::uint64_t sending_ms = 0;
    EXPECT_EQ(complete_upload(*store_, new_lease, name, size, sending_ms), kResumableSuperseded);
    EXPECT_EQ(complete(id, 6), "a.bin");
    EXPECT_EQ(read_download("a.bin"), "abcdef");
}

// The same with the requests on two threads: offset requests keep taking
// over an append whose thread writes on until refused, then resumes at the
// offset it is given. A write in progress at a takeover must end before the
// offset is read, or bytes would be lost or stored twice.
TEST_F(ResumableStoreTest, TakeOversAmidWritesLoseAndRepeatNothing) {
    const UploadId id = create("a.bin");
    constexpr std::uint64_t kTotal = 1 << 20;
    const auto byte_at = [](std::uint64_t at) { return static_cast<char>(at % 251); };
    std::atomic<bool> done{false};
    std::thread asker([&] {
        for (int i = 0; i < 100000 && !done; ++i) {
            UploadState state;
            EXPECT_EQ(upload_state(*store_, id, kPhone, state), 0);
            std::this_thread::yield();
        }
    });
    std::uint64_t offset = 0;
    for (int round = 0; round < 100000 && offset < kTotal; ++round) {
        AppendLease lease;
        std::uint64_t stored = 0;
        offset = offset_of(id);
        const int begun = begin_append(*store_, id, kPhone, {offset, std::nullopt, std::nullopt}, lease, stored);
        if (begun == kResumableOffsetMismatch) continue;
        ASSERT_EQ(begun, 0);
        std::array<char, 777> piece{};
        while (lease.offset < kTotal) {
            const std::size_t count = std::min<std::uint64_t>(piece.size(), kTotal - lease.offset);
            for (std::size_t i = 0; i < count; ++i) piece[i] = byte_at(lease.offset + i);
            const int result = append_bytes(*store_, lease, piece.data(), count);
            if (result == kResumableSuperseded) break;
            ASSERT_EQ(result, 0);
        }
        offset = lease.offset;
        end_append(*store_, lease);
    }
    done = true;
    asker.join();
    ASSERT_EQ(offset_of(id), kTotal);
    EXPECT_EQ(complete(id, kTotal), "a.bin");
    const std::string stored = read_download("a.bin");
    ASSERT_EQ(stored.size(), kTotal);
    for (std::uint64_t at = 0; at < kTotal; ++at) ASSERT_EQ(stored[at], byte_at(at)) << at;
}

TEST_F(ResumableStoreTest, EachAddressHoldsItsShareOfTheTable) {
    std::vector<UploadId> phone;
    for (int i = 0; i < kAddressResumableUploadsMax; ++i) phone.push_back(create("f", kPhone));
    UploadId id{};
    EXPECT_EQ(create_resumable_upload(*store_, downloads_.c_str(), kPhone, "f", std::nullopt, id),
              kResumableAddressFull);
    // A cancelled one frees its place.
    EXPECT_EQ(cancel_upload(*store_, phone[0], kPhone), 0);
    phone[0] = create("f", kPhone);

    std::set<UploadId> ids(phone.begin(), phone.end());
    const int addresses = kResumableUploadsMax / kAddressResumableUploadsMax;
    for (int address = 1; address < addresses; ++address) {
        for (int i = 0; i < kAddressResumableUploadsMax; ++i) {
            ids.insert(create(("g" + std::to_string(address * 100 + i)).c_str(), kOther + address));
        }
    }
    // Every id drawn was a new one.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kResumableUploadsMax));
    EXPECT_EQ(create_resumable_upload(*store_, downloads_.c_str(), kOther, "h", std::nullopt, id),
              kResumableStoreFull);
}

// Four addresses with their whole shares leave room for a fifth.
TEST_F(ResumableStoreTest, FourFullSharesLeaveRoomForAnotherAddress) {
    for (std::uint32_t address = 0; address < 4; ++address) {
        for (int i = 0; i < kAddressResumableUploadsMax; ++i) create("f", kOther + address);
    }
    UploadId id{};
    EXPECT_EQ(create_resumable_upload(*store_, downloads_.c_str(), kPhone, "new", std::nullopt, id), 0);
}

// A waiting upload holds no open file: only an append holds one, and an
// append taken over by an offset request gives it back.
TEST_F(ResumableStoreTest, OnlyARunningAppendKeepsTheFileOpen) {
    const auto open_files = [this] {
        return std::count_if(store_->uploads.begin(), store_->uploads.end(),
                             [](const ResumableUpload& upload) {
                                 return upload.receiving && upload.receiving->file.handle != kInvalidFile;
                             });
    };
    const UploadId id = create("a.bin");
    create("b.bin");
    EXPECT_EQ(open_files(), 0);
    ASSERT_EQ(append(id, 0, "abc"), 0);
    EXPECT_EQ(open_files(), 0);
    AppendLease lease;
    std::uint64_t stored = 0;
    ASSERT_EQ(begin_append(*store_, id, kPhone, {3, std::nullopt, std::nullopt}, lease, stored), 0);
    EXPECT_EQ(open_files(), 1);
    ASSERT_EQ(append_bytes(*store_, lease, "de", 2), 0);
    EXPECT_EQ(offset_of(id), 5u);
    EXPECT_EQ(open_files(), 0);
    EXPECT_EQ(append_bytes(*store_, lease, "XY", 2), kResumableSuperseded);
    end_append(*store_, lease);
    // A refused append leaves it closed too.
    EXPECT_EQ(begin_append(*store_, id, kPhone, {1, std::nullopt, std::nullopt}, lease, stored),
              kResumableOffsetMismatch);
    EXPECT_EQ(open_files(), 0);
    ASSERT_EQ(append(id, 5, "f"), 0);
    EXPECT_EQ(complete(id, 6), "a.bin");
    EXPECT_EQ(read_download("a.bin"), "abcdef");
}

// Only stored bytes keep an upload: appends that bring none leave its age
// running, and it expires as if they had never come.
TEST_F(ResumableStoreTest, EmptyAppendsDoNotRenewAnUpload) {
    store_->idle_limit_ms = 1000;
    const UploadId id = create("a.bin");
    ASSERT_EQ(append(id, 0, "ab"), 0);
    for (int i = 0; i < 9; ++i) {
        g_now_ms += 100;
        ASSERT_EQ(append(id, 2, ""), 0);
        AppendLease lease;
        std::uint64_t stored = 0;
        ASSERT_EQ(begin_append(*store_, id, kPhone, {2, std::nullopt, std::nullopt}, lease, stored), 0);
        ASSERT_EQ(append_bytes(*store_, lease, "", 0), 0);
        end_append(*store_, lease);
    }
    UploadState state;
    ASSERT_EQ(upload_state(*store_, id, kPhone, state), 0);
    EXPECT_EQ(state.remaining_ms, 100u);
    g_now_ms += 100;
    EXPECT_EQ(upload_state(*store_, id, kPhone, state), kResumableUnknown);
    EXPECT_EQ(download_names(), "");
}

// A full table gives a completed entry first; else the entry of the upload
// that has stored nothing for the longest, once that is long enough; never
// one that stored bytes of late.
TEST_F(ResumableStoreTest, AFullTableGivesTheIdlestUploadsEntry) {
    const int addresses = kResumableUploadsMax / kAddressResumableUploadsMax;
    std::vector<UploadId> ids;
    for (int address = 0; address < addresses; ++address) {
        for (int i = 0; i < kAddressResumableUploadsMax; ++i) {
            const std::string name = "f" + std::to_string(ids.size());
            ids.push_back(create(name.c_str(), kPhone + static_cast<std::uint32_t>(address)));
            g_now_ms += 10;
        }
    }
    const std::uint32_t newcomer = kPhone + static_cast<std::uint32_t>(addresses);
    const auto create_new = [&](const char* name) {
        UploadId id{};
        return create_resumable_upload(*store_, downloads_.c_str(), newcomer, name, std::nullopt, id);
    };
    EXPECT_EQ(create_new("n0"), kResumableStoreFull);
    // The first upload stores a byte: it is no longer the idlest. The second,
    // created 10 ms after it, is 1 ms short of the idle time.
    g_now_ms = 1010 + kResumableRoomIdleMs - 1;
    ASSERT_EQ(append(ids[0], 0, "x"), 0);
    EXPECT_EQ(create_new("n1"), kResumableStoreFull);
    g_now_ms += 1;
    ASSERT_EQ(create_new("n2"), 0);
    UploadState state;
    EXPECT_EQ(upload_state(*store_, ids[1], kPhone, state), kResumableUnknown);
    EXPECT_FALSE(std::filesystem::exists(path_of(downloads_ + "f1.tmp")));
    EXPECT_EQ(offset_of(ids[0]), 1u);
    // The third is 10 ms short; then its entry goes too.
    EXPECT_EQ(create_new("n3"), kResumableStoreFull);
    g_now_ms += 10;
    ASSERT_EQ(create_new("n4"), 0);
    EXPECT_EQ(upload_state(*store_, ids[2], kPhone, state), kResumableUnknown);
    // A completed entry goes before any idle one.
    EXPECT_EQ(complete(ids[0], 1), "f0");
    g_now_ms += kResumableRoomIdleMs;
    ASSERT_EQ(create_new("n5"), 0);
    EXPECT_EQ(upload_state(*store_, ids[0], kPhone, state), kResumableUnknown);
    EXPECT_EQ(offset_of(ids[3]), 0u);
}

TEST_F(ResumableStoreTest, AFileThatCannotBeMadeGivesItsCode) {
    UploadId id{};
    const std::string missing = downloads_ + "missing/";
    EXPECT_EQ(create_resumable_upload(*store_, missing.c_str(), kPhone, "a", std::nullopt, id),
              test::missing_folder_code());
    for (const ResumableUpload& upload : store_->uploads) EXPECT_FALSE(upload.in_use);
}

TEST_F(ResumableStoreTest, UploadsLeftAloneExpireWithTheirFiles) {
    store_->idle_limit_ms = 1000;
    const UploadId idle = create("idle");
    const UploadId busy = create("busy");
    g_now_ms += 600;
    ASSERT_EQ(append(busy, 0, "x"), 0);
    g_now_ms += 500;
    expire_uploads(*store_);
    EXPECT_EQ(download_names(), "busy.tmp");
    UploadState state;
    EXPECT_EQ(upload_state(*store_, idle, kPhone, state), kResumableUnknown);
    EXPECT_EQ(offset_of(busy), 1u);
    // The next request of any kind clears what is due.
    g_now_ms += 1000;
    UploadId id{};
    ASSERT_EQ(create_resumable_upload(*store_, downloads_.c_str(), kOther, "new", std::nullopt, id), 0);
    EXPECT_EQ(download_names(), "new.tmp");
}

TEST_F(ResumableStoreTest, CancelAndTheStopPathsRemoveTheFiles) {
    const UploadId cancelled = create("cancelled");
    ASSERT_EQ(append(cancelled, 0, "abc"), 0);
    EXPECT_EQ(cancel_upload(*store_, cancelled, kPhone), 0);
    EXPECT_EQ(cancel_upload(*store_, cancelled, kPhone), kResumableUnknown);
    EXPECT_EQ(download_names(), "");

    create("a");
    ASSERT_EQ(append(create("b"), 0, "abc"), 0);
    write_download("kept", "x");
    discard_upload_files();
    // The stop leaves open handles to the process's end, which closes them.
    for (ResumableUpload& upload : store_->uploads) {
        if (!upload.receiving) continue;
        file_close(upload.receiving->file.handle);
        upload.receiving->file.handle = kInvalidFile;
    }
    EXPECT_EQ(download_names(), "kept");
}

}  // namespace
}  // namespace bw
