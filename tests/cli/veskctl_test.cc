// veskctl run as a program: over the files the library writes, writing a
// registry the library reads, and refusing bad input with one line on
// stderr and a non-zero status.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/usage_records.h"
#include "codec/app_registry.h"
#include "codec/state_file.h"
#include "core/vesk_auth.h"
#include "support/emulator.h"
#include "support/eventually.h"
#include "support/fake_server.h"
#include "support/fake_usage_service.h"
#include "support/temp_dir.h"
#include "usage/tx_setting.h"
#include "usage/tx_upload_setting.h"
#include "usage/upload_data_storage.h"
#include "usage/usage_clock.h"
#include "vesk.h"

namespace {

using vesk_test::FakeUsageService;
using vesk_test::ReadFile;
using vesk_test::TempDir;
using vesk_test::WriteFile;

// The texts are copies, since the next run in the same test overwrites the files they were read
// from.
struct CtlRun {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Makes one shell word of any text. A single quote inside closes the string, adds an escaped quote
// and opens the string again, so it's becomes 'it'\''s'. An empty argument becomes '' and so still
// counts as a word, which the completion test needs for its empty last word.
std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A usage clock whose day the test sets.
class DayClock : public UsageClock {
 public:
  // Reads the public member at each call, so a test moves a living store to another day by
  // assigning to it.
  std::string Today() override { return today; }
  // The first day in the tests; the expected activity lines carry it, so a change here has to be
  // made there too.
  std::string today = "2024-03-05";
};

// A user-history record of the configured key's "asr" activity whose first
// block is "a".
VeskUserHisItem AsrHistory() {
  // Zeroing the item leaves blocks 2 and 3 with length 0 and null data until a test fills them.
  // The pointers set here lead to string literals, so they stay valid after the return.
  VeskUserHisItem his{};
  his.appKey = "";
  his.activeKey = "asr";
  his.len1 = 1;
  his.data1 = "a";
  return his;
}

// The records as the store takes them, read as the C face reads them.
template <typename Record, typename Item>
Record Read(const Item& item) {
  // EXPECT is used because an ASSERT cannot stand in a function that returns a value. A refused
  // item marks the test as failed, and the record is still returned.
  Record record;
  EXPECT_TRUE(cface::ToRecord(item, record));
  return record;
}
// The overloads choose the record type from the item's type, so the calls on the store need not
// name it.
CrashRecord Rec(const VeskCrashItem& item) { return Read<CrashRecord>(item); }
CustomRecord Rec(const VeskCustomItem& item) { return Read<CustomRecord>(item); }
AccessTimeRecord Rec(const VeskAccessTimeItem& item) { return Read<AccessTimeRecord>(item); }
HistoryRecord Rec(const VeskUserHisItem& item) { return Read<HistoryRecord>(item); }
// Counts the record's activity key and saves the counts at once.
void CountActive(UploadDataStorage& store, const VeskUserHisItem& item) {
  // The record needs a name of its own because WriteActiveFile takes its address.
  const HistoryRecord record = Rec(item);
  store.WriteActiveFile(&record, true);
}

// A plain function, so that it can be handed to Eventually as the condition. It asks the library
// inside the test process, not a run of veskctl.
bool SettingsLoaded() { return VeskAuth::GetInstance().Usage().upload_setting().IsLoaded(); }

// The plain text of a state file as the library's readers take it.
std::string LibraryText(const std::string& path) {
  std::string text;
  EXPECT_TRUE(StateFile::Load(path.c_str(), text, false)) << path;
  return text;
}

// The caller owns the document and frees it with cJSON_Delete. Text that does not parse fails the
// test and gives null, which the cJSON getters and cJSON_Delete accept, so callers may go on with
// it.
cJSON* ParseJson(const std::string& text) {
  cJSON* doc = cJSON_Parse(text.c_str());
  EXPECT_NE(doc, nullptr) << text;
  return doc;
}

// A missing member, a member of another type or a null object gives a text such as "<no txid>".
// The comparison in the test then fails and names the key, where reading valuestring directly
// would follow a null pointer.
std::string JsonText(const cJSON* o, const char* key) {
  const cJSON* item = cJSON_GetObjectItem(o, key);
  return cJSON_IsString(item) ? item->valuestring : "<no " + std::string(key) + ">";
}

// Runs the real program through the shell and compares what it prints with what the library,
// linked into this test as well, says about the same files. googletest builds a new fixture for
// each test, so both directories start fresh and no test sees the records or consent of another.
class Veskctl : public ::testing::Test {
 protected:
  // Runs also when an ASSERT has left the test body early, so a library that is still initialised
  // is not carried into the next test. Many tests have released it by then, or never initialised
  // it.
  void TearDown() override { vesk_release(); }

  // stdin_path: what the program reads as standard input.
  CtlRun Ctl(const std::vector<std::string>& args, const std::string& stdin_path = "/dev/null") {
    // Builds one command line: the emulator's words, the program, the arguments and three
    // redirections. With no emulator words veskctl is itself the command; otherwise it is an
    // argument of the emulator. Every word is quoted, so ids, paths and configurations reach the
    // program unchanged.
    std::string command;
    for (const std::string& word : vesk_test::EmulatorCommand()) command += Quote(word) + " ";
    command += Quote(VESKCTL_PATH);
    for (const std::string& a : args) command += " " + Quote(a);
    // Standard input is /dev/null unless a test gives another, so a command that reads it meets
    // the end at once and does not wait. Output and errors go to separate files, which lets tests
    // demand that one of them is empty.
    command +=
        " <" + Quote(stdin_path) + " >" + Quote(io_.File("out")) + " 2>" + Quote(io_.File("err"));
    const int raw = std::system(command.c_str());
    CtlRun run;
    // std::system returns a wait status, not an exit code, so it has to be taken apart with the
    // wait macros. In any other case the -1 of CtlRun stays.
    if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
    run.out = ReadFile(io_.File("out"));
    run.err = ReadFile(io_.File("err"));
    return run;
  }

  // A complete configuration whose cloud address is on the loopback interface, so tests that name
  // no other service send nothing off the machine. Tests extend it by appending further
  // ",key=value" pairs.
  std::string Config(const std::string& dir) const {
    return "authpath=" + dir + ",appkey=ctl-app,developerkey=ctl-dev,cloudurl=http://127.0.0.1:9";
  }

  // The state directory, given to library and program as authpath. The captured output and most
  // hand-made input files go into io_ instead, so they do not mix with the state files.
  TempDir state_;
  TempDir io_;
};

TEST_F(Veskctl, DecodesTheUserInfoTheLibraryWrote) {
  ASSERT_EQ(vesk_init(Config(state_.path()).c_str()), 0);
  // Copied into a string while the library is up, so the comparison below does not depend on what
  // the returned pointer leads to after vesk_release.
  const std::string udid = vesk_get_user_udid();
  ASSERT_EQ(vesk_release(), 0);
  ASSERT_FALSE(udid.empty());

  // The library is released before the program runs, so the file is read as a finished one and not
  // beside a library that may still write it.
  const CtlRun text = Ctl({"decode", state_.File("VESK_USER_INFO")});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.err, "");
  EXPECT_NE(text.out.find("<UDID>"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(udid), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("<UdidType>"), std::string::npos) << text.out;

  // The text form is only searched for its parts; the JSON form carries the text in one field, so
  // it can be compared whole with what StateFile::Load gives.
  const CtlRun json = Ctl({"--json", "decode", state_.File("VESK_USER_INFO")});
  ASSERT_EQ(json.status, 0) << json.err;
  cJSON* doc = cJSON_Parse(json.out.c_str());
  ASSERT_NE(doc, nullptr) << json.out;
  const cJSON* field = cJSON_GetObjectItem(doc, "text");
  ASSERT_TRUE(cJSON_IsString(field));
  std::string plain;
  ASSERT_TRUE(StateFile::Load(state_.File("VESK_USER_INFO").c_str(), plain, true));
  EXPECT_EQ(field->valuestring, plain);
  cJSON_Delete(doc);
}

// Adds through both ways of naming the registry, a state directory and a file, and expects them to
// meet in one file. The third add repeats app-one with another developer key: it must replace the
// first record in its place, so the list still has two lines and app-one stays first with dev-1b.
TEST_F(Veskctl, AppfileWritesARegistryTheLibraryReads) {
  const std::string file = state_.File("VESK_APP_FILE");
  for (const std::vector<std::string>& add :
       {std::vector<std::string>{"appfile", "add", "--authpath", state_.path(), "app-one", "dev-1"},
        {"appfile", "add", "--authpath", state_.path(), "app-two", "dev-2", "--flag", "--number",
         "-7"},
        {"appfile", "add", "--file", file, "app-one", "dev-1b"}}) {
    const CtlRun run = Ctl(add);
    ASSERT_EQ(run.status, 0) << run.err;
  }
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Owner read and write and nothing for others, since the file holds developer keys. The mask
  // drops the file type bits of st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Developer keys show only when asked for.
  const struct {
    std::vector<std::string> args;
    const char* out;
  } lists[] = {
      {{"appfile", "list", "--file", file}, "app-one <hidden> false 0\napp-two <hidden> true -7\n"},
      {{"appfile", "list", "--file", file, "--show-secrets"},
       "app-one dev-1b false 0\napp-two dev-2 true -7\n"},
      {{"--json", "appfile", "list", "--authpath", state_.path()},
       "\"developerkey\":\t\"<hidden>\""},
  };
  // The flag is the last argument of the one list that may show keys. "dev-" begins all the
  // developer keys added above, so its absence from the other outputs covers every key at once;
  // the field name "developerkey" does not contain it.
  for (const auto& l : lists) {
    const CtlRun list = Ctl(l.args);
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find(l.out), std::string::npos) << l.args.back() << "\n" << list.out;
    if (l.args.back() != "--show-secrets") {
      EXPECT_EQ(list.out.find("dev-"), std::string::npos);
    }
  }

