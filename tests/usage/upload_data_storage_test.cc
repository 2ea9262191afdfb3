// The record store on its own: the exact bytes of every record kind, the
// rotation at each kind's highest index, bad items and unwritable places,
// daily activity counting across a day change, the custom-id list and the
// order in which the uploader is handed files.
#include "usage/upload_data_storage.h"
#include "usage/usage_files.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "codec/md5.h"
#include "codec/state_file.h"
#include "support/temp_dir.h"
#include "usage/record_files.h"
#include "usage_test_util.h"

namespace {

// A number that names no kind.
constexpr UsageKind kNoKind = static_cast<UsageKind>(kUsageKindCount);

using vesk_test::FileExists;
using vesk_test::ReadFile;
using vesk_test::TempDir;
using vesk_test::WriteFile;
using vesk_usage_test::AccessTime;
using vesk_usage_test::Crash;
using vesk_usage_test::Custom;
using vesk_usage_test::CustomId;
using vesk_usage_test::DecipheredFile;
using vesk_usage_test::FakeClock;
using vesk_usage_test::UserHis;
namespace fs = std::filesystem;

// Passed to the constructor of each store in these tests. GetNextUploadFile reports it as the key
// of files lying directly in the upload directory, even when their records were appended with an
// empty key.
constexpr char kDefaultKey[] = "ak";

// The files of a directory, the counts of dropped records (and the
// tombstones not yet counted in them) aside.
size_t FileCount(const std::string& dir) {
  size_t n = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != RecordFiles::kDroppedFile && !DropCounts::IsTombstone(name)) ++n;
  }
  return n;
}

// Gives the directory name expected for another application's key, computed here independently of
// GetAppDir.
std::string Md5Hex(const std::string& text) {
  MD5 md5;
  return md5.Compute(text.data(), static_cast<uint32_t>(text.size())).HexDigest();
}

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : store_(dir_.path(), kDefaultKey, &clock_) {}
  std::string File(const std::string& name) const { return dir_.File(name); }

  // Declaration order matters: store_ is built from the directory's path and the clock's address,
  // so it must come last. Destruction runs in reverse, so the store goes before the clock and
  // directory it was given.
  TempDir dir_;
  FakeClock clock_;
  UploadDataStorage store_;
};

// --- Record bytes ------------------------------------------------------------

