#pragma once
// The thread that draws the grid's changes where the console shows, at a
// steady pace. Threads that write to the grid only mark what they changed;
// the painter renders those cells with the console lock held and sends them
// with it let go, so a terminal that takes no bytes (a paused remote
// session, a pseudo-terminal nobody reads) holds the painter alone, never a
// transfer that shows its progress.

#include <chrono>
#include <mutex>

namespace bw {

// At most this many paints a second: the eye sees no more, and a burst of
// small transfers that changes the same cells thousands of times a second
// costs one drawing per period.
inline constexpr std::chrono::milliseconds kPaintPeriod{40};

// The backend's paint: takes painter_output_lock(), then the console lock to
// render what changed, then sends it with the console lock let go.
using PaintBody = void (*)();

// Starts a painter that runs paint whenever painter_wake() asks, at most once
// a period; a painter started before stops. Called by console_open. 0, or an
// error code when no thread could be started.
int painter_start(PaintBody paint);

// Asks for a paint. Cheap when one is already asked for; any thread.
void painter_wake();

// Ends the painter: it paints no more once its current paint is done. It is
// not waited for, so that an exit path on a thread that holds the console
// lock cannot wait on a painter that wants it.
void painter_stop();

// Held while bytes go to the terminal, so that what the painter sends and
// what console_open and console_restore send never mix. Taken before the
// console lock, never while holding it (but by console_restore, bounded).
std::mutex& painter_output_lock();

// Takes painter_output_lock(), giving up after a while: the painter may be
// stuck sending to a terminal that takes nothing. Returns whether it holds it.
bool painter_try_lock_output_for_exit();

}  // namespace bw
