#include "usage_records.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "cli_failure.h"
#include "codec/app_registry.h"
#include "file_io.h"
#include "state_codec.h"
#include "usage/record_format.h"

namespace fs = std::filesystem;

namespace {

namespace rf = RecordFormat;

constexpr char kUserInfo[] = "VESK_USER_INFO";
constexpr size_t kKeyDirLength = 32;  // MD5 hex

// Lower-case hex does not match, so a directory named that way is passed over and not searched.
bool IsKeyDirName(const std::string& name) {
  if (name.size() != kKeyDirLength) return false;
  for (char c : name) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// The names of a directory's entries, and which of them are directories.
struct Listing {
  std::set<std::string> files;
  std::set<std::string> dirs;
};

Listing List(const std::string& dir) {
  Listing listing;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) throw CliFailure(kBadInput, dir + ": " + ec.message());
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) throw CliFailure(kBadInput, dir + ": " + ec.message());
    std::error_code type_ec;
    // A symbolic link to a directory counts as a file and is therefore never entered. So does an
    // entry whose type cannot be read, since is_directory then returns false.
    const bool is_dir = it->is_directory(type_ec) && !it->is_symlink(type_ec);
    (is_dir ? listing.dirs : listing.files).insert(it->path().filename().string());
  }
  // An iterator that fails to advance becomes equal to the end iterator and leaves the loop, so
  // the error has to be checked once more here.
  if (ec) throw CliFailure(kBadInput, dir + ": " + ec.message());
  return listing;
}

// max_index is itself a valid index: with a maximum of 2, the names for 0, 1 and 2 are tried.
bool HasIndexed(const std::set<std::string>& names, const char* prefix, int max_index) {
  for (int i = 0; i <= max_index; ++i) {
    if (names.count(rf::IndexedName(prefix, i)) != 0) return true;
  }
  return false;
}

// A name the library's usage store or state directory uses.
bool IsLibraryName(const std::string& name) {
  static const char* const kFixed[] = {kUserInfo,          AppRegistry::kFileName,
                                       rf::kSettingsFile,  rf::kCustomIdList,
                                       rf::kActiveCurrent, rf::kActivePrevious};
  for (const char* fixed : kFixed) {
    if (name == fixed) return true;
  }
  // HasIndexed searches a set, so the single name is wrapped in one. Building each valid name and
  // comparing avoids parsing the index, and an index past the maximum is not recognised.
  const std::set<std::string> one = {name};
  return HasIndexed(one, rf::kCrashPrefix, rf::kMaxIndex) ||
         HasIndexed(one, rf::kCustomPrefix, rf::kMaxIndex) ||
         HasIndexed(one, rf::kUserHisPrefix, rf::kMaxIndex) ||
         HasIndexed(one, rf::kAccessTimePrefix, rf::kMaxAccessTimeIndex);
}

class Reader {
 public:
  Reader(const std::string& top, std::vector<UsageRecord>& out, std::vector<std::string>* skipped)
      : top_(top), out_(out), skipped_(skipped) {}

  // The records of one directory: top itself (app_dir empty) or a key's.
  void Directory(const std::string& app_dir, const Listing& listing) {
    app_dir_ = app_dir;
    const std::set<std::string>& names = listing.files;
    // Names that are directories are files the store cannot read either.
    for (const std::string& name : listing.dirs) {
      if (IsLibraryName(name)) {
        throw CliFailure(kBadInput, Path(name) + ": not a regular file");
      }
    }
    ForIndexed(names, rf::kCrashPrefix, rf::kMaxIndex, [this](const std::string& name) {
      std::string bytes;
      if (Bytes(name, &bytes)) Single(name, "crash")->payloads.push_back(std::move(bytes));
    });
    if (names.count(rf::kActivePrevious) != 0) Activity(rf::kActivePrevious, false);
    ForIndexed(names, rf::kAccessTimePrefix, rf::kMaxAccessTimeIndex,
               [this](const std::string& name) { AccessTime(name); });
    ForIndexed(names, rf::kCustomPrefix, rf::kMaxIndex,
               [this](const std::string& name) { Custom(name); });
    ForIndexed(names, rf::kUserHisPrefix, rf::kMaxIndex,
               [this](const std::string& name) { UserHistory(name); });
    if (names.count(rf::kActiveCurrent) != 0) Activity(rf::kActiveCurrent, true);
  }

 private:
  template <typename Fn>
  static void ForIndexed(const std::set<std::string>& names, const char* prefix, int max_index,
                         Fn fn) {
    // Counts down, so the highest index, which is the oldest file, comes first. With indexes 0 and
    // 2 present, fn gets 2 and then 0; the gap is skipped.
    for (int i = max_index; i >= 0; --i) {
      const std::string name = rf::IndexedName(prefix, i);
      if (names.count(name) != 0) fn(name);
    }
  }

  std::string Relative(const std::string& name) const {
    return app_dir_.empty() ? name : app_dir_ + "/" + name;
  }
  std::string Path(const std::string& name) const { return top_ + "/" + Relative(name); }
  // The bytes of a record file within the library's bound; false (the
  // file named in skipped_) for a larger one, which is not read.
  bool Bytes(const std::string& name, std::string* bytes) {
    struct stat st {};
    const std::string path = Path(name);
    if (stat(path.c_str(), &st) != 0)
      throw CliFailure(kBadInput, path + ": " + std::strerror(errno));
    if (static_cast<uint64_t>(st.st_size) > kMaxRecordFileBytes) {
      if (skipped_ != nullptr) {
        skipped_->push_back(path + ": " + std::to_string(st.st_size) +
                            " bytes, over the library's bound of " +
                            std::to_string(kMaxRecordFileBytes) +
                            " for a record file (the library deletes it unread): skipped");
      }
      return false;
    }
    *bytes = FileIo::Read(path, kMaxRecordFileBytes);
    return true;
  }

