/*
 * Keeps the registry as a list in memory: Load reads, deciphers and parses a file into entries_,
 * Put and Remove change that list alone, and Save enciphers it back to a path. A caller therefore
 * loads, edits and then saves, and an edit without a Save is lost.
 */
#include "app_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli_failure.h"
#include "codec/app_registry.h"
#include "file_io.h"
#include "state_codec.h"

namespace {

void CheckField(const char* what, const std::string& value) {
  if (value.empty()) throw CliFailure(kBadInput, std::string(what) + " is empty");
  if (!AppRegistry::CanCarry(value)) {
    throw CliFailure(kBadInput, std::string(what) + " \"" + value +
                                    "\" holds a character the registry cannot carry");
  }
}

}  // namespace

AppFile AppFile::Load(const std::string& path, bool missing_ok) {
  AppFile file;
  // ENOENT alone counts as missing; any other access failure goes on to the read, which reports
  // it.
  if (missing_ok && access(path.c_str(), F_OK) != 0 && errno == ENOENT) return file;
  file.entries_ =
      AppRegistry::Parse(StateCodec::Decode(FileIo::Read(path, FileIo::kMaxInput), path));
  return file;
}

void AppFile::Put(const AppEntry& entry) {
  CheckField("application key", entry.app_key);
  CheckField("developer key", entry.developer_key);
  // The first record of the key is replaced in place; later duplicates,
  // which lookups never reach, go.
  bool replaced = false;
  // With records a, b, a, putting a overwrites the first, keeps b and erases the last. erase
  // already returns the next element, so that branch must not advance the iterator again.
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->app_key != entry.app_key) {
      ++it;
    } else if (!replaced) {
      *it++ = entry;
      replaced = true;
    } else {
      it = entries_.erase(it);
    }
  }
  if (!replaced) entries_.push_back(entry);
}

bool AppFile::Remove(const std::string& app_key) {
  const size_t before = entries_.size();
  for (auto it = entries_.begin(); it != entries_.end();) {
    it = it->app_key == app_key ? entries_.erase(it) : it + 1;
  }
  return entries_.size() != before;
}

std::string AppFile::Text() const { return AppRegistry::Format(entries_); }

void AppFile::Save(const std::string& path) const {
  if (entries_.empty()) {
    // ENOENT is accepted, so saving an empty registry that had no file succeeds.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      throw CliFailure(kBadInput, path + ": cannot remove: " + std::strerror(errno));
    }
    return;
  }
  StateCodec::Write(path, Text());
}