  // The library reads the registry the program wrote and must answer with the replaced key for
  // app-one. It is released again before the program changes the file, so the two do not work on
  // the registry at the same time.
  ASSERT_EQ(vesk_init(Config(state_.path()).c_str()), 0);
  EXPECT_STREQ(VESK_GetDeveloperKeyByAppKey("app-one"), "dev-1b");
  EXPECT_STREQ(VESK_GetDeveloperKeyByAppKey("app-two"), "dev-2");
  ASSERT_EQ(vesk_release(), 0);

  const CtlRun removed = Ctl({"appfile", "remove", "--authpath", state_.path(), "app-one"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  ASSERT_EQ(vesk_init(Config(state_.path()).c_str()), 0);
  // A key without a record answers with an empty string, not with null. The second check shows
  // that the removal left the other record alone.
  EXPECT_STREQ(VESK_GetDeveloperKeyByAppKey("app-one"), "");
  EXPECT_STREQ(VESK_GetDeveloperKeyByAppKey("app-two"), "dev-2");
  ASSERT_EQ(vesk_release(), 0);

  // The last record takes the file with it.
  ASSERT_EQ(Ctl({"appfile", "remove", "--file", file, "app-two"}).status, 0);
  EXPECT_FALSE(vesk_test::FileExists(file));
}

// Takes each text through the program's encode and back by two ways, the library's StateFile::Load
// and the program's own decode. An error that encode and decode share would cancel out in the
// second way but not in the first.
TEST_F(Veskctl, EncodeWritesWhatTheLibraryDeciphers) {
  // Lengths on both sides of a block boundary.
  for (const std::string text : {"a", "exactly8", "<x>\n\ttext of\nlines</x>\n"}) {
    ASSERT_TRUE(WriteFile(io_.File("plain"), text));
    const CtlRun run = Ctl({"encode", io_.File("plain"), "-o", io_.File("cipher")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string back;
    ASSERT_TRUE(StateFile::Load(io_.File("cipher").c_str(), back, true));
    EXPECT_EQ(back, text);
    const CtlRun decoded = Ctl({"decode", io_.File("cipher")});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    // For the terminal decode ends its output with a line feed, but adds one only where the text
    // has none: "a" is printed as "a" and a line feed, while the third text is printed unchanged.
    EXPECT_EQ(decoded.out, text.back() == '\n' ? text : text + "\n");
  }
}

// The usage store writes one record of every kind, for two application
// keys; records lists them, decoded, in the uploader's order.
TEST_F(Veskctl, RecordsListEveryKindTheStoreWrote) {
  const std::string dir = io_.File("upload");
  ASSERT_TRUE(vesk_test::MakeDir(dir));
  DayClock clock;
  // Custom ids in these tests have 36 characters; the id is followed by the data in the listing.
  const std::string id(36, 'i');
  // The length is given because the third byte is zero, and a string built without it would end
  // after two bytes. The z also ends the hex escape before it, as it is no hex digit.
  const std::string binary("\x01\xff\x00z", 4);
  std::string key_dir;
  {
    // The store lives only inside this block, so it is gone before the program reads the
    // directory. Its one result needed later, the name of the other key's directory, is kept in
    // key_dir.
    UploadDataStorage store(dir, "ctl-app", &clock);
    // The item lengths below count the bytes without the closing zero: 4 for boom, 9 for said and
    // 3 for other. The line feed and the double quote are there to be escaped in the listing.
    const char boom[] = "boom", said[] = "said\nthis", other[] = "x\"y";
    const VeskCrashItem first{4, boom};
    const VeskCrashItem second{4, binary.data()};
    ASSERT_EQ(store.AppendCrash(Rec(first)), 0);
    ASSERT_EQ(store.AppendCrash(Rec(second)), 0);
    const VeskCustomItem custom{nullptr, id.c_str(), 11, "custom data"};
    ASSERT_EQ(store.AppendCustom(Rec(custom)), 0);
    // Both lines go into the same file, so the listing shows VESK_ACCESS_TIME_0 twice, once for
    // each line; each crash, by contrast, has a file of its own.
    for (const char* line : {"12:00 open", "12:05 close"}) {
      const VeskAccessTimeItem at{static_cast<unsigned>(std::string(line).size()), line};
      ASSERT_EQ(store.AppendAccessTime(Rec(at)), 0);
    }
    VeskUserHisItem his = AsrHistory();
    his.len2 = 9;
    his.data2 = said;
    ASSERT_EQ(store.AppendUserHistory(Rec(his)), 0);
    // One count falls on the 5th and two on the 6th. That gives "2024-03-05:asr#1" in the previous
    // days' file and "2024-03-06:asr#2" in the current one.
    CountActive(store, his);
    clock.today = "2024-03-06";  // the 5th's counts move to the previous days
    CountActive(store, his);
    CountActive(store, his);
    // A record with an application key other than the store's own goes to a directory of that key,
    // below the upload directory. Only the third block is filled, so the first two must be listed
    // as empty strings and not left out.
    VeskUserHisItem keyed{};
    keyed.appKey = "other-app";
    keyed.activeKey = "tts";
    keyed.len3 = 3;
    keyed.data3 = other;
    ASSERT_EQ(store.AppendUserHistory(Rec(keyed)), 0);
    CountActive(store, keyed);
    // Cuts the upload directory and the slash after it, which leaves the relative name that the
    // listing puts before the file names.
    key_dir = store.GetAppDir("other-app").substr(dir.size() + 1);
  }
  // State files and temporaries are not records.
  ASSERT_TRUE(WriteFile(dir + "/VESK_CRASH_0.tmp", "half"));
  ASSERT_TRUE(vesk_test::FileExists(dir + "/VESK_ACTIVE_PREVIOUS"));

  const CtlRun text = Ctl({"records", dir});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.err, "");
  // Compared as a whole, so the order counts too. "boom" was stored first but stands in
  // VESK_CRASH_1, as the later crash took number 0; listing the higher number first therefore
  // gives the older crash first. The records of the other application key come after all those of
  // the store's own key.
  EXPECT_EQ(text.out,
            "VESK_CRASH_1 crash \"boom\"\n"
            "VESK_CRASH_0 crash \"\\x01\\xff\\x00z\"\n"
            "VESK_ACTIVE_PREVIOUS activity \"2024-03-05:asr#1\"\n"
            "VESK_ACCESS_TIME_0 access-time \"12:00 open\"\n"
            "VESK_ACCESS_TIME_0 access-time \"12:05 close\"\n"
            "USER_CUSTOM_0 custom \"" +
                id +
                "\" \"custom data\"\n"
                "USER_HIS_0 user-history \"a\" \"said\\nthis\" \"\"\n"
                "VESK_ACTIVE_CURRENT activity (current day) \"2024-03-06:asr#2\"\n" +
                key_dir + "/USER_HIS_0 user-history \"\" \"\" \"x\\\"y\"\n" + key_dir +
                "/VESK_ACTIVE_CURRENT activity (current day) \"2024-03-06:tts#1\"\n");

  const CtlRun json = Ctl({"--json", "records", dir});
  ASSERT_EQ(json.status, 0) << json.err;
  cJSON* doc = ParseJson(json.out);
  ASSERT_NE(doc, nullptr);
  const cJSON* records = cJSON_GetObjectItem(doc, "records");
  // The array has the order of the text lines, so the indexes below can be read off them: 1 is the
  // binary crash, 5 the custom record, 6 the user history and 9 the other key's activity.
  ASSERT_EQ(cJSON_GetArraySize(records), 10) << json.out;
  // Bytes that are not text come in a "hex" member in place of "text", so 01 ff 00 7a loses
  // nothing, not even its zero byte.
  const cJSON* hexed = cJSON_GetArrayItem(records, 1);
  EXPECT_EQ(JsonText(cJSON_GetObjectItem(hexed, "data"), "hex"), "01ff007a");
  const cJSON* custom = cJSON_GetArrayItem(records, 5);
  EXPECT_EQ(JsonText(cJSON_GetObjectItem(custom, "id"), "text"), id);
  EXPECT_EQ(JsonText(cJSON_GetObjectItem(custom, "data"), "text"), "custom data");
  const cJSON* his = cJSON_GetArrayItem(records, 6);
  EXPECT_EQ(JsonText(his, "kind"), "user-history");
  const cJSON* blocks = cJSON_GetObjectItem(his, "blocks");
  // All three blocks are listed although the last is empty, so a block's index tells which one it
  // is.
  ASSERT_EQ(cJSON_GetArraySize(blocks), 3);
  EXPECT_EQ(JsonText(cJSON_GetArrayItem(blocks, 1), "text"), "said\nthis");
  const cJSON* keyed = cJSON_GetArrayItem(records, 9);
  EXPECT_EQ(JsonText(keyed, "appdir"), key_dir);
  EXPECT_EQ(JsonText(keyed, "line"), "2024-03-06:tts#1");
  EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(keyed, "currentday")));
  cJSON_Delete(doc);

  // A directory without any file yet holds no records.
  ASSERT_TRUE(vesk_test::MakeDir(io_.File("fresh")));
  const CtlRun fresh = Ctl({"records", io_.File("fresh")});
  EXPECT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_EQ(fresh.out, "no records\n");
}

// Record files as an interrupted or a runaway writer leaves them: an empty
// appended file is listed as empty, a file over the library's bound is
// named and skipped without being read, and memory stays small meanwhile.
TEST_F(Veskctl, RecordsStayWithinTheLibrarysBound) {
  const std::string access = "2024-03-05 10:00:00\n";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, off_t>> files;  // name, sparse size (-1: access)
    std::string out;
    const char* err;  // expected on stderr; "" for nothing
  };
  // The shift is done in off_t because 3 << 30 does not fit a 32-bit int. The result, 3221225472,
  // is the number the message about the file must name.
  const off_t huge = off_t{3} << 30;
  // The bound is 1536000 bytes, so the last row, with 1536001, is the smallest file that must be
  // skipped. A skipped file is reported on stderr, but the run still ends with status 0 and lists
  // the records beside it.
  const std::vector<Case> cases = {
      {"an empty user-history file beside a record",
       {{"USER_HIS_0", 0}, {"VESK_ACCESS_TIME_0", -1}},
       "VESK_ACCESS_TIME_0 access-time \"2024-03-05 10:00:00\"\nUSER_HIS_0 user-history (empty "
       "file)\n",
       ""},
      {"empty custom and access-time files",
       {{"USER_CUSTOM_0", 0}, {"VESK_ACCESS_TIME_1", 0}},
       "VESK_ACCESS_TIME_1 access-time (empty file)\nUSER_CUSTOM_0 custom (empty file)\n",
       ""},
      {"a 3 GiB sparse user-history file",
       {{"USER_HIS_0", huge}, {"VESK_ACCESS_TIME_0", -1}},
       "VESK_ACCESS_TIME_0 access-time \"2024-03-05 10:00:00\"\n",
       "USER_HIS_0: 3221225472 bytes, over the library's bound of 1536000"},
      {"a file one byte over the bound", {{"VESK_CRASH_0", 1536001}}, "no records\n", "skipped"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = io_.File("bound" + std::to_string(n++));
    ASSERT_TRUE(vesk_test::MakeDir(dir));
    for (const auto& f : c.files) {
      const std::string path = dir + "/" + f.first;
      // A negative size writes one real access-time line; size 0 leaves the file empty. A positive
      // size lets truncate stretch the empty file, which gives it its length without filling the
      // disk.
      ASSERT_TRUE(WriteFile(path, f.second < 0 ? access : ""));
      if (f.second > 0) {
        ASSERT_EQ(truncate(path.c_str(), f.second), 0) << path;
      }
    }
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    const CtlRun run = Ctl({"records", dir});
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
    EXPECT_EQ(run.out, c.out) << c.name;
    // The empty message needs its own comparison: searching for "" succeeds in any text, so a
    // stray warning would go unnoticed.
    if (*c.err == '\0') {
      EXPECT_EQ(run.err, "") << c.name;
    } else {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << "\n" << run.err;
    }
    // The largest child so far stays under 100 MB (ru_maxrss in KiB).
    EXPECT_LT(after.ru_maxrss, 100 * 1024) << c.name;
  }
}

// Every enciphered state file, written by the library itself: decode prints
// the text the library's own readers take from it.
TEST_F(Veskctl, DecodeReadsEveryStateFileTheLibraryWrote) {
  // Serves the settings that the library loads after vesk_init, without which VESK_TX_SETTING
  // would not be written. It is declared first so that it outlives the library's use of it in the
  // normal course of the test.
  FakeUsageService cloud;
  ASSERT_TRUE(cloud.ok());
  vesk_test::SettingsSpec answer;
  answer.custom = 1;
  cloud.SetSettingsAnswer(FakeUsageService::SettingsJson(answer));
  cloud.SetGetIdAnswer(FakeUsageService::GetIdJson(0, 99, 7));
  ASSERT_EQ(vesk_init((Config(state_.path()) + "," + cloud.SyncUrlConfig()).c_str()), 0);
  // Two waits, because settings loaded in memory do not prove that their file is on disk yet. Each
  // gives up after its own time limit, which fails the test instead of hanging it.
  ASSERT_TRUE(vesk_test::Eventually(SettingsLoaded, 10000));
  ASSERT_TRUE(vesk_test::Eventually(
      [&] { return vesk_test::FileExists(state_.File("VESK_TX_SETTING")); }, 10000));
  const std::string id(35, 'c');
  // 35 characters and one digit make the 36 characters of a custom id. The row for USER_CUSTOM_HIS
  // expects exactly this id back.
  const std::string custom_id = id + "1";
  const VeskCustomItem custom{nullptr, custom_id.c_str(), 4, "data"};
  ASSERT_EQ(vesk_append_custom_item(&custom), 0);
  VeskUserHisItem his{};
  his.appKey = "";
  his.activeKey = "asr";
  his.len2 = 4;
  his.data2 = "said";
  ASSERT_EQ(vesk_append_user_his_item(&his), 0);
  ASSERT_EQ(vesk_release(), 0);  // saves the custom ids and the day's counts
  ASSERT_EQ(Ctl({"appfile", "add", "--authpath", state_.path(), "app-one", "dev-1"}).status, 0);
  // The previous days come with a change of day, which the store's clock gives.
  {
    // This store works in io_, apart from the library's own files in state_. Counting on the 5th
    // and again on the 6th moves the first count into VESK_ACTIVE_PREVIOUS, so both activity files
    // exist there.
    DayClock clock;
    UploadDataStorage store(io_.path(), "ctl-app", &clock);
    CountActive(store, his);
    clock.today = "2024-03-06";
    CountActive(store, his);
  }

  // One state file and how the library understands its text. A row without a check is an activity
  // file and takes the other branch of the loop; the words a check returns are for the reader, as
  // only the empty string is tested.
  struct Row {
    std::string path;
    // The library's reading of the text; "" when it refuses it.
    std::function<std::string(const std::string&)> check;
  };
  // The checks use the library's own parsers, so a row fails if the text is readable but has lost
  // its meaning. The one for USER_CUSTOM_HIS ignores the text it is given and lets a store load
  // the ids from the directory.
  const std::vector<Row> rows = {
      {state_.File("VESK_USER_INFO"),
       [](const std::string& text) {
         return text.find(std::string("<UDID>") + vesk_get_user_udid()) != std::string::npos
                    ? "has the udid"
                    : "";
       }},
      {state_.File("VESK_APP_FILE"),
       [](const std::string& text) {
         const std::vector<AppEntry> entries = AppRegistry::Parse(text);
         return entries.size() == 1 && entries[0].developer_key == "dev-1" ? "one record" : "";
       }},
      {state_.File("VESK_TX_SETTING"),
       [](const std::string& text) {
         DayClock clock;
         TxUploadSetting upload;
         // Takes the addresses of the two objects above, which are therefore declared first and
         // destroyed after it.
         TxSetting settings(&upload, &clock);
         return settings.LoadFromString(text) ? "parses" : "";
       }},
      {state_.File("USER_CUSTOM_HIS"),
       [&](const std::string&) {
         DayClock clock;
         UploadDataStorage store(state_.path(), "ctl-app", &clock);
         std::set<std::string> ids;
         store.LoadCustomIdList(ids);
         return ids == std::set<std::string>{custom_id} ? "the id" : "";
       }},
      {state_.File("VESK_ACTIVE_CURRENT"), nullptr},
      {io_.File("VESK_ACTIVE_CURRENT"), nullptr},
      {io_.File("VESK_ACTIVE_PREVIOUS"), nullptr},
  };
  for (const Row& row : rows) {
    // The reference for the row: both forms of decode below are compared with this text, so the
    // program is held to the library's reading and not to a copy of the text in the test.
    const std::string plain = LibraryText(row.path);
    ASSERT_FALSE(plain.empty()) << row.path;
    if (row.check) {
      EXPECT_NE(row.check(plain), "") << row.path << ":\n" << plain;
    } else {
      // Activity: the days the library reads back, written out again, are the text.
      UploadDataStorage::DayMap days;
      // ParseActiveText takes the text enciphered, so the plain text is enciphered again first.
      // Writing the parsed days out must give the same text; a line that the parser dropped or
      // changed would show as a difference.
      ASSERT_TRUE(
          UploadDataStorage::ParseActiveText(StateFile::Encipher(plain), false, "", days, nullptr))
          << row.path;
      EXPECT_EQ(UploadDataStorage::ActiveText(days), plain) << row.path;
    }
    const CtlRun json = Ctl({"--json", "decode", row.path});
    ASSERT_EQ(json.status, 0) << row.path << ": " << json.err;
    cJSON* doc = ParseJson(json.out);
    EXPECT_EQ(JsonText(doc, "text"), plain) << row.path;
    cJSON_Delete(doc);
    // In text form a closing line feed is added where the file's text has none; the JSON field
    // above must hold the text without such an addition.
    const CtlRun text = Ctl({"decode", row.path});
    EXPECT_EQ(text.out, plain.back() == '\n' ? plain : plain + "\n") << row.path;
  }
  // The activity text ends its lines with carriage return and line feed. Only the 5th is in this
  // file, as the 6th was still the current day when the store ended.
  EXPECT_EQ(LibraryText(io_.File("VESK_ACTIVE_PREVIOUS")), "2024-03-05:asr#1\r\n");
}

// upload sends what the store holds to the configured service; settings
// prints the record the library hands out.
TEST_F(Veskctl, UploadAndSettingsThroughTheService) {
  // Follows records from the store to the service and then to an empty directory, and afterwards
  // reads the settings in both output forms. The order matters: the second upload can find nothing
  // to do only because the first one has emptied the store.
  FakeUsageService cloud;
  ASSERT_TRUE(cloud.ok());
  vesk_test::SettingsSpec answer;
  answer.access_time = 1;
  answer.corpus = 0;  // user history switched off: dropped unsent
  cloud.SetSettingsAnswer(FakeUsageService::SettingsJson(answer));
  // The 99 and the 7 come back below as txid and eid, both as strings in the JSON form.
  cloud.SetGetIdAnswer(FakeUsageService::GetIdJson(0, 99, 7));
  {
    DayClock clock;
    // Stores the records in the very directory that the configuration names as authpath, which is
    // where upload looks for them. The block ends the store before the program starts.
    UploadDataStorage store(state_.path(), "ctl-app", &clock);
    const VeskCrashItem crash{4, "boom"};
    ASSERT_EQ(store.AppendCrash(Rec(crash)), 0);
    const VeskAccessTimeItem at{5, "12:00"};
    ASSERT_EQ(store.AppendAccessTime(Rec(at)), 0);
    ASSERT_EQ(store.AppendAccessTime(Rec(at)), 0);
    const VeskUserHisItem his = AsrHistory();
    ASSERT_EQ(store.AppendUserHistory(Rec(his)), 0);
  }
  // The file form of a configuration: a line beginning with # is a comment, and the parts stand on
  // lines of their own where --config joins them with commas.
  ASSERT_TRUE(WriteFile(io_.File("config"), "# the test's service\n" + Config(state_.path()) +
                                                "\n" + cloud.SyncUrlConfig() + "\n"));
  const CtlRun upload = Ctl({"upload", "--config-file", io_.File("config")});
  ASSERT_EQ(upload.status, 0) << upload.err;
  // The two access times count as two although they are equal. The history record is counted as
  // dropped because the settings switch that kind off, and this is not an error, so the status is
  // 0.
  EXPECT_EQ(upload.out,
            "access-time: 2 sent\ncrash: 1 sent\nuser-history: 0 sent, 1 dropped (switched off)\n");
  // The service's side of the same upload: the kinds are gathered in a set, however many requests
  // carried them, and user history must be missing from it.
  std::set<std::string> kinds;
  for (const vesk_test::ReceivedUpload& up : cloud.Uploads()) {
    EXPECT_TRUE(up.check_ok);
    kinds.insert(up.kind);
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"crash", "accessTime"}));
  // The dropped record is gone as well as the sent ones. Were it kept, the second upload would
  // report it again instead of having nothing to do.
  const CtlRun left = Ctl({"records", state_.path()});
  ASSERT_EQ(left.status, 0) << left.err;
  EXPECT_EQ(left.out, "no records\n");
  const CtlRun again = Ctl({"upload", "--config-file", io_.File("config")});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "nothing to upload\n");

  // The developer key is hidden in JSON too; the field stays, with a placeholder as its value.
  const CtlRun settings =
      Ctl({"--json", "settings", "--config", Config(state_.path()) + "," + cloud.SyncUrlConfig()});
  ASSERT_EQ(settings.status, 0) << settings.err;
  cJSON* doc = ParseJson(settings.out);
  EXPECT_EQ(JsonText(doc, "appkey"), "ctl-app");
  EXPECT_EQ(JsonText(doc, "developerkey"), "<hidden>");
  EXPECT_EQ(JsonText(doc, "txid"), "99");
  EXPECT_EQ(JsonText(doc, "eid"), "7");
  EXPECT_NE(JsonText(doc, "push").find("\"p\""), std::string::npos) << settings.out;
  EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(doc, "loaded")));
  cJSON_Delete(doc);

  // Text: one line per field, the service's JSON texts compacted.
  const CtlRun lines =
      Ctl({"settings", "--config", Config(state_.path()) + "," + cloud.SyncUrlConfig()});
  ASSERT_EQ(lines.status, 0) << lines.err;
  std::vector<std::string> names;
  // Collects the first word of each line: "txid 99" gives txid. It relies on a space after every
  // name, which the output has even before an empty value, as the search for an empty push line
  // below shows. A last line without a line feed ends the loop.
  for (size_t at = 0; at < lines.out.size();) {
    const size_t end = lines.out.find('\n', at);
    names.push_back(lines.out.substr(at, lines.out.find(' ', at) - at));
    at = end == std::string::npos ? lines.out.size() : end + 1;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"appkey", "developerkey", "appchannel", "txid", "eid",
                                             "push", "advertisement"}))
      << lines.out;
  EXPECT_NE(lines.out.find("\ndeveloperkey <hidden>\n"), std::string::npos) << lines.out;
  // The placeholder alone would not prove that the key is hidden, so the whole output is searched
  // for the key itself.
  EXPECT_EQ(lines.out.find("ctl-dev"), std::string::npos) << lines.out;

  // Without the service the record is the identity alone; --show-secrets
  // shows the key.
  const CtlRun offline =
      Ctl({"settings", "--wait", "0", "--show-secrets", "--config", Config(io_.path())});
  ASSERT_EQ(offline.status, 0) << offline.err;
  // Searching backwards from position 0 finds the text only at the very beginning, so this tests a
  // prefix.
  EXPECT_EQ(offline.out.rfind("appkey ctl-app\ndeveloperkey ctl-dev\n", 0), 0u) << offline.out;
  EXPECT_NE(offline.out.find("\npush \n"), std::string::npos) << offline.out;

  // The configuration warnings of vesk_init follow the fields: none for a
  // clean configuration, one line (one array item) per unknown key.
  const struct {
    const char* extra;
    std::vector<std::string> warnings;
  } kWarnings[] = {
      {"", {}},
      {",requestimeout=5,zzunusedkey=1",
       {"unknown configuration key \"requestimeout\" ignored (did you mean requesttimeout?)",
        "unknown configuration key \"zzunusedkey\" ignored"}},
  };
  for (const auto& c : kWarnings) {
    const std::string config = Config(io_.path()) + c.extra;
    const CtlRun text = Ctl({"settings", "--wait", "0", "--config", config});
    ASSERT_EQ(text.status, 0) << text.err;
    std::vector<std::string> shown;
    // The line feed before the word ties the match to the start of a line. "\nwarning " has 9
    // characters, so the message begins at at + 9, and its length is the distance to the next line
    // feed less those 9.
    for (size_t at = text.out.find("\nwarning "); at != std::string::npos;
         at = text.out.find("\nwarning ", at + 1)) {
      shown.push_back(text.out.substr(at + 9, text.out.find('\n', at + 1) - at - 9));
    }
    EXPECT_EQ(shown, c.warnings) << text.out;
    const CtlRun json = Ctl({"--json", "settings", "--wait", "0", "--config", config});
    ASSERT_EQ(json.status, 0) << json.err;
    cJSON* doc = ParseJson(json.out);
    std::vector<std::string> listed;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItem(doc, "warnings")) {
      listed.push_back(cJSON_GetStringValue(item));
    }
    // A clean configuration must still have the array, empty. The loop above cannot tell an empty
    // array from a missing one, since it runs zero times for both.
    EXPECT_TRUE(cJSON_IsArray(cJSON_GetObjectItem(doc, "warnings"))) << json.out;
    EXPECT_EQ(listed, c.warnings) << json.out;
    cJSON_Delete(doc);
  }
}

