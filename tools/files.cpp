/*
 * Reads a whole file into memory and replaces a file in one step. WriteFileAtomically fills and
 * closes a temporary file next to the target, then renames it over the target, so a failed write
 * leaves the old content in place. Failures return false with a message that starts with the path.
 */
#include "tools/files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#define OMBREL_GETPID _getpid
#else
#include <unistd.h>
#define OMBREL_GETPID getpid
#endif

namespace ombrel {

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  uint8_t chunk[65536];
  size_t n;
  // A count of 0 means either the end or a read error; ferror tells them apart after the loop.
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    bytes->insert(bytes->end(), chunk, chunk + n);
    // Checked after each chunk, so exactly 1 GiB still passes and reading stops soon after the
    // limit.
    if (bytes->size() > 0x40000000u) {
      std::fclose(f);
      *error = path + ": the file is larger than 1 GiB";
      return false;
    }
  }
  const bool failed = std::ferror(f);
  // Saved before fclose, which may change errno.
  const int saved = errno;
  std::fclose(f);
  if (failed) *error = path + ": " + std::strerror(saved);
  return !failed;
}

std::string TemporaryPathBeside(const std::string& path) {
  // Unique per process and call, so two writers of one path never share a temporary file.
  static std::atomic<uint32_t> counter{0};
  // Staying in the target's directory lets the rename work without crossing file systems. For
  // out.png the name looks like out.png.part-1234-1.
  return path + ".part-" + std::to_string(OMBREL_GETPID()) + "-" + std::to_string(++counter);
}

bool WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size, std::string* error) {
  const std::string temporary = TemporaryPathBeside(path);
  // Cleared so that a short write that sets no errno is reported as "write error" and not as some
  // older failure.
  errno = 0;
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  int saved = errno;
  // Buffered bytes may reach the file only on closing, so a failed close counts as a failed write.
  // An earlier write error keeps its own code.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  std::error_code ec;
  if (ok) {
    std::filesystem::rename(temporary, path, ec);
    if (!ec) return true;
    *error = path + ": " + ec.message();
  } else {
    *error = path + ": " + (saved ? std::strerror(saved) : "write error");
  }
  std::filesystem::remove(temporary, ec);
  return false;
}

}  // namespace ombrel