TEST_F(StoreTest, RecordBytesOfEveryKind) {
  const std::string id = CustomId(1);
  // The explicit length 5 keeps the zero byte and what follows it; built from the bare literal,
  // the string would end at "cr" and the test would miss a store that stops at a zero.
  const std::string crash_bytes("cr\0sh", 5), payload = "payload", t1 = "t1", t2 = "t22";
  const std::string b1 = "abc", b3 = "12345", none;
  CrashRecord crash = Crash(crash_bytes);
  CustomRecord custom = Custom(id, payload);
  AccessTimeRecord at1 = AccessTime(t1);
  AccessTimeRecord at2 = AccessTime(t2);
  HistoryRecord his = UserHis("", "k", b1, none, b3);
  EXPECT_EQ(VESK_OK, store_.AppendCrash(crash));
  EXPECT_EQ(VESK_OK, store_.AppendCustom(custom));
  EXPECT_EQ(VESK_OK, store_.AppendAccessTime(at1));
  EXPECT_EQ(VESK_OK, store_.AppendAccessTime(at2));
  EXPECT_EQ(VESK_OK, store_.AppendUserHistory(his));

  EXPECT_EQ(ReadFile(File("VESK_CRASH_0")), std::string("cr\0sh", 5));
  EXPECT_EQ(ReadFile(File("USER_CUSTOM_0")), id + "payload");
  EXPECT_EQ(ReadFile(File("VESK_ACCESS_TIME_0")), "t1\nt22\n");
  // Three 4-byte lengths, low byte first: 3 for "abc", 0 for the empty middle block, 5 for
  // "12345". An empty block still takes its length field, so the data always starts at byte 12.
  const std::string head("\x03\0\0\0\0\0\0\0\x05\0\0\0", 12);
  EXPECT_EQ(ReadFile(File("USER_HIS_0")), head + "abc12345");
  // Files the store makes are its owner's only.
  struct stat st;
  ASSERT_EQ(0, stat(File("VESK_CRASH_0").c_str(), &st));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(0, stat(File("USER_HIS_0").c_str(), &st));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A C caller cannot hand over a zero byte inside its key; a C++ one can,
// and the activity text must not take it.
TEST_F(StoreTest, ActiveKeyHoldingAZeroByteIsRefused) {
  const std::string key("a\0b", 3);
  // Built without an activity key, because the helper's C string argument would end at the zero
  // byte; the full three-byte key is set on the next line.
  HistoryRecord item = UserHis("", nullptr, "", "", "");
  item.active_key = key;
  // Passing true asks for the file to be written at once instead of at the tenth count. A key that
  // had been counted would therefore show up on disk, which makes the missing file below real
  // evidence of refusal.
  EXPECT_EQ(UploadDataStorage::kInvalidItem, store_.WriteActiveFile(&item, true));
  EXPECT_FALSE(FileExists(File(UploadDataStorage::kActiveCurrent)));
}

// The first append for an unknown key has to make the key's directory as well as the record file.
// Owner-only mode on the directory matches the 0600 on the files inside it.
TEST_F(StoreTest, OtherApplicationKeyGetsItsOwnDirectory) {
  HistoryRecord his = UserHis("K", "k", "", "x", "");
  EXPECT_EQ(VESK_OK, store_.AppendUserHistory(his));
  const std::string dir = File(Md5Hex("K"));
  EXPECT_TRUE(FileExists(dir + "/USER_HIS_0"));
  struct stat st;
  ASSERT_EQ(0, stat(dir.c_str(), &st));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The configured key and the empty key share the upload directory.
  EXPECT_EQ(store_.GetAppDir(""), dir_.path());
  EXPECT_EQ(store_.GetAppDir(kDefaultKey), dir_.path());
}

// --- Bad items and unwritable places -----------------------------------------

struct BadItemCase {
  // Becomes the test's name suffix, so it must be unique within the suite and hold only letters
  // and digits, as GoogleTest requires.
  const char* name;
  // Takes the store as an argument because cases are built before any fixture exists; the test
  // passes in its own store_.
  std::function<VeskErrorCode(UploadDataStorage&)> append;
};

// StoreTest already derives from ::testing::Test, so the parameter comes through
// WithParamInterface. TestWithParam would bring in a second Test base.
class StoreBadItemTest : public StoreTest, public ::testing::WithParamInterface<BadItemCase> {};

TEST_P(StoreBadItemTest, RefusedWithCodeOneAndNothingWritten) {
  EXPECT_EQ(UploadDataStorage::kInvalidItem, GetParam().append(store_));
  // Refusal must come before any file is created: even an empty record file or a leftover
  // temporary one would make this count nonzero.
  EXPECT_EQ(FileCount(dir_.path()), 0u);
}

// These strings live at namespace scope so that the lambdas below can use them without capturing
// and so that views into them stay valid. Ids one character shorter and longer than 36 probe both
// sides of the exact length a custom record needs.
const std::string kId35(35, 'x');
const std::string kId37(37, 'x');
const std::string kId36(36, 'x');
// One byte longer than the largest record. The cases cut shorter views from it to hit the bound
// exactly for their kind.
const std::string kHuge(UploadDataStorage::kMaxRecordSize + 1, 'h');

INSTANTIATE_TEST_SUITE_P(
    Items, StoreBadItemTest,
    ::testing::Values(
        // A record whose pointers are missing never gets here: the C face
        // refuses it (see the face's record tests).
        BadItemCase{"CrashZeroLength",
                    [](UploadDataStorage& s) { return s.AppendCrash(CrashRecord{}); }},
        BadItemCase{"CustomId35",
                    [](UploadDataStorage& s) { return s.AppendCustom(Custom(kId35, "d")); }},
        BadItemCase{"CustomId37",
                    [](UploadDataStorage& s) { return s.AppendCustom(Custom(kId37, "d")); }},
        BadItemCase{"CustomNoId",
                    [](UploadDataStorage& s) { return s.AppendCustom(Custom("", "d")); }},
        BadItemCase{"CustomNoData",
                    [](UploadDataStorage& s) { return s.AppendCustom(Custom(kId36, "")); }},
        // Each kind above the per-record bound, by one byte as stored.
        BadItemCase{"CrashAboveRecordLimit",
                    [](UploadDataStorage& s) { return s.AppendCrash(Crash(kHuge)); }},
        BadItemCase{"CustomAboveRecordLimit",
                    [](UploadDataStorage& s) {
                      CustomRecord i = Custom(kId36, "d");
                      // The id counts towards the bound: 36 id bytes plus kMaxRecordSize - 35 data
                      // bytes make kMaxRecordSize + 1. Data one byte shorter would fit.
                      i.data =
                          std::string_view(kHuge.data(), UploadDataStorage::kMaxRecordSize - 35);
                      return s.AppendCustom(i);
                    }},
        BadItemCase{"AccessTimeAboveRecordLimit",
                    [](UploadDataStorage& s) {
                      // The text alone is exactly at the bound; the line feed stored after it is
                      // the byte too many.
                      AccessTimeRecord i{
                          std::string_view(kHuge.data(), UploadDataStorage::kMaxRecordSize)};
                      return s.AppendAccessTime(i);
                    }},
        BadItemCase{"UserHisAboveRecordLimit",
                    [](UploadDataStorage& s) {
                      HistoryRecord i = UserHis("", "k", "", kHuge, "");
                      // The 12 bytes of block lengths count too: 12 + kMaxRecordSize - 11 is
                      // kMaxRecordSize + 1. A check on the block sizes alone would let this record
                      // through.
                      i.blocks[1] =
                          std::string_view(kHuge.data(), UploadDataStorage::kMaxRecordSize - 11);
                      return s.AppendUserHistory(i);
                    }}),
    [](const ::testing::TestParamInfo<BadItemCase>& info) { return info.param.name; });

// Shows that the bound is inclusive. It also shows that an access time may be empty where a crash
// record may not, since its line feed still makes one stored byte.
TEST_F(StoreTest, RecordsAtTheBoundAreStoredAndAnEmptyAccessTimeIsALineFeed) {
  AccessTimeRecord empty{};
  EXPECT_EQ(VESK_OK, store_.AppendAccessTime(empty));
  // With its line feed this record is kMaxRecordSize bytes. Added to the single byte already in
  // the file, it gives the kMaxRecordSize + 1 bytes checked below.
  AccessTimeRecord at{std::string_view(kHuge.data(), UploadDataStorage::kMaxRecordSize - 1)};
  EXPECT_EQ(VESK_OK, store_.AppendAccessTime(at));
  // Past the rotation size at once: the file moved up.
  EXPECT_EQ(ReadFile(dir_.File("VESK_ACCESS_TIME_1")).substr(0, 2), "\nh");
  // Crash bytes are stored with nothing added, so here the text itself may use the whole bound.
  CrashRecord crash{std::string_view(kHuge.data(), UploadDataStorage::kMaxRecordSize)};
  EXPECT_EQ(VESK_OK, store_.AppendCrash(crash));
  // What the store wrote, the uploader reads.
  std::string bytes;
  EXPECT_TRUE(store_.ReadUploadFile(dir_.File("VESK_ACCESS_TIME_1"), bytes));
  // The file is one byte longer than the largest record, so the limit ReadUploadFile applies must
  // be above the record bound; with the same limit, a file the store made itself could not be
  // uploaded.
  EXPECT_EQ(bytes.size(), UploadDataStorage::kMaxRecordSize + 1);
  EXPECT_TRUE(store_.ReadUploadFile(dir_.File("VESK_CRASH_0"), bytes));
  EXPECT_EQ(bytes.size(), UploadDataStorage::kMaxRecordSize);
}

// A plain TEST, since the fixture's store has a usable directory and this one needs its own stores
// on bad paths.
TEST(StoreUnwritableTest, EmptyOrMissingDirectoryStoresNothing) {
  FakeClock clock;
  TempDir dir;
  // The empty path must be refused before a file name is joined to it: "" + "/VESK_CRASH_0" would
  // name a file in the root directory. The missing path must give an error and not be created.
  for (const std::string& path : {std::string(), dir.File("missing")}) {
    UploadDataStorage store(path, kDefaultKey, &clock);
    CrashRecord crash = Crash("c");
    AccessTimeRecord at = AccessTime("a");
    HistoryRecord his = UserHis("", "k", "", "x", "");
    EXPECT_EQ(UploadDataStorage::kNotWritten, store.AppendCrash(crash)) << path;
    EXPECT_EQ(UploadDataStorage::kNotWritten, store.AppendAccessTime(at)) << path;
    EXPECT_EQ(UploadDataStorage::kNotWritten, store.AppendUserHistory(his)) << path;
  }
  EXPECT_FALSE(FileExists(dir.File("missing")));
  // This matters most when the tests run as root, where a write to the root directory would
  // succeed.
  EXPECT_FALSE(FileExists("/VESK_CRASH_0"));
}

// Runs three kinds of failure in turn against the same two files: a write cut short, a directory
// that takes no new names, and a link where a record file belongs. Each must return kNotWritten
// and leave earlier records as they were.
TEST_F(StoreTest, FailedWritesLeaveEarlierFilesWhole) {
  CrashRecord first = Crash("first");
  AccessTimeRecord line = AccessTime("line");
  ASSERT_EQ(VESK_OK, store_.AppendCrash(first));
  ASSERT_EQ(VESK_OK, store_.AppendAccessTime(line));
  // A full disk: no file may grow past 16 bytes while the limit holds.
  const std::string big(100, 'b');
  CrashRecord second = Crash(big);
  AccessTimeRecord long_line = AccessTime(big);
  struct rlimit old_limit;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old_limit));
  // Passing the file size limit raises SIGXFSZ, whose default action ends the process. Ignored,
  // the write fails with an error code that the store can handle.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Lowers just the soft limit. The hard limit stays, so an unprivileged process can raise the
  // soft one again afterwards.
  small.rlim_cur = 16;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  // Both codes are kept and checked after the limit is lifted. The limit covers the whole process,
  // so a fatal assertion here would return with it in force and break later tests and any log
  // written to a file.
  const int crash_code = store_.AppendCrash(second);
  // The file holds "line\n", 5 bytes, so 11 of the 101 new bytes could still be written before the
  // limit stops the rest. That is how a torn line would arise.
  const int line_code = store_.AppendAccessTime(long_line);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &old_limit));
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(UploadDataStorage::kNotWritten, crash_code);
  EXPECT_EQ(UploadDataStorage::kNotWritten, line_code);
  EXPECT_EQ(ReadFile(File("VESK_CRASH_0")), "first");
  // A new crash record normally pushes the old one to index 1. When the new bytes cannot be
  // stored, the old record must be found at index 0 with nothing above it.
  EXPECT_FALSE(FileExists(File("VESK_CRASH_1")));
  EXPECT_EQ(ReadFile(File("VESK_ACCESS_TIME_0")), "line\n");  // cut back, not torn

  if (geteuid() != 0) {  // the owner of everything ignores a read-only mode
    // Without write permission on the directory, no file in it can be created, renamed or removed,
    // so the append fails before the existing record can be moved.
    ASSERT_EQ(0, chmod(dir_.path().c_str(), 0500));
    EXPECT_EQ(UploadDataStorage::kNotWritten, store_.AppendCrash(second));
    // Restored at once, so that the steps below can create entries and the temporary directory can
    // be emptied at the end.
    ASSERT_EQ(0, chmod(dir_.path().c_str(), 0700));
    EXPECT_EQ(ReadFile(File("VESK_CRASH_0")), "first");
  }
  // A link in the place of a record file is not written through.
  ASSERT_EQ(0, symlink("/dev/null", File("USER_HIS_0").c_str()));
  HistoryRecord his = UserHis("", "k", "", "x", "");
  EXPECT_EQ(UploadDataStorage::kNotWritten, store_.AppendUserHistory(his));
}

