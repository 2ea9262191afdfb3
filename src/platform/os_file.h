// OsFile: the file operations of the usage records beyond OsAdapter's:
// appending a record in one system call (the record files take thousands of
// appends a second), and making a directory, each private to the user.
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
// when missing; like OsAdapter's opens, a symbolic link at the path is not
// followed and the open never blocks. On success *size_after (when not null) is the file's length
// afterwards; with a null size_after the length is not read (one system call
// less). When not every byte could be written the file is cut back to
// its earlier length and false is returned.
bool Append(const char* path, const Piece* pieces, size_t count, int64_t* size_after);

// Creates one directory level with mode 0700. True when the directory
// exists afterwards (made now or before).
bool MakePrivateDir(const char* path);

}  // namespace OsFile

#endif  // VESK_PLATFORM_OS_FILE_H_
