#pragma once
// Flushes a file to disk on a thread of its own while its writer goes on
// adding to it, so that the flush an upload waits for before its answer finds
// little left to do. A disk whose flush makes its host write out what it
// holds would otherwise spend a good part of a large upload's time in that
// one last flush, with the connection idle.

#include "platform/fs.h"

namespace bw {

struct FlushBehind;

// Starts the flushing thread for file, on a handle of its own: the writer's
// handle may be closed and another opened meanwhile (an upload resting between
// appends). nullptr when no thread could be started: the file is then flushed
// only at its end, as any other.
FlushBehind* flush_behind_start(FileHandle file);

// Asks for everything written so far to be flushed. false when a flush is
// still under way (nothing is asked then: ask again after more writes).
bool flush_behind_ask(FlushBehind& flusher);

// The writer's handle is about to be closed between appends. A flusher with
// no flush under way or asked ends here, and nullptr comes back (with the
// code of a flush that failed in failure, else 0); one still flushing goes on
// with its own handle and comes back, to be ended later: the writer's close
// does not wait for the disk.
FlushBehind* flush_behind_rest(FlushBehind* flusher, int& failure);

// Waits for a flush under way, ends the thread and frees flusher. The file's
// handle is not touched by the thread after this returns. 0, or the code of
// the first flush that failed: the file's data may not all be on disk, and a
// later flush of the same handle need not say so again.
int flush_behind_end(FlushBehind* flusher);

}  // namespace bw
