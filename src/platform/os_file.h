// OsFile: the few file operations the usage records need beyond the C
// library: appending a record in one system call, writing a new file, and
// making a directory, each readable by its owner only.
//
// Thread-safety: stateless; callers serialise writes of one file.
#ifndef VESK_PLATFORM_OS_FILE_H_
#define VESK_PLATFORM_OS_FILE_H_

#include <cstddef>
#include <cstdint>

namespace OsFile {

struct Piece {
  const void* data;
  size_t size;
};

// Appends the pieces in order with one write, creating the file (mode 0600)
// when missing. On success *size_after (when not null) is the file's length
// afterwards. When not every byte could be written the file is cut back to
// its earlier length and false is returned.
bool Append(const char* path, const Piece* pieces, size_t count, int64_t* size_after);

// Creates or truncates the file (mode 0600 when created) and writes the
// bytes. False, with the file removed, when any byte could not be written.
bool WriteNew(const char* path, const void* data, size_t size);

// Creates one directory level with mode 0700. True when the directory
// exists afterwards (made now or before).
bool MakePrivateDir(const char* path);

}  // namespace OsFile

#endif  // VESK_PLATFORM_OS_FILE_H_