  // An appended file holding nothing: listed as empty.
  void Empty(const std::string& name, const char* kind) { Single(name, kind)->empty_file = true; }

  // Adds a record with its common fields set and returns it for the caller to fill. The pointer
  // leads into out_ and holds only until the next record is added, which may move the vector's
  // storage.
  UsageRecord* Single(const std::string& name, const char* kind) {
    UsageRecord record;
    record.file = Relative(name);
    record.app_dir = app_dir_;
    record.kind = kind;
    out_.push_back(record);
    return &out_.back();
  }

  [[noreturn]] void Malformed(const std::string& name, const std::string& why) const {
    throw CliFailure(kBadInput, Path(name) + ": not a usage record file (" + why + ")");
  }

  void Custom(const std::string& name) {
    std::string bytes;
    if (!Bytes(name, &bytes)) return;
    if (bytes.empty()) return Empty(name, "custom");
    std::string_view id;
    std::string_view data;
    if (!rf::ReadCustom(bytes, &id, &data)) {
      Malformed(name, "shorter than a custom id and its data");
    }
    UsageRecord* record = Single(name, "custom");
    record->id = std::string(id);
    record->payloads.emplace_back(data);
  }

  void AccessTime(const std::string& name) {
    std::string bytes;
    if (!Bytes(name, &bytes)) return;
    if (bytes.empty()) return Empty(name, "access-time");
    // A malformed file fails the whole listing: the records already taken
    // from it go with the rest.
    const bool whole = rf::ReadAccessTime(bytes, [&](std::string_view payload) {
      Single(name, "access-time")->payloads.emplace_back(payload);
    });
    if (!whole) Malformed(name, "the last record has no line feed");
  }

  void UserHistory(const std::string& name) {
    std::string bytes;
    if (!Bytes(name, &bytes)) return;
    if (bytes.empty()) return Empty(name, "user-history");
    size_t whole = 0;
    const rf::HistoryEnd end = rf::ReadHistory(bytes, [&](const rf::HistoryBlocks& history) {
      UsageRecord* record = Single(name, "user-history");
      for (std::string_view block : history.blocks) record->payloads.emplace_back(block);
      ++whole;
    });
    if (end != rf::HistoryEnd::kWhole) {
      const std::string record = "record " + std::to_string(whole + 1);
      Malformed(name, record + (end == rf::HistoryEnd::kCutHeader ? " has a cut header"
                                                                  : " is longer than the file"));
    }
  }

  // Makes one record for each line of the deciphered text, so several records can carry the same
  // file name. The caller tells which day it is, as the text is not examined for that.
  void Activity(const char* name, bool current_day) {
    const std::string text =
        StateCodec::Decode(FileIo::Read(Path(name), FileIo::kMaxInput), Path(name));
    for (const std::string& line : rf::ActivityLines(text)) {
      UsageRecord* record = Single(name, "activity");
      record->payloads.push_back(line);
      record->current_day = current_day;
    }
  }

  const std::string top_;
  std::vector<UsageRecord>& out_;
  std::vector<std::string>* const skipped_;
  std::string app_dir_;
};

// The length of the UTF-8 sequence led by c (0: not a lead byte).
size_t SequenceLength(unsigned char c) {
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 could only lead overlong forms of ASCII, and leads above 0xF4 would go past
  // U+10FFFF, so these get 0, as do the continuation bytes 0x80 to 0xBF.
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

}  // namespace

namespace UsageRecords {

std::vector<UsageRecord> Read(const std::string& dir, std::vector<std::string>* skipped) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) throw CliFailure(kBadInput, dir + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) throw CliFailure(kBadInput, dir + ": not a directory");
  const Listing top = List(dir);

  std::vector<std::pair<std::string, Listing>> key_dirs;
  bool library_seen = false;
  for (const std::string& name : top.files) library_seen = library_seen || IsLibraryName(name);
  for (const std::string& name : top.dirs) {
    library_seen = library_seen || IsLibraryName(name);
    if (!IsKeyDirName(name)) continue;
    Listing listing = List(dir + "/" + name);
    for (const std::string& file : listing.files) {
      library_seen = library_seen || IsLibraryName(file);
    }
    key_dirs.emplace_back(name, std::move(listing));
  }
  if (!library_seen && !(top.files.empty() && top.dirs.empty())) {
    throw CliFailure(kBadInput, dir + ": not an upload directory (holds none of the usage files)");
  }

  std::vector<UsageRecord> records;
  Reader reader(dir, records, skipped);
  reader.Directory("", top);
  for (const auto& key_dir : key_dirs) reader.Directory(key_dir.first, key_dir.second);
  return records;
}

// Steps through the bytes one whole UTF-8 sequence at a time. An empty string counts as text,
// which is why Decode tests for it separately.
bool IsText(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    if (c == 0x7f) return false;
    const size_t length = SequenceLength(c);
    // Checking what is left first keeps bytes[i + k] in range: a three-byte lead with only two
    // bytes remaining ends here.
    if (length == 0 || bytes.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      // A continuation byte has 10 as its top two bits, so masking with 0xC0 must give 0x80.
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace UsageRecords