// usage consent: shown, set, kept across runs (each run is a fresh
// process), refused for another word.
TEST_F(Veskctl, UsageConsentIsSetAndKept) {
  // All runs share one state directory, so the consent can pass from one process to the next only
  // through what is stored there.
  const std::string config = Config(state_.path());
  // The order is part of the test: the first step must meet an untouched directory, and each step
  // that sets a word is followed by a run that only reads it. Setting "given" after "revoked"
  // shows that a stored answer can be replaced.
  const std::pair<std::vector<std::string>, std::string> steps[] = {
      {{"usage", "consent", "--config", config}, "consent not said\n"},
      {{"usage", "consent", "revoked", "--config", config}, "consent revoked\n"},
      {{"usage", "consent", "--config", config}, "consent revoked\n"},
      {{"usage", "consent", "given", "--config", config}, "consent given\n"},
      {{"usage", "consent", "--config", config}, "consent given\n"},
  };
  for (const auto& [args, out] : steps) {
    const CtlRun run = Ctl(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, out) << args.size();
  }
  const CtlRun json = Ctl({"--json", "usage", "consent", "--config", config});
  EXPECT_NE(json.out.find("\"given\""), std::string::npos) << json.out;
  EXPECT_NE(Ctl({"usage", "consent", "maybe", "--config", config}).status, 0);
}

