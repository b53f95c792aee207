// The channel over whatever transport it was opened with (here one in
// memory): unread bytes wait in its buffer and are handed out first, a full
// buffer makes room at its front, and sends go out through the transport.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/fake_transport.h"
#include "transport/client_channel.h"

namespace bw {
namespace {

// Drives one channel through fill, consume, receive and send against a scripted transport. Each
// test queues pieces or a failure in the fake, then checks return values together with the fake's
// receive count and the channel's begin and end marks. SetUp attaches the fake before each test
// body, so no socket is involved.
class ClientChannelTest : public ::testing::Test {
protected:
    void SetUp() override { fake_.attach(*channel_); }
    // Copies the unread span from begin without consuming it, so a check leaves the channel
    // unchanged.
    std::string unread() const { return std::string(channel_->buffer.data() + channel_->begin, channel_buffered(*channel_)); }

    test::FakeTransport fake_;
    // Declared after the fake, so it is destroyed first and the attached transport outlives the
    // channel.
    std::unique_ptr<ClientChannel> channel_ = std::make_unique<ClientChannel>();
};

TEST_F(ClientChannelTest, BufferedBytesComeFirstThenReceivesGoStraightToTheCaller) {
    fake_.pieces = {"GET / HTTP/1.1\r\n", "body"};
    ASSERT_EQ(channel_fill(*channel_), 16);
    channel_consume(*channel_, 4);
    EXPECT_EQ(unread(), "/ HTTP/1.1\r\n");

    char into[8] = {};
    ASSERT_EQ(channel_receive(*channel_, into, sizeof into), 8);
    EXPECT_EQ(std::string(into, 8), "/ HTTP/1");
    // The fill took 16 bytes and 4 were consumed, leaving 12: the first receive hands out 8, this
    // one the last 4. It returns short rather than topping up from the transport.
    ASSERT_EQ(channel_receive(*channel_, into, sizeof into), 4) << "the buffered rest, without a receive";
    EXPECT_EQ(fake_.receives, 1);
    ASSERT_EQ(channel_receive(*channel_, into, sizeof into), 4);
    EXPECT_EQ(std::string(into, 4), "body");
    EXPECT_EQ(channel_buffered(*channel_), 0u) << "a straight receive leaves the buffer alone";
    EXPECT_EQ(channel_receive(*channel_, into, 0), 0);
    EXPECT_EQ(channel_receive(*channel_, into, sizeof into), 0) << "the peer closed";
}

TEST_F(ClientChannelTest, AFullBufferMovesItsUnreadBytesToTheFrontOrSaysItIsFull) {
    fake_.pieces = {std::string(kChannelBufferSize, 'a'), "bc"};
    ASSERT_EQ(channel_fill(*channel_), static_cast<long>(kChannelBufferSize));
    // -2 keeps a full buffer distinct from a failed receive, -1.
    EXPECT_EQ(channel_fill(*channel_), -2) << "no room, nothing read";
    EXPECT_EQ(fake_.receives, 1);

    // Three unread bytes remain at the very end, so the next fill must move them to the front
    // before "bc" fits.
    channel_consume(*channel_, kChannelBufferSize - 3);
    ASSERT_EQ(channel_fill(*channel_), 2);
    EXPECT_EQ(channel_->begin, 0u);
    EXPECT_EQ(unread(), "aaabc");
}

TEST_F(ClientChannelTest, ConsumingEverythingEmptiesTheBuffer) {
    fake_.pieces = {"abc"};
    ASSERT_EQ(channel_fill(*channel_), 3);
    // Asking for 10 with only 3 buffered must not push begin past end; both return to 0.
    channel_consume(*channel_, 10);
    EXPECT_EQ(channel_->begin, 0u);
    EXPECT_EQ(channel_->end, 0u);
}

TEST_F(ClientChannelTest, AFailedReceiveIsPassedOn) {
    fake_.after_pieces = -1;
    char into[4];
    EXPECT_EQ(channel_fill(*channel_), -1);
    EXPECT_EQ(channel_receive(*channel_, into, sizeof into), -1);
}

TEST_F(ClientChannelTest, SendsGoThroughTheTransport) {
    EXPECT_EQ(channel_send(*channel_, "HTTP/1.1 200 OK\r\n", 17), 0);
    // A zero-length send succeeds and adds nothing to what was sent.
    EXPECT_EQ(channel_send(*channel_, "x", 0), 0);
    EXPECT_EQ(fake_.sent, "HTTP/1.1 200 OK\r\n");
    fake_.send_fails = true;
    EXPECT_EQ(channel_send(*channel_, "more", 4), -1);
}

// Uses no fixture, since SetUp would attach the fake over the default being checked.
TEST(SocketTransport, IsWhatANewChannelUses) {
    const auto channel = std::make_unique<ClientChannel>();
    EXPECT_EQ(channel->transport.receive, socket_transport().receive);
    EXPECT_EQ(channel->transport.send, socket_transport().send);
    EXPECT_FALSE(channel->transport.encrypted);
}

}  // namespace
}  // namespace bw
