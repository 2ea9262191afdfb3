// veskctl run as a program: over the files the library writes, writing a
// registry the library reads, and refusing bad input with one line on
// stderr and a non-zero status.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "codec/state_file.h"
#include "error_names.h"
#include "support/temp_dir.h"
#include "vesk.h"

namespace {

using vesk_test::ReadFile;
using vesk_test::TempDir;
using vesk_test::WriteFile;

struct CtlRun {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class Veskctl : public ::testing::Test {
 protected:
  void TearDown() override { vesk_release(); }

  CtlRun Ctl(const std::vector<std::string>& args) {
    std::string command = Quote(VESKCTL_PATH);
    for (const std::string& a : args) command += " " + Quote(a);
    command += " </dev/null >" + Quote(io_.File("out")) + " 2>" + Quote(io_.File("err"));
    const int raw = std::system(command.c_str());
    CtlRun run;
    if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
    run.out = ReadFile(io_.File("out"));
    run.err = ReadFile(io_.File("err"));
    return run;
  }

  std::string Config(const std::string& dir) const {
    return "authpath=" + dir + ",appkey=ctl-app,developerkey=ctl-dev,cloudurl=http://127.0.0.1:9";
  }

  TempDir state_;
  TempDir io_;
};

TEST_F(Veskctl, DecodesTheUserInfoTheLibraryWrote) {
  ASSERT_EQ(vesk_init(Config(state_.path()).c_str()), 0);
  const std::string udid = vesk_get_user_udid();
  ASSERT_EQ(vesk_release(), 0);
  ASSERT_FALSE(udid.empty());

  const CtlRun text = Ctl({"decode", state_.File("VESK_USER_INFO")});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.err, "");
  EXPECT_NE(text.out.find("<UDID>"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(udid), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("<UdidType>"), std::string::npos) << text.out;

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
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const CtlRun list = Ctl({"appfile", "list", "--file", file});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, "app-one dev-1b false 0\napp-two dev-2 true -7\n");

  ASSERT_EQ(vesk_init(Config(state_.path()).c_str()), 0);
  EXPECT_STREQ(VESK_GetDeveloperKeyByAppKey("app-one"), "dev-1b");
  EXPECT_STREQ(VESK_GetDeveloperKeyByAppKey("app-two"), "dev-2");
  ASSERT_EQ(vesk_release(), 0);

  const CtlRun removed = Ctl({"appfile", "remove", "--authpath", state_.path(), "app-one"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  ASSERT_EQ(vesk_init(Config(state_.path()).c_str()), 0);
  EXPECT_STREQ(VESK_GetDeveloperKeyByAppKey("app-one"), "");
  EXPECT_STREQ(VESK_GetDeveloperKeyByAppKey("app-two"), "dev-2");
  ASSERT_EQ(vesk_release(), 0);

  // The last record takes the file with it.
  ASSERT_EQ(Ctl({"appfile", "remove", "--file", file, "app-two"}).status, 0);
  EXPECT_FALSE(vesk_test::FileExists(file));
}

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
    EXPECT_EQ(decoded.out, text.back() == '\n' ? text : text + "\n");
  }
}

TEST_F(Veskctl, ErrorPrintsNamesAndTheLibrarysTexts) {
  const CtlRun run = Ctl({"--json", "error", "0", "102", "1118", "-5"});
  ASSERT_EQ(run.status, 0) << run.err;
  cJSON* doc = cJSON_Parse(run.out.c_str());
  ASSERT_TRUE(cJSON_IsArray(doc)) << run.out;
  ASSERT_EQ(cJSON_GetArraySize(doc), 4);
  const int codes[] = {0, 102, 1118, -5};
  for (int i = 0; i < 4; ++i) {
    const cJSON* row = cJSON_GetArrayItem(doc, i);
    EXPECT_EQ(cJSON_GetObjectItem(row, "code")->valueint, codes[i]);
    EXPECT_STREQ(cJSON_GetObjectItem(row, "text")->valuestring, vesk_get_error_info(codes[i]));
  }
  EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetArrayItem(doc, 1), "name")->valuestring,
               "VESK_ERR_SYS_CONFIG_AUTHPATH_MISSING");
  EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetArrayItem(doc, 2), "name")->valuestring,
               "VESK_ERR_AFR_MODEL_DOES_NOT_EXIST");
  EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItem(cJSON_GetArrayItem(doc, 3), "name")));
  cJSON_Delete(doc);

  EXPECT_EQ(Ctl({"error", "15"}).out, "15 VESK_ERR_URL_MISSING Url Missing\n");
}