TEST_F(Veskctl, ErrorPrintsNamesAndTheLibrarysTexts) {
  // The codes are success, two known errors and one that does not exist. -5 also begins with a
  // dash and must still be taken as a code, not as an option.
  const CtlRun run = Ctl({"--json", "error", "0", "102", "1118", "-5"});
  ASSERT_EQ(run.status, 0) << run.err;
  cJSON* doc = cJSON_Parse(run.out.c_str());
  ASSERT_TRUE(cJSON_IsArray(doc)) << run.out;
  ASSERT_EQ(cJSON_GetArraySize(doc), 4);
  const int codes[] = {0, 102, 1118, -5};
  for (int i = 0; i < 4; ++i) {
    const cJSON* row = cJSON_GetArrayItem(doc, i);
    EXPECT_EQ(cJSON_GetObjectItem(row, "code")->valueint, codes[i]);
    // Compared with the library's own text instead of a copy, so a reworded message does not break
    // the test.
    EXPECT_STREQ(cJSON_GetObjectItem(row, "text")->valuestring, vesk_get_error_info(codes[i]));
  }
  EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetArrayItem(doc, 1), "name")->valuestring,
               "VESK_ERR_SYS_CONFIG_AUTHPATH_MISSING");
  EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetArrayItem(doc, 2), "name")->valuestring,
               "VESK_ERR_AFR_MODEL_DOES_NOT_EXIST");
  // An unknown code is no failure: its row keeps the text the library gives for it, with a null
  // name.
  EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItem(cJSON_GetArrayItem(doc, 3), "name")));
  cJSON_Delete(doc);

  // The text form puts code, name and text on one line, separated by spaces.
  EXPECT_EQ(Ctl({"error", "15"}).out, "15 VESK_ERR_URL_MISSING Url Missing\n");
}

