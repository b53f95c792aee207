#pragma once
// The three ways file_rename_new may rename without replacing, strongest
// first. A filesystem refuses the first two by itself (FAT has neither), so
// the tests pick where the descent starts to run the later ones anywhere.

namespace bw {

enum class RenameMethod : int {
    kNoReplace = 0,     // one call that refuses an existing target
    kHardLink = 1,      // a link, which never replaces, then the old name removed
    kCheckThenMove = 2, // a test for the target, then a plain rename
};

// For tests only: file_rename_new starts at method instead of the first.
void start_rename_at(RenameMethod method);

}  // namespace bw
