// OsFile: the file operations of the usage records beyond OsAdapter's:
// appending a record in one system call (the record files take thousands of
// appends a second), and making a directory, each private to the user.
//
// Thread-safety: stateless; callers serialise writes of one file.
#ifndef VESK_PLATFORM_OS_FILE_H_
#define VESK_PLATFORM_OS_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os_adapter.h"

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
//
// Every function here that can fail on a file or descriptor takes an
// optional `error`: on failure it receives the system's error number
// (errno style, on Windows mapped from the system's code), which
// OsAdapter::OS_PathError turns into the text for the caller's detail and
// log line. Left alone on success.
bool Append(const char* path, const Piece* pieces, size_t count, int64_t* size_after,
            int* error = nullptr);

// The same append on a descriptor kept open for it (OpenForAppend): one
// write of all pieces at the end of the file, a torn record cut back, and
// *size_after (when not null) the length afterwards. False on any failure;
// the descriptor stays open for the caller to close.
bool AppendTo(OsAdapter::Descriptor fd, const Piece* pieces, size_t count, int64_t* size_after,
              int* error = nullptr);

// Opens the file for appending records as Append does (mode 0600 when made,
// no link followed, no blocking open); every write through the descriptor
// goes to the current end of the file. kNoDescriptor on failure. Closed with
// OsAdapter::OS_CloseDescriptor.
OsAdapter::Descriptor OpenForAppend(const char* path, int* error = nullptr);

// Cuts the regular file at path back to length bytes (a symbolic link at
// the path is not followed, a missing file is not made, the open never
// blocks). False when it cannot be opened or cut.
bool CutTo(const char* path, int64_t length, int* error = nullptr);

// True while the file open as fd has a name at all (not removed); one
// cheap query on the descriptor, no path lookup.
bool StillLinked(OsAdapter::Descriptor fd);

// True when path still names the file open as fd (not removed, renamed or
// replaced since it was opened).
bool StillNamed(OsAdapter::Descriptor fd, const char* path);

// A change watch: reports from the system, without a query per file, that
// a watched file may have lost its name (removed, renamed, replaced; other
// changes of its attributes are reported too). The report is queued by the
// call that makes the change, so a check after that call returns sees it.
// kNoDescriptor where the system offers none (callers then query each file,
// StillLinked). Closed with OsAdapter::OS_CloseDescriptor.
OsAdapter::Descriptor OpenChangeWatch();

// Starts watching the file now at path; its id (>= 0, the same for every
// name of one file), or -1 when it cannot be watched.
int Watch(OsAdapter::Descriptor watch, const char* path);

// Stops watching the file of id (an id no longer watched is ignored).
void Unwatch(OsAdapter::Descriptor watch, int id);

// True when anything was reported since the last call, or the reports could
// not be read: every watched file may have changed. Takes the reports.
bool ChangeReported(OsAdapter::Descriptor watch);

// Writes size bytes to a new file at a fresh name, stem followed by six
// characters that make it unique (created exclusively, so nothing at the
// name is opened or followed; mode 0600), makes its bytes durable (a data
// sync, which on a new file also records its name) and closes it: one sync,
// nothing of the directory synced. True with the name in *made; on failure
// no file is left and *error (when given) holds the error number.
bool WriteNewDurable(const std::string& stem, const void* data, size_t size, std::string* made,
                     int* error = nullptr);

// Renames the file at from to to, only when nothing is at to (false with
// EEXIST then, both names untouched): one step where the file system
// offers it, so a caller that would otherwise look first saves the look.
bool RenameNoReplace(const char* from, const char* to, int* error = nullptr);

// Creates one directory level with mode 0700. True when the directory
// exists afterwards (made now or before); a symbolic link at the path (on
// Windows, a reparse point) is not a directory, even when it leads to one
// (ELOOP), nor is any other file (ENOTDIR).
bool MakePrivateDir(const char* path, int* error = nullptr);

// True when path itself names a directory: opened as a directory without
// following a symbolic link in its last component (on Windows, a reparse
// point: a junction or a link). False for a link (ELOOP), another kind of
// file (ENOTDIR) or a failed open (its error number).
bool IsOwnDirectory(const char* path, int* error = nullptr);

}  // namespace OsFile

#endif  // VESK_PLATFORM_OS_FILE_H_