// Exactly the codes with a text have a name, and no two codes share one.
TEST(ErrorNames, NameExactlyTheCodesWithATextOnce) {
  std::set<std::string> names;
  // The range reaches beyond the known codes at both ends, so a name for a code that has only the
  // "Unknown Error" text is noticed as well.
  for (int code = -100; code < 2000; ++code) {
    const bool has_text = std::string(vesk_get_error_info(code)) != "Unknown Error";
    const char* name = vesk_get_error_name(code);
    EXPECT_EQ(name != nullptr, has_text) << code;
    if (name != nullptr) {
      // insert reports false for a name that is already in the set, which would mean two codes
      // with the same name.
      EXPECT_TRUE(names.insert(name).second) << name;
    }
  }
}

// veskctl's names are the header's VeskErrorCode enum exactly: every
// enumerator, by its value, and nothing else.
TEST(ErrorNames, AreTheHeadersEnum) {
  // Reads the header from the source tree as text, because C++ cannot list the enumerators of an
  // enum. The layout of the enum, with one enumerator on a line, is therefore something this test
  // depends on.
  const std::string header = ReadFile(VESK_SOURCE_DIR "/include/vesk.h");
  const size_t begin = header.find("typedef enum VeskErrorCode {");
  const size_t end = header.find("} VeskErrorCode;", begin);
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const std::string body = header.substr(begin, end - begin);
  // Enumerator lines: "  VESK_NAME = value,".
  std::map<int, std::string> in_header;
  size_t at = 0;
  while (at < body.size()) {
    size_t line_end = body.find('\n', at);
    if (line_end == std::string::npos) line_end = body.size();
    const std::string line = body.substr(at, line_end - at);
    at = line_end + 1;
    const size_t name_at = line.find("VESK_");
    const size_t equals = line.find(" = ");
    // Comments and other lines lack one of the three marks and are passed over. The order of the
    // tests matters: an empty line is already out after the first, so back() is not called on it.
    if (name_at == std::string::npos || equals == std::string::npos || line.back() != ',') continue;
    const std::string name = line.substr(name_at, equals - name_at);
    // Skips the three characters of " = ", and stoi stops at the comma: "  VESK_ERR_URL_MISSING =
    // 15," gives the name VESK_ERR_URL_MISSING and the code 15.
    const int code = std::stoi(line.substr(equals + 3));
    // emplace does not replace an entry, so it reports false when two enumerators have the same
    // value.
    EXPECT_TRUE(in_header.emplace(code, name).second) << name;
  }
  // If the layout changed and no line matched, the comparison below would pass over an empty map.
  // This bound turns that into a failure.
  ASSERT_GT(in_header.size(), 100u);
  for (const auto& [code, name] : in_header) {
    const char* ours = vesk_get_error_name(code);
    EXPECT_EQ(ours != nullptr ? ours : "", name) << code;
  }
  // The other direction: the loop above would not notice a name whose code the header lacks.
  for (int code = -100; code < 2000; ++code) {
    if (vesk_get_error_name(code) != nullptr) {
      EXPECT_EQ(in_header.count(code), 1u) << code;
    }
  }
}

TEST_F(Veskctl, VersionAndManPage) {
  const CtlRun version = Ctl({"version"});
  ASSERT_EQ(version.status, 0);
  EXPECT_NE(version.out.find(vesk_get_sdk_version()), std::string::npos) << version.out;
  // Both flags print the program's name and the version on one line and nothing else, which is
  // stricter than the search made for the version command.
  for (const char* flag : {"--version", "-V"}) {
    const CtlRun run = Ctl({flag});
    EXPECT_EQ(run.status, 0) << flag << ": " << run.err;
    EXPECT_EQ(run.out, std::string("veskctl ") + vesk_get_sdk_version() + "\n") << flag;
  }

  const CtlRun man = Ctl({"man"});
  ASSERT_EQ(man.status, 0) << man.err;
  EXPECT_EQ(man.out.rfind(".TH VESKCTL 1", 0), 0u);
  // A man page source writes a hyphen that must stay a plain one as a backslash and a hyphen, so
  // "\\-\\-json" here looks for \-\-json in the output.
  for (const char* section :
       {"\\-\\-json", ".SH SYNOPSIS", ".SH OPTIONS", ".SH COMMANDS", ".SS veskctl decode",
        ".SS veskctl appfile add", ".SS veskctl user delete\\-model", ".SS veskctl records",
        ".SS veskctl upload", ".SS veskctl settings", ".SH EXIT STATUS", ".SH EXAMPLES",
        ".SH FILES", ".SH SEE ALSO", "vesk\\-cloud"}) {
    EXPECT_NE(man.out.find(section), std::string::npos) << section;
  }
  // The command that prints the page is not described in it.
  EXPECT_EQ(man.out.find(".SS veskctl man"), std::string::npos);
  // Laid out as a man page, not the --help text pasted in.
  for (const char* help_only : {"Usage:", "Subcommands:", "Positionals:", ".nf\nCommand"}) {
    EXPECT_EQ(man.out.find(help_only), std::string::npos) << help_only;
  }
}