// --- Rotation -----------------------------------------------------------------

struct RotationCase {
  const char* name;
  // The index is appended to this to form a file name, so it ends in an underscore.
  const char* prefix;
  // Index 0 is the newest file and this one the oldest. Nothing may ever be stored above it.
  int highest;
  // The record just written moves to index 1 (size-rotated kinds).
  bool moves_after_write;
  std::function<int(UploadDataStorage&, const std::string&)> append;
};

class StoreRotationTest : public StoreTest, public ::testing::WithParamInterface<RotationCase> {};

// Record n of a kind: its own first byte, padded past the rotation size for
// the kinds that rotate by size.
std::string RecordBody(const RotationCase& c, int n) {
  // The colon closes the number, so a search for "r1:" does not also match record 10.
  std::string body = "r" + std::to_string(n) + ":";
  // One byte past the rotation size, so a single append is enough to make the file move up and
  // each file holds one record.
  if (c.moves_after_write) body.resize(UploadDataStorage::kRotateSize + 1, '.');
  return body;
}

TEST_P(StoreRotationTest, OldestRecordGoesPastTheHighestIndex) {
  const RotationCase& c = GetParam();
  // Kinds that move after the write leave index 0 empty, so they keep indices 1 to highest: 10
  // records for highest 10. The others also keep index 0, which makes 11.
  const int kept = c.highest + (c.moves_after_write ? 0 : 1);
  for (int n = 0; n < kept; ++n) ASSERT_EQ(VESK_OK, c.append(store_, RecordBody(c, n))) << n;
  const int low = c.moves_after_write ? 1 : 0;
  for (int i = low; i <= c.highest; ++i) {
    EXPECT_TRUE(FileExists(File(c.prefix + std::to_string(i)))) << i;
  }
  // Searched for and not compared whole, because custom records start with their id and user
  // history with its block lengths.
  EXPECT_NE(ReadFile(File(c.prefix + std::to_string(c.highest))).find("r0:"), std::string::npos);
  // One more: the first record is deleted before the shift.
  ASSERT_EQ(VESK_OK, c.append(store_, RecordBody(c, kept)));
  EXPECT_EQ(FileCount(dir_.path()) - (c.moves_after_write ? 0 : 0), static_cast<size_t>(kept));
  EXPECT_NE(ReadFile(File(c.prefix + std::to_string(c.highest))).find("r1:"), std::string::npos);
  EXPECT_FALSE(FileExists(File(c.prefix + std::to_string(c.highest + 1))));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StoreRotationTest,
    ::testing::Values(RotationCase{"Crash", "VESK_CRASH_", 10, false,
                                   [](UploadDataStorage& s, const std::string& b) {
                                     CrashRecord i = Crash(b);
                                     return s.AppendCrash(i);
                                   }},
                      RotationCase{"Custom", "USER_CUSTOM_", 10, false,
                                   [](UploadDataStorage& s, const std::string& b) {
                                     // Static, so the counter goes on from call to call and each
                                     // record gets an id of its own.
                                     static int n = 0;
                                     const std::string id = CustomId(++n);
                                     CustomRecord i = Custom(id, b);
                                     return s.AppendCustom(i);
                                   }},
                      RotationCase{"AccessTime", "VESK_ACCESS_TIME_", 30, true,
                                   [](UploadDataStorage& s, const std::string& b) {
                                     AccessTimeRecord i = AccessTime(b);
                                     return s.AppendAccessTime(i);
                                   }},
                      RotationCase{"UserHistory", "USER_HIS_", 10, true,
                                   [](UploadDataStorage& s, const std::string& b) {
                                     // The text goes in the middle block, so it is stored after
                                     // the 12 length bytes with the outer blocks empty.
                                     HistoryRecord i = UserHis("", "k", "", b, "");
                                     return s.AppendUserHistory(i);
                                   }}),
    [](const ::testing::TestParamInfo<RotationCase>& info) { return info.param.name; });

TEST_F(StoreTest, SizeRotationHappensRightAfterTheRecordThatPassesTheLimit) {
  // Five records make 500000 bytes and stay in file 0; the sixth makes 600000 and moves the file
  // at once. The check thus comes after the write: the record that passes the limit stays with the
  // earlier ones instead of starting a new file.
  const std::string line(99999, 'a');  // 100000 bytes per record with its LF
  AccessTimeRecord item = AccessTime(line);
  for (int n = 0; n < 5; ++n) ASSERT_EQ(VESK_OK, store_.AppendAccessTime(item));
  EXPECT_EQ(ReadFile(File("VESK_ACCESS_TIME_0")).size(), 500000u);
  ASSERT_EQ(VESK_OK, store_.AppendAccessTime(item));
  EXPECT_FALSE(FileExists(File("VESK_ACCESS_TIME_0")));
  EXPECT_EQ(ReadFile(File("VESK_ACCESS_TIME_1")).size(), 600000u);
}