// Exactly the codes with a text have a name, and no two codes share one.
TEST(ErrorNames, NameExactlyTheCodesWithATextOnce) {
  std::set<std::string> names;
  for (int code = -100; code < 2000; ++code) {
    const bool has_text = std::string(vesk_get_error_info(code)) != "Unknown Error";
    const char* name = ErrorNames::Find(code);
    EXPECT_EQ(name != nullptr, has_text) << code;
    if (name != nullptr) {
      EXPECT_TRUE(names.insert(name).second) << name;
    }
  }
}

TEST_F(Veskctl, VersionAndManPage) {
  const CtlRun version = Ctl({"version"});
  ASSERT_EQ(version.status, 0);
  EXPECT_NE(version.out.find(vesk_get_sdk_version()), std::string::npos) << version.out;

  const CtlRun man = Ctl({"man"});
  ASSERT_EQ(man.status, 0) << man.err;
  EXPECT_EQ(man.out.rfind(".TH VESKCTL 1", 0), 0u);
  for (const char* section :
       {"\\-\\-json", "Subcommands:", ".SH COMMANDS", ".SS veskctl decode",
        ".SS veskctl appfile add", ".SS veskctl user delete\\-model", ".SH EXIT STATUS"}) {
    EXPECT_NE(man.out.find(section), std::string::npos) << section;
  }
  EXPECT_EQ(man.out.find(".SS veskctl man"), std::string::npos);
}

TEST_F(Veskctl, HelpOnEveryCommand) {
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
                                                          {"user", "delete-model"}};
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
  const char* message;            // expected in the one stderr line
};

TEST_F(Veskctl, BadInputIsOneLineAndAStatus) {
  ASSERT_TRUE(WriteFile(io_.File("short"), "abc"));
  ASSERT_TRUE(WriteFile(io_.File("plain16"), "sixteen byte txt"));
  ASSERT_TRUE(WriteFile(io_.File("empty"), ""));
  ASSERT_TRUE(WriteFile(io_.File("zero"), std::string("a\0b", 3)));
  const std::string good = Config(state_.path());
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
      {"configuration file missing", {"udid", "--config-file", "@/missing"}, 1, "No such file"},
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
      {"reserved application key",
       {"udid", "--config", good + ",appkey=3a9e07b1"},
       0,
       "vesk_init: 115"},
  };
  for (const BadInput& row : table) {
    std::vector<std::string> args;
    int expected = row.status;
    for (std::string a : row.args) {
      if (a.compare(0, 1, "@") == 0) a = io_.path() + a.substr(1);
      args.push_back(a);
    }
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (expected == 0 && args[i] == "--config") {
        expected = vesk_init(args[i + 1].c_str());
        vesk_release();
      }
    }
    ASSERT_NE(expected, 0) << row.name;
    const CtlRun run = Ctl(args);
    EXPECT_EQ(run.status, expected) << row.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << row.name;
    EXPECT_EQ(run.err.rfind("veskctl: ", 0), 0u) << row.name << ": " << run.err;
    ASSERT_FALSE(run.err.empty()) << row.name;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << row.name << ": " << run.err;
    EXPECT_NE(run.err.find(row.message), std::string::npos) << row.name << ": " << run.err;
  }
}

}  // namespace
