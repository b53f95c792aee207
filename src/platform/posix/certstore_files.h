#pragma once
// The files behind the user's stores: a data folder under the profile,
// readable by the user alone, with one folder per certificate store and one
// for the persisted keys.
//
//   <profile>/.brindleway/            mode 0700
//   <profile>/.brindleway/MY/         certificates, one PEM file each
//   <profile>/.brindleway/keys/       keys, <name>.pem, mode 0600

#include <cstddef>

namespace bw {

inline constexpr std::size_t kStorePathSize = 1024;

// Fills out with the folder <profile>/.brindleway/<leaf>, creating both levels
// (mode 0700) when missing. 0 or an error code.
int store_folder(const char* leaf, char* out, std::size_t capacity);

// Replaces folder/name with the bytes in one step: a reader sees the old file
// or the new one, never a part. The file is readable by the user only.
int write_file_atomically(const char* folder, const char* name, const void* bytes, std::size_t count);

// Reads a whole small file into out; the count, or -1 with *error set.
long read_small_file(const char* path, char* out, std::size_t capacity, int* error);

}  // namespace bw