// The store remembers each appended file's length; a file that shrank or
// went away between appends (deleted by the uploader, cut or removed from
// outside, its key directory gone) must not be rotated early or lose the
// record.
TEST_F(StoreTest, AppendAfterTheFileChangedRotatesByItsRealLength) {
  // Uses another application's key so that its whole directory can be removed while the upload
  // directory stays in place.
  const std::string key = "other-app-key";
  const std::string key_dir = File(Md5Hex(key));
  const std::string first = key_dir + "/USER_HIS_0";
  // The actions capture the paths by reference and run later, inside the loop, once the file has
  // been filled.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"removed by the uploader",
       [&] { EXPECT_TRUE(store_.RemoveUploadFile(first, UsageKind::kUserHistory)); }},
      {"cut from outside", [&] { fs::resize_file(first, 0); }},
      {"directory removed", [&] { fs::remove_all(key_dir); }},
  };
  const std::string block(99988, 'u');  // 100000 bytes per record with its lengths
  HistoryRecord item = UserHis(key.c_str(), "k", "", block, "");
  for (const auto& change : changes) {
    // From the second change on, this also checks the removal at the end of the loop: the store
    // last knew 100000 bytes, and five more records counted on top of that would reach 600000 and
    // rotate early.
    for (int n = 0; n < 5; ++n) ASSERT_EQ(VESK_OK, store_.AppendUserHistory(item)) << change.first;
    ASSERT_EQ(ReadFile(first).size(), 500000u) << change.first;
    change.second();
    // Known 500000 + 100000 would pass the limit; the real length does not.
    ASSERT_EQ(VESK_OK, store_.AppendUserHistory(item)) << change.first;
    // Exactly one record means that it started from an empty file. For the removed directory it
    // also means that the store made the directory again instead of failing.
    EXPECT_EQ(ReadFile(first).size(), 100000u) << change.first;
    EXPECT_FALSE(FileExists(key_dir + "/USER_HIS_1")) << change.first;
    // Lets the next change start from no file, again behind the store's back.
    fs::remove(first);
  }
}

// A kill inside an append's one write can leave the first pages of its
// record only. The next process cuts such a file back to its last whole
// record before it appends to it, so the next record is not glued onto the
// torn one; a whole or empty file, and one not in the store's layout, stay
// as they are.
TEST(StoreTornRecordTest, NextStartCutsATornLastRecordBeforeAppending) {
  using Append = std::function<int(UploadDataStorage&, const std::string&)>;
  struct KindCase {
    const char* file;
    Append append;
    // Bytes of the last record left: inside its head, inside a block.
    std::vector<size_t> cuts;
    // A file no record of the store starts like.
    std::string foreign;
  };
  const std::string huge_head("\xff\xff\xff\xff\0\0\0\0\0\0\0\0", 12);
  const KindCase kinds[] = {
      {"VESK_ACCESS_TIME_0",
       [](UploadDataStorage& s, const std::string& b) {
         AccessTimeRecord i = AccessTime(b);
         return s.AppendAccessTime(i);
       },
       {1, 12},  // of "third-record\n"
       std::string(RecordFiles::kMaxRecordSize, 'x')},
      {"USER_HIS_0",
       [](UploadDataStorage& s, const std::string& b) {
         HistoryRecord i = UserHis("", "k", "", b, "");
         return s.AppendUserHistory(i);
       },
       {5, 12, 15},  // of the lengths and "third-record"
       huge_head + "xyz"},
  };
  for (const KindCase& kind : kinds) {
    SCOPED_TRACE(kind.file);
    FakeClock clock;
    // The bytes of the records as a store appends them.
    std::string whole, last, next;
    {
      TempDir scratch;
      UploadDataStorage store(scratch.path(), kDefaultKey, &clock);
      ASSERT_EQ(VESK_OK, kind.append(store, "first-record"));
      ASSERT_EQ(VESK_OK, kind.append(store, "second"));
      whole = ReadFile(scratch.File(kind.file));
      ASSERT_EQ(VESK_OK, kind.append(store, "third-record"));
      last = ReadFile(scratch.File(kind.file)).substr(whole.size());
      ASSERT_EQ(VESK_OK, kind.append(store, "next"));
      next = ReadFile(scratch.File(kind.file)).substr(whole.size() + last.size());
    }
    struct FileCase {
      std::string name;
      std::string on_disk;
      std::string after_append;
    };
    std::vector<FileCase> files;
    for (size_t cut : kind.cuts) {
      ASSERT_LT(cut, last.size());
      files.push_back({"torn after " + std::to_string(cut) + " bytes", whole + last.substr(0, cut),
                       whole + next});
    }
    files.push_back({"whole", whole + last, whole + last + next});
    files.push_back({"empty", "", next});
    files.push_back({"not the store's layout", kind.foreign, kind.foreign + next});
    for (const FileCase& file : files) {
      SCOPED_TRACE(file.name);
      TempDir dir;
      ASSERT_TRUE(WriteFile(dir.File(kind.file), file.on_disk));
      UploadDataStorage store(dir.path(), kDefaultKey, &clock);
      ASSERT_EQ(VESK_OK, kind.append(store, "next"));
      // The foreign access-time file passes the rotation size with it.
      const std::string file_1 = std::string(kind.file, std::strlen(kind.file) - 1) + "1";
      EXPECT_EQ(ReadFile(dir.File(file_1)) + ReadFile(dir.File(kind.file)), file.after_append);
    }
  }
}

// --- Daily activity ------------------------------------------------------------

class ActivityTest : public StoreTest {
 protected:
  // Counts the key the given number of times and leaves the time of writing to the store by
  // passing false. The return code is not looked at, so the same helper can be used for keys that
  // are refused.
  void Count(const char* key, int times, const char* app_key = "") {
    for (int i = 0; i < times; ++i) {
      HistoryRecord item = UserHis(app_key, key, "", "", "");
      store_.WriteActiveFile(&item, false);
    }
  }
  // Activity files are enciphered on disk; the tests compare the text behind them.
  std::string Current() const { return DecipheredFile(File("VESK_ACTIVE_CURRENT")); }
  std::string Previous() const { return DecipheredFile(File("VESK_ACTIVE_PREVIOUS")); }
};

TEST_F(ActivityTest, CurrentFileIsWrittenEveryTenthCount) {
  // 6 + 3 is nine counts, one short of a write, and the next makes ten. The tenth count is taken
  // over all keys together, as neither key has reached ten by itself.
  Count("kA", 6);
  Count("kB", 3);
  EXPECT_FALSE(FileExists(File("VESK_ACTIVE_CURRENT")));
  Count("kA", 1);
  EXPECT_EQ(Current(), "2024-03-05:kA#7+kB#3\r\n");
  // The eleventh count stays in memory, so the file still shows kB#3.
  Count("kB", 1);
  EXPECT_EQ(Current(), "2024-03-05:kA#7+kB#3\r\n");
  // A null item counts nothing and just writes what is pending.
  store_.WriteActiveFile(nullptr, true);
  EXPECT_EQ(Current(), "2024-03-05:kA#7+kB#4\r\n");
}

TEST_F(ActivityTest, RestartOnTheSameDayContinuesTheCounts) {
  // Ten counts make the first store write its file, which is all the second store has to go on.
  // Its one further count must give 11; starting again from zero would give 1 and lose the day so
  // far.
  Count("kA", 10);
  {
    UploadDataStorage again(dir_.path(), kDefaultKey, &clock_);
    HistoryRecord item = UserHis("", "kA", "", "", "");
    again.WriteActiveFile(&item, false);
    again.WriteActiveFile(nullptr, true);
  }
  EXPECT_EQ(Current(), "2024-03-05:kA#11\r\n");
}

