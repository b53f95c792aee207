#pragma once
// Flushes a file to disk on a thread of its own while its writer goes on
// adding to it, so that the flush an upload waits for before its answer finds
// little left to do. A disk whose flush makes its host write out what it
// holds would otherwise spend a good part of a large upload's time in that
// one last flush, with the connection idle.

#include "platform/fs.h"

namespace bw {

struct FlushBehind;

// Starts the flushing thread for file, which stays open until
// flush_behind_end. nullptr when no thread could be started: the file is then
// flushed only at its end, as any other.
FlushBehind* flush_behind_start(FileHandle file);

// Asks for everything written so far to be flushed. false when a flush is
// still under way (nothing is asked then: ask again after more writes).
bool flush_behind_ask(FlushBehind& flusher);

// Waits for a flush under way, ends the thread and frees flusher. The file's
// handle is not touched by the thread after this returns. 0, or the code of
// the first flush that failed: the file's data may not all be on disk, and a
// later flush of the same handle need not say so again.
int flush_behind_end(FlushBehind* flusher);

}  // namespace bw
