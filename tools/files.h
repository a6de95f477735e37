// Whole-file reading and writing for the command-line tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel {

// Appends the file's bytes. False with "path: reason" when it cannot be read or is larger than 1 GiB.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

// A name for a new temporary file beside path (in its folder, so that a rename can replace path), unique per process
// and call.
std::string TemporaryPathBeside(const std::string& path);

// Writes the bytes to a new file beside path and renames it over path, so that a reader sees the old file or the
// whole new one, never a part. False with "path: reason" on failure; the old file then stays as it was and no
// temporary file is left behind.
bool WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size, std::string* error);
inline bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  return WriteFileAtomically(path, bytes.data(), bytes.size(), error);
}

}  // namespace ombrel