TEST_F(Veskctl, HelpOnEveryCommand) {
  // The empty list is veskctl without a command. A new command needs an entry here to have its
  // help checked.
  const std::vector<std::vector<std::string>> commands = {{},
                                                          {"version"},
                                                          {"error"},
                                                          {"decode"},
                                                          {"encode"},
                                                          {"appfile"},
                                                          {"appfile", "list"},
                                                          {"appfile", "add"},
                                                          {"appfile", "remove"},
                                                          {"udid"},
                                                          {"group"},
                                                          {"group", "create"},
                                                          {"group", "delete"},
                                                          {"group", "list"},
                                                          {"user"},
                                                          {"user", "add"},
                                                          {"user", "remove"},
                                                          {"user", "list"},
                                                          {"user", "delete"},
                                                          {"user", "delete-model"},
                                                          {"records"},
                                                          {"upload"},
                                                          {"settings"},
                                                          {"completion"}};
  // Takes a copy of each list, as --help is added to it. The name is put together before that, so
  // for {"appfile", "add"} the output must contain "Usage: veskctl appfile add".
  for (std::vector<std::string> args : commands) {
    std::string name = "veskctl";
    for (const std::string& a : args) name += " " + a;
    args.push_back("--help");
    const CtlRun run = Ctl(args);
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    EXPECT_NE(run.out.find("Usage: " + name), std::string::npos) << name << ":\n" << run.out;
  }
}

struct BadInput {
  const char* name;
  std::vector<std::string> args;  // "@" expands to the test's scratch directory
  int status;                     // 0: vesk_init's code for the --config argument
  std::string message;            // expected in the one stderr line
};

// A library failure adds the call's detail as a second line.
TEST_F(Veskctl, BadInputIsOneLineAndAStatus) {
  // Three bytes are no whole number of 8-byte blocks, while the 16 bytes of the next file are
  // exactly two, so that one gets past the length check and has to be refused for its content.
  ASSERT_TRUE(WriteFile(io_.File("short"), "abc"));
  ASSERT_TRUE(WriteFile(io_.File("plain16"), "sixteen byte txt"));
  ASSERT_TRUE(WriteFile(io_.File("empty"), ""));
  // The explicit length keeps the zero byte and the b after it; a plain literal would end at the
  // a.
  ASSERT_TRUE(WriteFile(io_.File("zero"), std::string("a\0b", 3)));
  // Upload directories that cannot be listed as they are.
  ASSERT_TRUE(vesk_test::MakeDir(io_.File("foreign")));
  ASSERT_TRUE(WriteFile(io_.File("foreign/notes.txt"), "mine"));
  ASSERT_TRUE(vesk_test::MakeDir(io_.File("crashdir")));
  ASSERT_TRUE(vesk_test::MakeDir(io_.File("crashdir/VESK_CRASH_0")));
  ASSERT_TRUE(vesk_test::MakeDir(io_.File("fifo")));
  ASSERT_TRUE(vesk_test::MakeFifo(io_.File("fifo/VESK_ACCESS_TIME_0")));
  ASSERT_TRUE(vesk_test::MakeDir(io_.File("cuthis")));
  // The file ends after 8 bytes, inside the header. The next one has 12 bytes of 0xff and two
  // bytes of data, so its header is whole but the lengths in it reach past the end of the file.
  ASSERT_TRUE(WriteFile(io_.File("cuthis/USER_HIS_0"), std::string("\x05\0\0\0\0\0\0\0", 8)));
  ASSERT_TRUE(vesk_test::MakeDir(io_.File("longhis")));
  ASSERT_TRUE(WriteFile(io_.File("longhis/USER_HIS_0"), std::string(12, '\xff') + "ab"));
  ASSERT_TRUE(vesk_test::MakeDir(io_.File("plainactive")));
  ASSERT_TRUE(WriteFile(io_.File("plainactive/VESK_ACTIVE_PREVIOUS"), "sixteen byte txt"));
  ASSERT_TRUE(vesk_test::MakeDir(io_.File("shortcustom")));
  ASSERT_TRUE(WriteFile(io_.File("shortcustom/USER_CUSTOM_0"), "too short"));
  ASSERT_TRUE(vesk_test::MakeDir(io_.File("openat")));
  ASSERT_TRUE(WriteFile(io_.File("openat/VESK_ACCESS_TIME_0"), "no line feed"));
  const std::string good = Config(state_.path());
  // Status 1 marks input that the program itself refuses; 9 is expected where the settings do not
  // load. Where vesk_init refuses the configuration, a 0 leaves the code to be found by the loop
  // below. Messages are fragments, so the rows do not fix the full wording.
  const std::vector<BadInput> table = {
      {"unknown command", {"frobnicate"}, 1, "unknown command \"frobnicate\""},
      {"unknown subcommand", {"appfile", "frobnicate"}, 1, "unknown command \"frobnicate\""},
      {"no command", {}, 1, "subcommand"},
      {"unknown option", {"version", "--frobnicate"}, 1, "frobnicate"},
      {"missing file", {"decode", "@/missing"}, 1, "No such file"},
      {"a directory", {"decode", "@"}, 1, "not a regular file"},
      {"empty file", {"decode", "@/empty"}, 1, "empty file"},
      {"not whole blocks", {"decode", "@/short"}, 1, "not an enciphered state file"},
      {"plain text of whole blocks", {"decode", "@/plain16"}, 1, "not an enciphered state file"},
      {"registry not enciphered",
       {"appfile", "list", "--file", "@/plain16"},
       1,
       "not an enciphered state file"},
      {"registry missing", {"appfile", "list", "--file", "@/missing"}, 1, "No such file"},
      {"no registry location", {"appfile", "list"}, 1, "--file or --authpath"},
      {"both registry locations",
       {"appfile", "list", "--file", "@/x", "--authpath", "@"},
       1,
       "excludes"},
      {"field with a separator",
       {"appfile", "add", "--authpath", "@", "a#b", "dev"},
       1,
       "cannot carry"},
      {"remove unknown key",
       {"appfile", "remove", "--file", "@/missing", "app"},
       1,
       "No such file"},
      {"encode without output", {"encode", "@/plain16"}, 1, "--output"},
      {"encode an empty text", {"encode", "@/empty", "-o", "@/out.bin"}, 1, "empty"},
      {"encode a zero byte", {"encode", "@/zero", "-o", "@/out.bin"}, 1, "zero byte"},
      {"code not a number", {"error", "12x"}, 1, "not an error code"},
      {"no configuration", {"udid"}, 1, "--config"},
      {"configuration file missing",
       {"udid", "--config-file", "@/missing"},
       1,
       "--config-file " + io_.path() + "/missing: No such file"},
      {"configuration invalid", {"udid", "--config", "authpath"}, 0, "vesk_init: 3"},
      {"configuration incomplete", {"group", "list", "--config", "appkey=a"}, 0, "vesk_init"},
      {"state directory missing",
       {"udid", "--config",
        "authpath=/nonexistent/vesk,appkey=a,developerkey=d,cloudurl=http://127.0.0.1:9"},
       0,
       "vesk_init: 102"},
      {"state directory is a file",
       {"udid", "--config",
        "authpath=" + io_.File("short") + ",appkey=a,developerkey=d,cloudurl=http://127.0.0.1:9"},
       0,
       "vesk_init: 102"},
      {"records: no directory", {"records"}, 1, "DIR"},
      {"records: missing directory", {"records", "@/missing"}, 1, "No such file"},
      {"records: a file", {"records", "@/short"}, 1, "not a directory"},
      {"records: not an upload directory", {"records", "@/foreign"}, 1, "not an upload directory"},
      {"records: record file a directory", {"records", "@/crashdir"}, 1, "not a regular file"},
      {"records: record file a FIFO", {"records", "@/fifo"}, 1, "not a regular file"},
      {"records: cut user-history header", {"records", "@/cuthis"}, 1, "cut header"},
      {"records: user-history block past the end",
       {"records", "@/longhis"},
       1,
       "longer than the file"},
      {"records: activity not enciphered",
       {"records", "@/plainactive"},
       1,
       "not an enciphered state file"},
      {"records: custom record without data", {"records", "@/shortcustom"}, 1, "shorter"},
      {"records: access time without its line feed", {"records", "@/openat"}, 1, "line feed"},
      {"upload: no configuration", {"upload"}, 1, "--config"},
      {"upload: configuration invalid", {"upload", "--config", "authpath"}, 0, "vesk_init: 3"},
      {"upload: configuration file missing",
       {"upload", "--config-file", "@/missing"},
       1,
       "No such file"},
      {"upload: settings never load",
       {"upload", "--wait", "0", "--config", good},
       9,
       "did not load"},
      {"upload: wait out of range", {"upload", "--wait", "-1", "--config", good}, 1, "wait"},
      {"settings: no configuration", {"settings"}, 1, "--config"},
      {"settings: state directory missing",
       {"settings", "--config",
        "authpath=/nonexistent/vesk,appkey=a,developerkey=d,cloudurl=http://127.0.0.1:9"},
       0,
       "vesk_init: 102"},
      {"model type not a name",
       {"user", "delete-model", "--config", good, "u1", "1"},
       1,
       "TYPE: 1 not in {vpr,fpr,apr}"},
      {"group type out of range",
       {"group", "create", "--config", good, "g1", "--type", "2"},
       1,
       "--type: \"2\" is not a whole number from 0 to 1"},
      {"group type not a number",
       {"group", "create", "--config", good, "g1", "--type", "x"},
       1,
       "--type: \"x\" is not a whole number from 0 to 1"},
      {"wait not whole", {"upload", "--wait", "1.5", "--config", good}, 1, "--wait: \"1.5\""},
      {"subtype not a number",
       {"user", "delete-model", "--config", good, "u1", "vpr", "x"},
       1,
       "SUBTYPE: \"x\" is not a whole number"},
      {"registry number not a number",
       {"appfile", "add", "--authpath", "@", "a", "b", "--number", "1e3"},
       1,
       "--number: \"1e3\" is not a whole number"},
      {"group id missing", {"group", "create", "--config", good}, 1, "GROUP is required"},
      {"no shell", {"completion"}, 1, "SHELL is required"},
      {"unknown shell", {"completion", "fish"}, 1, "SHELL: fish not in {bash}"},
      {"appfile list of a missing state directory",
       {"appfile", "list", "--authpath", "@/missing"},
       1,
       "--authpath"},
      {"reserved application key",
       {"udid", "--config", good + ",appkey=3a9e07b1"},
       0,
       "vesk_init: 115"},
  };
  for (const BadInput& row : table) {
    std::vector<std::string> args;
    int expected = row.status;
    for (std::string a : row.args) {
      // Only a leading @ is replaced: "@/missing" becomes the path of missing in the scratch
      // directory, and "@" alone the directory itself.
      if (a.compare(0, 1, "@") == 0) a = io_.path() + a.substr(1);
      args.push_back(a);
    }
    // Writing the bound as i + 1 keeps args[i + 1] inside the list and also holds for the row
    // without arguments, where size() - 1 would wrap round to a huge number.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (expected == 0 && args[i] == "--config") {
        // Gives the same configuration to the library in this process and expects the program to
        // end with the code it returns. The release follows in either case, so the next row starts
        // from a library that is not initialised.
        expected = vesk_init(args[i + 1].c_str());
        vesk_release();
      }
    }
    // A 0 left here means that the configuration was accepted or that the row has no --config, and
    // the row would then ask for success from input meant to be bad.
    ASSERT_NE(expected, 0) << row.name;
    const CtlRun run = Ctl(args);
    EXPECT_EQ(run.status, expected) << row.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << row.name;
    EXPECT_EQ(run.err.rfind("veskctl: ", 0), 0u) << row.name << ": " << run.err;
    ASSERT_FALSE(run.err.empty()) << row.name;
    // One line; a failure of the library has its detail on a second one.
    const size_t first_end = run.err.find('\n');
    // More text after the first line feed must be the one indented detail line, and that line's
    // own line feed must be the last character. With no line feed at all, npos + 1 wraps to 0 and
    // the comparison meets "veskctl" where it wants the indent, so this case fails too.
    if (first_end + 1 < run.err.size()) {
      EXPECT_EQ(run.err.compare(first_end + 1, 7, "  VESK_"), 0) << row.name << ": " << run.err;
      EXPECT_EQ(run.err.find('\n', first_end + 1), run.err.size() - 1) << row.name;
    } else {
      EXPECT_EQ(first_end, run.err.size() - 1) << row.name << ": " << run.err;
    }
    EXPECT_NE(run.err.find(row.message), std::string::npos) << row.name << ": " << run.err;
  }
}

