// UsageFiles: the file operations of the usage store. A whole record (crash
// and custom) is one durable write to a temporary that names its length and
// check value, then renamed: a crash leaves no torn record under a record
// name, and a whole one at its temporary is taken in at the next start;
// enciphered whole files go through StateFile, which replaces them
// crash-safely. Appended record files stay appends; an append that cannot be
// written whole is cut back to the length it had before. Files made here
// are readable by their owner only, directories likewise.
//
// Thread-safety: stateless; callers serialise writes of one file.
#ifndef VESK_USAGE_USAGE_FILES_H_
#define VESK_USAGE_USAGE_FILES_H_

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "platform/os_file.h"

namespace UsageFiles {

// A whole record written with one durable write, before it takes its
// name: the bytes go to a fresh temporary beside path whose name tells
// their length and check value (RecordTempStem + six characters), with one
// data sync and no directory sync. True with the temporary's path in *temp.
// A kill or power loss before the rename onto path leaves the temporary,
// which IsWholeRecordTemp tells from one cut short.
bool WriteRecordTemp(const std::string& path, const std::string& bytes, std::string* temp);
std::string RecordTempStem(const std::string& path, const std::string& bytes);
// Whether name is a record temporary of the file named base (in the same
// directory), and whether bytes, its contents, are all the record it was
// written for (its length and check value as the name tells).
bool IsRecordTempName(const std::string& base, const std::string& name);
bool IsWholeRecordTemp(const std::string& base, const std::string& name, const std::string& bytes);
// Renames the temporary file of path (path + kTempSuffix, as an earlier
// version left a whole record) onto path.
bool CommitTemp(const std::string& path);
// Replaces path with the bytes crash-safely.
bool WriteWhole(const std::string& path, const std::string& bytes);
// Appends the pieces in order. On success size_after is the file's length
// afterwards. On failure the file keeps the length it had before.
bool Append(const std::string& path, const OsFile::Piece* pieces, size_t count,
            int64_t* size_after);
// Creates one directory level, owner-only. True when it exists afterwards
// as a directory of its own (a symbolic link there is not one).
bool MakePrivateDir(const std::string& path);
// True when path itself is a directory, no symbolic link followed (see
// OsFile::IsOwnDirectory); *error receives the error number otherwise.
bool IsOwnDir(const std::string& path, int* error = nullptr);
bool Exists(const std::string& path);
bool Remove(const std::string& path);
// Renames from onto to; false when from is missing or the rename fails.
bool Rename(const std::string& from, const std::string& to);
// Renames from to to only when nothing is at to: false with *taken true
// when something is, false with *taken false when the rename failed.
bool RenameToFree(const std::string& from, const std::string& to, bool* taken);
// Names of the entries of a directory (empty when it cannot be read).
std::set<std::string> List(const std::string& dir);
// Whole contents of a record file, opened as the state files are: only a
// regular file at the path itself (no symbolic link followed, no FIFO or
// device, the open never blocks) of at most max_size bytes is read. An
// empty file reads as empty. False for anything else; *too_large (when
// given) tells a file above max_size, which is not read at all.
bool Read(const std::string& path, std::string& bytes, uint32_t max_size,
          bool* too_large = nullptr);
// Whole contents of a state file (the activity files): only a regular file
// at the path itself, of at most StateFile::kMaxFileSize bytes, is read;
// false for anything else, a larger file included (it is not read).
bool ReadState(const std::string& path, std::string& bytes);

inline constexpr char kTempSuffix[] = ".tmp";

}  // namespace UsageFiles

#endif  // VESK_USAGE_USAGE_FILES_H_
