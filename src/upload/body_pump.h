#pragma once
// Moves a request body of known length from the connection into whatever
// stores it, piece by piece: every byte once, in order. A body of more than
// one piece is received on the connection's thread while a writer thread
// stores the pieces before it, so an upload goes at the pace of the slower of
// the two rather than at their sum.

#include <cstddef>
#include <cstdint>

#include "transport/client_channel.h"
#include "upload/body_scanner.h"
#include "upload/transfer_display.h"

namespace bw {

// The body is received and stored in pieces of this size (the last one
// shorter): a TLS record brings at most 16 KiB, and a write per record costs
// the file system more than the data does.
inline constexpr std::size_t kPumpPieceSize = 128 * 1024;
// Pieces in flight between the receiving and the writing thread: one being
// received while the other is stored. More would not go faster (the slower
// side sets the pace) and would cost an upload's memory.
inline constexpr std::size_t kPumpPieces = 2;
// Writable room in front of every piece, the store's to use (the form's
// delimiter scan keeps the bytes it held back there).
inline constexpr std::size_t kPumpFrontRoom = kScanHoldRoom;

// Where the body comes from: count received (at most capacity), 0 when the
// peer has closed, below 0 on failure (the channel's limit ran out included).
struct BodySource {
    long (*receive)(void* context, char* into, std::size_t capacity) = nullptr;
    void* context = nullptr;
};

// The connection's channel: the bytes already buffered behind the request
// head first.
BodySource channel_body_source(ClientChannel& channel);

// Stores one piece, which arrived whole unless it is the last before a cut;
// kPumpFrontRoom bytes in front of piece may be written. 0, or a code
// (anything but 0) that ends the body: nothing further is received or stored.
struct PieceStore {
    int (*store)(void* context, char* piece, std::size_t count) = nullptr;
    void* context = nullptr;
};

enum class PumpEnd : std::uint8_t {
    kComplete,     // every byte received and stored
    kClosed,       // the peer closed before the end
    kFailed,       // receiving failed (or the channel's limit ran out)
    kStoreFailed,  // the store refused a piece: store_result says why
};

struct PumpOutcome {
    PumpEnd end = PumpEnd::kComplete;
    std::uint64_t received = 0;
    int store_result = 0;
};

// Receives length bytes and stores them in order. Each receive is noted on
// the transfer display, and each piece but the one that completes the body is
// counted by it. On a cut every byte received before it (the piece under way
// included) is stored before this returns; a store's refusal stops the
// receiving at once and is what is reported. When this returns, the store is
// no longer called from any thread.
PumpOutcome pump_body(BodySource source, std::uint64_t length, PieceStore store, UploadProgress& progress);

}  // namespace bw