// Every read of a state, configuration or input file stops at the library's
// state-file limit: a larger file is refused before it is read, a stream
// once the limit is passed. A file of exactly the limit still decodes.
TEST_F(Veskctl, InputsStopAtTheStateFileLimit) {
  // The limit is 262144 bytes, which is 32768 whole blocks of 8, so enciphering a text of that
  // length adds no padding and the file has exactly the limit's size.
  const size_t limit = StateFile::kMaxFileSize;
  const std::string at_limit = StateFile::Encipher(std::string(limit, 'a'));
  ASSERT_EQ(at_limit.size(), limit);
  ASSERT_TRUE(WriteFile(io_.File("at-limit"), at_limit));
  const CtlRun fits = Ctl({"decode", io_.File("at-limit")});
  EXPECT_EQ(fits.status, 0) << fits.err;
  // One more than the limit, because the text does not end in a line feed and decode adds it.
  EXPECT_EQ(fits.out.size(), limit + 1);

  // One byte more of text needs a further block, so this file is 8 bytes over the limit: the
  // smallest excess an enciphered file can have.
  ASSERT_TRUE(WriteFile(io_.File("over"), StateFile::Encipher(std::string(limit + 1, 'a'))));
  // Sparse: 3 GiB that take no disk and would take 3 GiB of memory if read.
  const std::string huge = io_.File("huge");
  ASSERT_TRUE(WriteFile(huge, ""));
  ASSERT_EQ(truncate(huge.c_str(), 3LL << 30), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string stdin_path;
  };
  // Covers each command that reads such input, with a file whose size can be asked for beforehand
  // and, where a stream is possible, with /dev/zero. The latter has no end, so a reader without a
  // limit would not come back.
  const std::vector<Case> cases = {
      {"one block over", {"decode", io_.File("over")}, "/dev/null"},
      {"3 GiB file", {"decode", huge}, "/dev/null"},
      {"endless standard input", {"decode", "-"}, "/dev/zero"},
      {"3 GiB configuration file", {"udid", "--config-file", huge}, "/dev/null"},
      {"endless configuration", {"udid", "--config-file", "/dev/stdin"}, "/dev/zero"},
      {"3 GiB registry", {"appfile", "list", "--file", huge}, "/dev/null"},
      {"3 GiB text to encode", {"encode", huge, "-o", io_.File("encoded")}, "/dev/null"},
      {"endless text to encode", {"encode", "-", "-o", io_.File("encoded")}, "/dev/zero"},
  };
  for (const Case& c : cases) {
    const CtlRun run = Ctl(c.args, c.stdin_path);
    EXPECT_EQ(run.status, 1) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.name;
    // /dev/stdin is a character device here, refused as not a regular file.
    const bool device = c.args.back() == "/dev/stdin";
    EXPECT_NE(run.err.find(device ? "not a regular file" : "larger than the limit of 262144 bytes"),
              std::string::npos)
        << c.name << ": " << run.err;
  }
  // Neither of the two refused encode runs may leave an output file, not even an empty one.
  EXPECT_FALSE(vesk_test::FileExists(io_.File("encoded")));
}

// Bytes that are no enciphered text are refused with status 1, however the
// cipher takes them: zeros (which decipher to one repeated block of
// printable noise), other repeated bytes, random blocks.
TEST_F(Veskctl, DecodeRefusesWhatDoesNotDecipherToText) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  std::string noise;
  // A fixed formula instead of a random source, so each run tests the same bytes: i = 0 gives 13
  // and i = 1 gives 7932 % 251 = 151. The 4096 bytes are 512 whole blocks.
  for (int i = 0; i < 4096; ++i) noise += static_cast<char>((i * 7919 + 13) % 251);
  // All the sizes are multiples of 8, so none of these can be refused for its length; the content
  // has to decide.
  const std::vector<Case> cases = {
      {"one zero block", std::string(8, '\0'), "only zero bytes"},
      {"64 KiB of zeros", std::string(64 * 1024, '\0'), "only zero bytes"},
      {"ones", std::string(4096, '\xff'), "does not decipher to text"},
      {"noise", noise, "does not decipher to text"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFile(io_.File("bytes"), c.bytes));
    // The registry reader is tried with the same bytes as decode, since it must not take
    // deciphered noise for an empty or odd registry.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"decode", io_.File("bytes")},
          {"appfile", "list", "--file", io_.File("bytes")}}) {
      const CtlRun run = Ctl(args);
      EXPECT_EQ(run.status, 1) << c.name << " " << args[0] << ": " << run.out;
      EXPECT_EQ(run.out, "") << c.name;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    }
  }
}