TEST_F(ActivityTest, DayChangeMovesTheOldDayIntoPrevious) {
  Count("kA", 10);
  clock_.SetToday("2024-03-06");
  // The clock alone moves nothing: the first count on the new day makes the store see that its
  // counts belong to an earlier date and move them to the previous file.
  Count("kB", 1);
  EXPECT_EQ(Previous(), "2024-03-05:kA#10\r\n");
  // One count is below the writing threshold, so the new day reaches the disk here because of the
  // flush.
  store_.FlushAllActive();
  EXPECT_EQ(Current(), "2024-03-06:kB#1\r\n");
  // Counts not yet on disk at the change are carried too.
  Count("kB", 2);
  clock_.SetToday("2024-03-07");
  Count("kC", 1);
  EXPECT_EQ(Previous(), "2024-03-05:kA#10\r\n2024-03-06:kB#3\r\n");
}

TEST_F(ActivityTest, PreviousKeepsTheThirtyMostRecentDays) {
  UploadDataStorage::DayMap days;
  for (int d = 1; d <= 30; ++d) {
    char date[16];
    // Zero-padded dates sort as text in the same order as by time, which the map relies on for
    // finding the oldest day.
    std::snprintf(date, sizeof(date), "2024-01-%02d", d);
    days[date]["k"] = d;
  }
  // Planted in the enciphered form that the store reads, as if thirty days had already been moved
  // there.
  ASSERT_TRUE(WriteFile(File("VESK_ACTIVE_PREVIOUS"),
                        StateFile::Encipher(UploadDataStorage::ActiveText(days))));
  clock_.SetToday("2024-02-01");
  // Fills a thirty-first day. The change to the next date pushes it into the previous file, and
  // the cap of thirty then drops January 1.
  Count("kA", 10);
  clock_.SetToday("2024-02-02");
  Count("kA", 1);
  // Splits the text at each CR LF in a lambda called on the spot, so the result can be const. Each
  // round cuts the finished line off the front until no line end is left.
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> out;
    std::string text = Previous();
    for (size_t pos; (pos = text.find("\r\n")) != std::string::npos; text.erase(0, pos + 2)) {
      out.push_back(text.substr(0, pos));
    }
    return out;
  }();
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines.front(), "2024-01-02:k#2");  // the oldest day was dropped
  EXPECT_EQ(lines.back(), "2024-02-01:kA#10");
}

TEST_F(ActivityTest, KeysThatWouldCorruptTheFileAreNotCounted) {
  // A line has the form date:key#count+key#count and ends in CR LF, so any of these characters
  // inside a key would make the file read back as different entries or not at all. The empty key
  // is refused too.
  for (const char* bad : {"a:b", "a#b", "a+b", "a\rb", "a\nb", ""}) Count(bad, 1);
  Count(nullptr, 1);
  // One good key after the bad ones shows that a refusal leaves the store counting and that the
  // file holds nothing else.
  Count("ok", 1);
  store_.WriteActiveFile(nullptr, true);
  EXPECT_EQ(Current(), "2024-03-05:ok#1\r\n");
}

struct ParseCase {
  const char* name;
  const char* text;
  // True applies the rule for the current file, which may hold one day; false that for the
  // previous file, which may hold several.
  bool single_day;
  bool ok;
};

class ActiveTextParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ActiveTextParseTest, AcceptsOnlyWellFormedText) {
  UploadDataStorage::DayMap days;
  bool outdated = false;
  // The parser takes file bytes, not text, so the case's text is enciphered first. The date is the
  // one to be taken as today.
  EXPECT_EQ(GetParam().ok, UploadDataStorage::ParseActiveText(StateFile::Encipher(GetParam().text),
                                                              GetParam().single_day, "2024-03-05",
                                                              days, &outdated));
  // A failed parse must leave the map empty even when its start was good: "2024-03-05:kA#1+kB"
  // holds a valid kA entry before the broken one, and that must not get through.
  EXPECT_EQ(days.empty(), !GetParam().ok);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ActiveTextParseTest,
    ::testing::Values(
        ParseCase{"OneDay", "2024-03-05:kA#12+kB#3\r\n", true, true},
        ParseCase{"TwoDays", "2024-03-04:a#1\r\n2024-03-05:b#2\r\n", false, true},
        ParseCase{"TwoDaysAsCurrent", "2024-03-04:a#1\r\n2024-03-05:b#2\r\n", true, false},
        ParseCase{"LineWithoutColon", "2024-03-04:a#1\r\n2024-03-05\r\n", false, false},
        ParseCase{"EntryWithoutHash", "2024-03-05:kA#1+kB\r\n", true, false},
        ParseCase{"NoEntries", "2024-03-05:\r\n", true, false},
        ParseCase{"Empty", "\r\n", false, false}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST_F(ActivityTest, InvalidCurrentFileIsTreatedAsAbsent) {
  // The enciphering is valid and just the text inside is not, so this reaches the parser instead
  // of failing earlier.
  ASSERT_TRUE(WriteFile(File("VESK_ACTIVE_CURRENT"), StateFile::Encipher("garbage\r\n")));
  // Ten counts trigger the first write, which replaces the bad file with counts started from zero.
  Count("kA", 10);
  EXPECT_EQ(Current(), "2024-03-05:kA#10\r\n");
}

// --- Custom-id list ---------------------------------------------------------------

TEST_F(StoreTest, CustomIdListRoundTrip) {
  // Given in the order 2, 1 and expected on disk as 1, 2: the ids go through a sorted set.
  store_.SaveCustomIdList({CustomId(2), CustomId(1)});
  EXPECT_EQ(DecipheredFile(File("USER_CUSTOM_HIS")),
            CustomId(1) + "\r\n" + CustomId(2) + "\r");  // the final LF became the zero byte
  // The set already holds an id, which shows that loading adds to the caller's set and does not
  // replace it.
  std::set<std::string> ids{"kept"};
  UploadDataStorage again(dir_.path(), kDefaultKey, &clock_);
  again.LoadCustomIdList(ids);
  EXPECT_EQ(ids, (std::set<std::string>{"kept", CustomId(1), CustomId(2)}));
  // Once every id has been refused, none is remembered across a restart.
  again.SaveCustomIdList({});
  EXPECT_FALSE(FileExists(File("USER_CUSTOM_HIS")));
}

// --- Upload order ----------------------------------------------------------------

TEST_F(StoreTest, NextUploadFileFollowsThePriorityOrder) {
  const std::string other = store_.GetAppDir("K");
  HistoryRecord other_his = UserHis("K", "k", "", "x", "");
  ASSERT_EQ(VESK_OK, store_.AppendUserHistory(other_his));  // K becomes a known key
  // Highest index first within a kind, so the oldest records leave first. The kinds follow in the
  // order crash, previous activity, access time, custom, user history, and the upload directory is
  // finished before the other key's directory begins.
  const std::vector<std::pair<std::string, UsageKind>> expected = {
      {File("VESK_CRASH_10"), UsageKind::kCrash},
      {File("VESK_CRASH_0"), UsageKind::kCrash},
      {File("VESK_ACTIVE_PREVIOUS"), UsageKind::kActivity},
      {File("VESK_ACCESS_TIME_30"), UsageKind::kAccessTime},
      {File("VESK_ACCESS_TIME_11"), UsageKind::kAccessTime},
      {File("VESK_ACCESS_TIME_10"), UsageKind::kAccessTime},
      {File("VESK_ACCESS_TIME_0"), UsageKind::kAccessTime},
      {File("USER_CUSTOM_3"), UsageKind::kCustom},
      {File("USER_HIS_1"), UsageKind::kUserHistory},
      {other + "/VESK_ACTIVE_PREVIOUS", UsageKind::kActivity},
      {other + "/USER_HIS_0", UsageKind::kUserHistory},
  };
  for (const auto& e : expected) ASSERT_TRUE(WriteFile(e.first, "x"));
  // Still being counted into, so it must not be offered. It is the one planted file left when the
  // last call returns false.
  ASSERT_TRUE(WriteFile(File("VESK_ACTIVE_CURRENT"), "never uploaded"));
  for (const auto& e : expected) {
    std::string path, key;
    UsageKind type = kNoKind;
    ASSERT_TRUE(store_.GetNextUploadFile(path, key, type)) << e.first;
    EXPECT_EQ(path, e.first);
    EXPECT_EQ(KindNumber(type), KindNumber(e.second)) << path;
    // Tests whether the path starts with the other key's directory. The upload directory would not
    // do for this test, as it is the beginning of both kinds of path.
    EXPECT_EQ(key, path.rfind(other, 0) == 0 ? "K" : kDefaultKey) << path;
    // GetNextUploadFile goes by what is on disk, so the file just handed out has to be removed
    // before the next one can appear.
    ASSERT_TRUE(store_.RemoveUploadFile(path, type));
  }
  std::string path = "unchanged";
  std::string key;
  UsageKind type = kNoKind;
  EXPECT_FALSE(store_.GetNextUploadFile(path, key, type));
  // With nothing to upload, the caller's path is left as it was, so the return value has to be
  // checked before the path is used.
  EXPECT_EQ(path, "unchanged");
}

TEST_F(StoreTest, RemoveUploadFileRefusesUnknownTypes) {
  ASSERT_TRUE(WriteFile(File("VESK_CRASH_0"), "x"));
  // The kind is checked before the file is touched: the path is valid and the file exists, yet it
  // must survive.
  EXPECT_FALSE(store_.RemoveUploadFile(File("VESK_CRASH_0"), kNoKind));
  EXPECT_TRUE(FileExists(File("VESK_CRASH_0")));
  EXPECT_TRUE(store_.RemoveUploadFile(File("VESK_CRASH_0"), UsageKind::kCrash));
  // The file is already gone, so a second removal reports false instead of success.
  EXPECT_FALSE(store_.RemoveUploadFile(File("VESK_CRASH_0"), UsageKind::kCrash));
}

// The uploader reads a file, sends it, and only then deletes what it sent;
// appends during the upload rotate single-record files up and extend the
// appended ones. Only the records sent may go.
struct SentCase {
  const char* name;
  UsageKind type;
  int before;  // records stored before the upload reads the file
  int during;  // records appended while it runs
  // The file the upload read, and what the store holds afterwards.
  const char* read_file;
  // Each pair names a file and the records in it, one digit per record: "23" stands for record 2
  // followed by record 3. Single digits limit a case to ten records. Files not listed must not
  // exist.
  std::vector<std::pair<const char*, std::string>> after;
};

class StoreSentTest : public StoreTest, public ::testing::WithParamInterface<SentCase> {
 protected:
  // Record i of the case's kind; its bytes as stored.
  std::string Append(UsageKind type, int i) {
    const std::string text = "r" + std::to_string(i);
    if (type == UsageKind::kCrash) {
      CrashRecord item = Crash(text);
      EXPECT_EQ(VESK_OK, store_.AppendCrash(item));
      return text;
    }
    if (type == UsageKind::kCustom) {
      const std::string id = CustomId(i);
      CustomRecord item = Custom(id, text);
      EXPECT_EQ(VESK_OK, store_.AppendCustom(item));
      return id + text;
    }
    if (type == UsageKind::kAccessTime) {
      AccessTimeRecord item = AccessTime(text);
      EXPECT_EQ(VESK_OK, store_.AppendAccessTime(item));
      return text + "\n";
    }
    HistoryRecord item = UserHis("", "k", "", text, "");
    EXPECT_EQ(VESK_OK, store_.AppendUserHistory(item));
    // The stored form of a record with just a middle block: a zero first length, the text's length
    // in the low byte of the second, then its three high bytes and the zero third length. The zero
    // runs are given explicit sizes because a literal would end at its first zero.
    return std::string("\0\0\0\0", 4) + static_cast<char>(text.size()) +
           std::string("\0\0\0\0\0\0\0", 7) + text;
  }
};

TEST_P(StoreSentTest, OnlyTheRecordsSentAreDeleted) {
  const SentCase& c = GetParam();
  std::vector<std::string> records;
  for (int i = 0; i < c.before; ++i) records.push_back(Append(c.type, i));
  const std::string path = File(c.read_file);
  std::string sent;
  // Keeps the bytes as they were when the upload began. They are the only link to the records
  // sent, since the path may name another file by the time of removal.
  ASSERT_TRUE(store_.ReadUploadFile(path, sent));
  for (int i = 0; i < c.during; ++i) records.push_back(Append(c.type, c.before + i));
  // Must look for the sent bytes and not trust the path. In CrashRotated, record 0 was read from
  // index 0 and moved to index 1 when record 1 came in; deleting by path would lose record 1,
  // which was not sent.
  EXPECT_TRUE(store_.RemoveSentRecords(path, c.type, sent));
  size_t files = 0;
  for (const auto& entry : c.after) {
    std::string expected;
    for (char r : entry.second) expected += records[r - '0'];
    EXPECT_EQ(ReadFile(File(entry.first)), expected) << entry.first;
    ++files;
  }
  // Catches both a sent record left behind under another index and a temporary file not cleaned
  // up.
  EXPECT_EQ(FileCount(dir_.path()), files);
}

// CrashRotatedTwice in full: record 0 is read at index 1 with record 1 at index 0. Two appends
// shift them to 3 and 2, with record 3 at 0 and record 2 at 1. Removal must then take index 3 and
// leave the other three files alone.
INSTANTIATE_TEST_SUITE_P(
    Kinds, StoreSentTest,
    ::testing::Values(
        SentCase{
            "CrashUnchanged", UsageKind::kCrash, 2, 0, "VESK_CRASH_1", {{"VESK_CRASH_0", "1"}}},
        // The file read moved up by one; the newer record now at its name stays.
        SentCase{"CrashRotated", UsageKind::kCrash, 1, 1, "VESK_CRASH_0", {{"VESK_CRASH_0", "1"}}},
        SentCase{"CrashRotatedTwice",
                 UsageKind::kCrash,
                 2,
                 2,
                 "VESK_CRASH_1",
                 {{"VESK_CRASH_0", "3"}, {"VESK_CRASH_1", "2"}, {"VESK_CRASH_2", "1"}}},
        SentCase{
            "CustomRotated", UsageKind::kCustom, 1, 1, "USER_CUSTOM_0", {{"USER_CUSTOM_0", "1"}}},
        // Records appended to the file while it was sent stay in it.
        SentCase{"AccessTimeExtended",
                 UsageKind::kAccessTime,
                 2,
                 2,
                 "VESK_ACCESS_TIME_0",
                 {{"VESK_ACCESS_TIME_0", "23"}}},
        SentCase{"AccessTimeUnchanged", UsageKind::kAccessTime, 2, 0, "VESK_ACCESS_TIME_0", {}},
        SentCase{"UserHistoryExtended",
                 UsageKind::kUserHistory,
                 1,
                 1,
                 "USER_HIS_0",
                 {{"USER_HIS_0", "1"}}}),
    [](const ::testing::TestParamInfo<SentCase>& info) { return info.param.name; });

TEST_F(StoreTest, SentRecordRotatedPastTheHighestIndexLeavesTheOthers) {
  // Runs up to and including kMaxIndex, filling every index, with c0 at the top.
  for (int i = 0; i <= UploadDataStorage::kMaxIndex; ++i) {
    const std::string text = "c" + std::to_string(i);
    CrashRecord item = Crash(text);
    ASSERT_EQ(VESK_OK, store_.AppendCrash(item));
  }
  std::string sent;
  ASSERT_TRUE(store_.ReadUploadFile(File("VESK_CRASH_10"), sent));
  CrashRecord item = Crash("newest");
  ASSERT_EQ(VESK_OK, store_.AppendCrash(item));  // drops the oldest, the one being sent
  // The sent record has already gone by rotation, so there is nothing left to delete, and that
  // counts as success. Index 10 now holds c1, which has not been sent and must stay.
  EXPECT_TRUE(store_.RemoveSentRecords(File("VESK_CRASH_10"), UsageKind::kCrash, sent));
  EXPECT_EQ(ReadFile(File("VESK_CRASH_10")), "c1");
  EXPECT_EQ(FileCount(dir_.path()), static_cast<size_t>(UploadDataStorage::kMaxIndex + 1));
}

// The drops of the storage bound are counted on disk before the records
// go: a later store (a restart, or a process killed after the drop) reports
// them and counts on.
TEST_F(StoreTest, DropCountsSurviveARestart) {
  for (int i = 0; i <= UploadDataStorage::kMaxIndex + 2; ++i) {
    const std::string text = "c" + std::to_string(i);
    CrashRecord item = Crash(text);
    ASSERT_EQ(VESK_OK, store_.AppendCrash(item));
  }
  EXPECT_EQ(store_.DroppedRecords(UsageKind::kCrash), 2u);
  {
    UploadDataStorage later(dir_.path(), kDefaultKey, &clock_);
    EXPECT_EQ(later.DroppedRecords(UsageKind::kCrash), 2u);
    EXPECT_EQ(later.DroppedRecords(UsageKind::kCustom), 0u);
    CrashRecord item = Crash("one more");
    ASSERT_EQ(VESK_OK, later.AppendCrash(item));
    EXPECT_EQ(later.DroppedRecords(UsageKind::kCrash), 3u);
  }
  // A count that cannot be read starts from 0, said in the log; the one
  // drop whose tombstone is not yet counted in it still counts.
  ASSERT_TRUE(WriteFile(File(RecordFiles::kDroppedFile), "not enciphered"));
  UploadDataStorage damaged(dir_.path(), kDefaultKey, &clock_);
  EXPECT_EQ(damaged.DroppedRecords(UsageKind::kCrash), 1u);
}

// --- Bounded activity files and counted drops -----------------------------------

struct FitCase {
  const char* name;
  int days;
  int keys_per_day;
  size_t key_length;
  // Whether the days as built are too large, so that something has to be dropped.
  bool drops;
};

class StoreFitTest : public StoreTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(StoreFitTest, WrittenDaysAlwaysFitTheReadLimit) {
  const FitCase& c = GetParam();
  UploadDataStorage::DayMap days;
  for (int d = 0; d < c.days; ++d) {
    char date[32];
    // Uses 28 days a month, so every date exists: day 27 is 2024-01-28 and day 28 is 2024-02-01.
    std::snprintf(date, sizeof(date), "2024-%02d-%02d", 1 + d / 28, 1 + d % 28);
    for (int k = 0; k < c.keys_per_day; ++k) {
      std::string key = std::to_string(k);
      // Pads the number to the wanted length; the digits in front keep the keys of a day distinct.
      key.resize(c.key_length, 'k');
      days[date][key] = k + 1;  // key 0 is the rarest
    }
  }
  const std::string newest = days.rbegin()->first;
  UploadDataStorage::DayMap fitted = days;
  // The return value is nonzero exactly when something was dropped, and the map is cut down in
  // place, hence the copy above.
  EXPECT_EQ(c.drops, UploadDataStorage::FitToReadLimit(fitted) != 0);
  // The limit is checked on the enciphered form, since that is what lands on disk and is read
  // back.
  EXPECT_LE(StateFile::Encipher(UploadDataStorage::ActiveText(fitted)).size(),
            StateFile::kMaxFileSize);
  ASSERT_FALSE(fitted.empty());
  EXPECT_EQ(fitted.rbegin()->first, newest);
  if (!c.drops) {
    EXPECT_EQ(fitted, days);
  }
  if (c.days > 1) {
    // Whole days went, oldest first: the newest is kept whole.
    EXPECT_EQ(fitted.rbegin()->second, days.rbegin()->second);
  } else if (c.drops) {
    // One day alone: its rarest keys went, the most used stayed.
    EXPECT_EQ(fitted.begin()->second.count(std::string("0").append(c.key_length - 1, 'k')), 0u);
    std::string most_used = std::to_string(c.keys_per_day - 1);
    most_used.resize(c.key_length, 'k');
    EXPECT_EQ(fitted.begin()->second.count(most_used), 1u);
  }
  // And a file written from them reads back.
  const std::string path = dir_.File("VESK_ACTIVE_PREVIOUS");
  ASSERT_TRUE(StateFile::Write(path, UploadDataStorage::ActiveText(fitted)));
  std::string bytes;
  UploadDataStorage::DayMap read;
  ASSERT_TRUE(UsageFiles::ReadState(path, bytes));
  // Reads back under the rule for several days, where no date for today is given and the flag for
  // an outdated file is not asked for.
  EXPECT_TRUE(UploadDataStorage::ParseActiveText(bytes, false, "", read, nullptr));
}

// Text sizes, counting date, separators and digits: Small is 30 days of 243 bytes, 7,290 in all;
// thirty days of 320 keys come to 275,520; the one huge day alone is 376,905. The last cannot be
// cured by dropping days, so its keys have to go.
INSTANTIATE_TEST_SUITE_P(Limits, StoreFitTest,
                         ::testing::Values(FitCase{"Small", 30, 20, 8, false},
                                           FitCase{"ThirtyDaysOf320Keys", 30, 320, 24, true},
                                           FitCase{"OneHugeDay", 1, 3000, 120, true}),
                         [](const ::testing::TestParamInfo<FitCase>& info) {
                           return info.param.name;
                         });

TEST_F(StoreTest, DayChangeNeverWritesAPreviousFileItCannotRead) {
  // Twenty-nine earlier days near the limit, then a full day moves in.
  UploadDataStorage::DayMap earlier;
  for (int d = 1; d <= 29; ++d) {
    char date[32];
    std::snprintf(date, sizeof(date), "2024-02-%02d", d);
    for (int k = 0; k < 320; ++k) {
      std::string key = "earlier-" + std::to_string(k);
      // Fixed-length keys make the size predictable: 320 entries of 27 bytes, 319 plus signs and
      // 13 bytes for date, colon and line end give 8,972 a day, 260,188 for the 29 days.
      key.resize(25, 'e');
      earlier[date][key] = 1;
    }
  }
  const size_t planted = UploadDataStorage::ActiveText(earlier).size();
  // The planted file must itself be within the read limit, or the store could not read it and the
  // test would check something else.
  ASSERT_LT(planted, StateFile::kMaxFileSize - 8);
  UploadDataStorage::DayMap full_day;
  for (int k = 0; k < UploadDataStorage::kMaxActiveKeysPerDay; ++k) {
    full_day["2024-03-04"]["day-key-" + std::to_string(k)] = 1;
  }
  // Guards the premise: if both parts fitted together, nothing would have to be dropped and the
  // test would prove nothing.
  ASSERT_GT(planted + UploadDataStorage::ActiveText(full_day).size(), StateFile::kMaxFileSize);
  ASSERT_TRUE(
      StateFile::Write(dir_.File("VESK_ACTIVE_PREVIOUS"), UploadDataStorage::ActiveText(earlier)));
  clock_.SetToday("2024-03-04");
  for (int k = 0; k < UploadDataStorage::kMaxActiveKeysPerDay; ++k) {
    const std::string key = "day-key-" + std::to_string(k);
    HistoryRecord item = UserHis("", key.c_str(), "", "", "");
    // Every key up to the daily maximum is accepted, the last one included.
    ASSERT_EQ(VESK_OK, store_.WriteActiveFile(&item, false));
  }
  clock_.SetToday("2024-03-05");
  HistoryRecord item = UserHis("", "next", "", "", "");
  // The first count of the new day triggers the move of the full day.
  ASSERT_EQ(VESK_OK, store_.WriteActiveFile(&item, false));
  std::string bytes;
  UploadDataStorage::DayMap read;
  ASSERT_TRUE(UsageFiles::ReadState(dir_.File("VESK_ACTIVE_PREVIOUS"), bytes));
  ASSERT_TRUE(UploadDataStorage::ParseActiveText(bytes, false, "", read, nullptr));
  ASSERT_TRUE(read.count("2024-03-04"));
  // Room is made at the cost of older days; the day just finished arrives with all its keys.
  EXPECT_EQ(read["2024-03-04"].size(),
            static_cast<size_t>(UploadDataStorage::kMaxActiveKeysPerDay));
  EXPECT_LT(read.size(), 30u);  // the oldest days made room
  // 29 planted days and the new one make 30, which is within the day cap, so any loss is due to
  // size. Each day dropped counts as one: with 28 left, the counter would be 2.
  EXPECT_EQ(store_.DroppedRecords(UsageKind::kActivity), 30u - read.size());
}

struct DropCase {
  const char* name;
  UsageKind type;
  int appends;  // the first append whose rotation drops the oldest file
  // Counts records, not files, so dropping one appended file of six records adds 6.
  uint64_t dropped;
};

class StoreDropTest : public StoreTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(StoreDropTest, OldestRecordsDroppedByRotationAreCounted) {
  const DropCase& c = GetParam();
  const std::string block(100000, 'b');
  for (int i = 1; i <= c.appends; ++i) {
    // Checked before each append, the last included, so the drop is pinned to exactly append
    // number c.appends.
    EXPECT_EQ(store_.DroppedRecords(c.type), 0u);
    const std::string id = CustomId(i);
    VeskErrorCode code = UploadDataStorage::kStored;
    switch (c.type) {
      case UsageKind::kCrash: {
        CrashRecord item = Crash(block);
        code = store_.AppendCrash(item);
        break;
      }
      case UsageKind::kUserHistory: {
        HistoryRecord item = UserHis("", nullptr, "", block, "");
        code = store_.AppendUserHistory(item);
        break;
      }
      case UsageKind::kCustom: {
        CustomRecord item = Custom(id, block);
        code = store_.AppendCustom(item);
        break;
      }
      // Reached by the access time case, the one kind in the suite without a label of its own.
      default: {
        AccessTimeRecord item = AccessTime(block);
        code = store_.AppendAccessTime(item);
        break;
      }
    }
    ASSERT_EQ(VESK_OK, code);
  }
  EXPECT_EQ(store_.DroppedRecords(c.type), c.dropped);
  // A drop must be charged to its own kind alone.
  for (UsageKind other : kUsageKinds) {
    if (other != c.type) {
      EXPECT_EQ(store_.DroppedRecords(other), 0u);
    }
  }
}

// Single-record kinds keep 11 files, so append 12 drops one record. User history keeps files 1 to
// 10 with six records each, filled after 60 appends; the next five collect in file 0, and number
// 66 rotates it and drops six. Access time does the same over 30 files: 180 + 6 is 186.
INSTANTIATE_TEST_SUITE_P(Rotation, StoreDropTest,
                         // Six records of 100,000 bytes pass the rotation size of a file.
                         ::testing::Values(DropCase{"Crash", UsageKind::kCrash, 12, 1},
                                           DropCase{"Custom", UsageKind::kCustom, 12, 1},
                                           DropCase{"UserHistory", UsageKind::kUserHistory, 66, 6},
                                           DropCase{"AccessTime", UsageKind::kAccessTime, 186, 6}),
                         [](const ::testing::TestParamInfo<DropCase>& info) {
                           return info.param.name;
                         });

// The records a dropped file held, counted from its bytes as the store wrote
// them, and from what is left of them when the file was cut short.
TEST_F(StoreTest, CountRecordsOfWrittenAndCutFiles) {
  const std::string b1 = "abc", b2 = "de", none;
  ASSERT_EQ(VESK_OK, store_.AppendUserHistory(UserHis("", "k", b1, none, b2)));
  ASSERT_EQ(VESK_OK, store_.AppendUserHistory(UserHis("", "k", none, b2, b1)));
  ASSERT_EQ(VESK_OK, store_.AppendAccessTime(AccessTime(b1)));
  ASSERT_EQ(VESK_OK, store_.AppendAccessTime(AccessTime(b1)));
  const std::string history = ReadFile(File("USER_HIS_0"));
  const std::string times = ReadFile(File("VESK_ACCESS_TIME_0"));
  ASSERT_EQ(history.size(), 2 * (12 + 5u));
  const struct {
    const char* name;
    UsageKind type;
    std::string bytes;
    size_t records;
  } cases[] = {
      {"history whole", UsageKind::kUserHistory, history, 2},
      {"history, second record's blocks cut", UsageKind::kUserHistory, history.substr(0, 17 + 14),
       2},
      {"history, second record's lengths cut", UsageKind::kUserHistory, history.substr(0, 17 + 11),
       1},
      {"history, first record's blocks cut", UsageKind::kUserHistory, history.substr(0, 13), 1},
      {"history empty", UsageKind::kUserHistory, "", 0},
      {"access time whole", UsageKind::kAccessTime, times, 2},
      {"access time, last line cut", UsageKind::kAccessTime, times.substr(0, times.size() - 1), 1},
      {"crash", UsageKind::kCrash, "x", 1},
      {"custom empty", UsageKind::kCustom, "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UploadDataStorage::CountRecords(c.type, c.bytes), c.records) << c.name;
  }
}

}  // namespace