// A state directory that exists but has no registry is a normal state and gives an empty list with
// status 0. The table of bad input holds the neighbouring cases: a missing file given by --file
// and a missing directory given by --authpath are both refused.
TEST_F(Veskctl, AppfileListOfAStateDirectoryWithoutARegistryIsEmpty) {
  const CtlRun text = Ctl({"appfile", "list", "--authpath", state_.path()});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err, "");
  const CtlRun json = Ctl({"--json", "appfile", "list", "--authpath", state_.path()});
  EXPECT_EQ(json.status, 0) << json.err;
  // The JSON form prints an empty array and not nothing, so a reader can parse it without a
  // special case.
  EXPECT_EQ(json.out, "[]\n");
}

// The completion script, sourced into bash, completes what the command
// tree holds at each position.
TEST_F(Veskctl, BashCompletionFollowsTheCommandTree) {
  const CtlRun script = Ctl({"completion", "bash"});
  ASSERT_EQ(script.status, 0) << script.err;
  ASSERT_TRUE(WriteFile(io_.File("completion.bash"), script.out));
  struct Case {
    std::vector<std::string> words;  // the last one is being completed
    std::string expected;            // the candidates, one line each
  };
  // The candidates must come in the order shown, one on each line. An empty last word asks for
  // everything possible at that position, while a begun word narrows it down. The options already
  // typed must not shift the position: with "--type 1" done, the next word is the group id, for
  // which nothing is offered.
  const std::vector<Case> cases = {
      {{"veskctl", "ap"}, "appfile\n"},
      {{"veskctl", "appfile", ""}, "list\nadd\nremove\n"},
      {{"veskctl", "--json", "user", "delete"}, "delete\ndelete-model\n"},
      {{"veskctl", "appfile", "add", "--f"}, "--file\n--flag\n"},
      {{"veskctl", "settings", "--show"}, "--show-secrets\n"},
      {{"veskctl", "--v"}, "--version\n"},
      {{"veskctl", "udid", "--config", "x", "--config-f"}, "--config-file\n"},
      // Values complete to what the command allows; ids, keys and codes
      // to nothing (no file names where none fit).
      {{"veskctl", "completion", ""}, "bash\n"},
      {{"veskctl", "user", "delete-model", "u1", ""}, "vpr\nfpr\napr\n"},
      {{"veskctl", "user", "delete-model", "u1", "f"}, "fpr\n"},
      {{"veskctl", "group", "create", "--type", ""}, "0\n1\n"},
      {{"veskctl", "--json", "group", "create", "--type", "1", ""}, ""},
      {{"veskctl", "appfile", "add", ""}, ""},
      {{"veskctl", "error", ""}, ""},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const std::string& w : c.words) words += " " + Quote(w);
    // Plays the part of bash's completion: it sets the words and the index of the one being
    // completed, calls the function and prints what it left in COMPREPLY. For {"veskctl", "ap"}
    // the index is 1. An empty COMPREPLY makes printf print one blank line, which grep removes.
    const std::string program = "source " + Quote(io_.File("completion.bash")) + "; COMP_WORDS=(" +
                                words + "); COMP_CWORD=" + std::to_string(c.words.size() - 1) +
                                "; _veskctl; printf '%s\\n' \"${COMPREPLY[@]}\" | grep -v '^$'";
    ASSERT_TRUE(WriteFile(io_.File("complete.sh"), program));
    const int raw = std::system(
        ("bash " + Quote(io_.File("complete.sh")) + " >" + Quote(io_.File("candidates")) + " 2>&1")
            .c_str());
    // Only a shell that could not be started is an error here. The script ends with the status of
    // grep, which is 1 when there are no candidates, and some rows expect just that. Messages from
    // bash land among the candidates and make the comparison fail.
    ASSERT_NE(raw, -1);
    EXPECT_EQ(ReadFile(io_.File("candidates")), c.expected) << words;
  }
}

// Each command of the call table sends its request, with its arguments
// where the library puts them; model types go by name.
TEST_F(Veskctl, ServiceCommandsMakeTheirCalls) {
  // Answers every request but the one for the service URL with success, so a wrong path does not
  // make the command fail. The path and the arguments are checked from the recorded requests
  // instead.
  vesk_test::FakeServer server([](const vesk_test::FakeRequest& req, vesk_test::FakeResponse& res) {
    if (req.path == "/ApplyServiceUrl") {
      res.status = 500;  // no service URL: requests go to the cloud URL
      return;
    }
    res.body = "<r><ResCode>Success</ResCode></r>";
  });
  ASSERT_TRUE(server.ok());
  const std::string config =
      "authpath=" + state_.path() + ",appkey=ctl-app,developerkey=ctl-dev,cloudurl=" + server.url();
  struct Case {
    std::vector<std::string> args;
    const char* path;
    const char* task_config;
  };
  // Without a subtype the request carries 0. The row with -2 shows that a negative number after
  // the type is taken as the subtype and not as an option.
  const std::vector<Case> cases = {
      {{"group", "create", "g1", "--type", "1"}, "/addgroup", "groupid=g1,groupType=1"},
      {{"group", "delete", "g1"}, "/removegroup", "groupid=g1"},
      {{"user", "add", "g1", "u1"}, "/addusertogroup", "groupid=g1,userid=u1"},
      {{"user", "remove", "g1", "u1"}, "/removeuserfromgroup", "groupid=g1,userid=u1"},
      {{"user", "delete", "u1"}, "/deleteuser", "userid=u1"},
      {{"user", "delete-model", "u1", "vpr"},
       "/deletemodel",
       "userid=u1,modeltype=vpr,modelsubtype=0"},
      {{"user", "delete-model", "u1", "fpr", "-2"},
       "/deletemodel",
       "userid=u1,modeltype=fpr,modelsubtype=-2"},
      {{"user", "delete-model", "u1", "apr", "3"},
       "/deletemodel",
       "userid=u1,modeltype=apr,modelsubtype=3"},
  };
  for (const Case& c : cases) {
    // The server keeps the requests of all rows, and three rows share the path /deletemodel.
    // Looking only at those that came after this mark stops an earlier row's request from being
    // taken for this one's.
    const size_t before = server.Requests().size();
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--config", config});
    const CtlRun run = Ctl(args);
    EXPECT_EQ(run.status, 0) << c.args[1] << ": " << run.err;
    EXPECT_EQ(run.out, "{\n\t\"ok\":\ttrue\n}\n") << c.args[1];
    // Stays empty when no request came to the path, which then differs from every expected text.
    std::string sent;
    const std::vector<vesk_test::FakeRequest> requests = server.Requests();
    for (size_t i = before; i < requests.size(); ++i) {
      if (requests[i].path == c.path) sent = requests[i].Header("x-task-config");
    }
    EXPECT_EQ(sent, c.task_config) << c.path;
  }
}

// A refusal of the cloud reaches the user with its reason, under the code.
TEST_F(Veskctl, FailedCallsPrintTheLibrarysDetailUnderTheCode) {
  vesk_test::FakeServer server([](const vesk_test::FakeRequest& req, vesk_test::FakeResponse& res) {
    if (req.path == "/ApplyServiceUrl") {
      res.status = 500;  // no service URL: requests go to the cloud URL
      return;
    }
    res.body =
        "<r><ResCode>GroupAlreadyExists</ResCode><res_code>202</res_code>"
        "<res_message>group g1 exists</res_message></r>";
  });
  ASSERT_TRUE(server.ok());
  const std::string config =
      "authpath=" + state_.path() + ",appkey=ctl-app,developerkey=ctl-dev,cloudurl=" + server.url();
  const CtlRun run = Ctl({"group", "create", "g1", "--config", config});
  // The exit status is the library's error code itself, the same 11 that the message names.
  EXPECT_EQ(run.status, 11);
  const std::string target = server.url().substr(7) + "/addgroup";
  // Compared whole: the first line has the failed call, the code and its text, the second the
  // detail. The detail keeps both events in order, the failed request for the service URL and then
  // the refusal with the three fields of the cloud's answer.
  EXPECT_EQ(run.err,
            "veskctl: vesk_create_group: 11 Service Response Failed\n"
            "  VESK_ERR_SERVICE_RESPONSE_FAILED (11) in vesk_create_group: " +
                server.url().substr(7) + "/ApplyServiceUrl: HTTP status 500; the cloud refused " +
                target +
                ": ResCode \"GroupAlreadyExists\", res_code \"202\", res_message \"group g1 "
                "exists\"\n");

  // A configuration refused by vesk_init names its key.
  const CtlRun bad = Ctl({"group", "create", "g1", "--config", config + ",loglevel=9"});
  EXPECT_EQ(bad.status, 3);
  EXPECT_EQ(bad.err,
            "veskctl: vesk_init: 3 Config Invalid\n"
            "  VESK_ERR_CONFIG_INVALID (3) in vesk_init: configuration key \"loglevel\": \"9\" is "
            "not a whole number from 0 to 5\n");
}

}  // namespace
