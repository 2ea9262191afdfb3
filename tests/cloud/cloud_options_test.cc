#include "cloud_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vcloud::CloudOptions;
using vcloud::CloudOptionsParser;

// The list is taken by value because the program name is inserted at its front, where argv[0]
// belongs. The array has no null at its end, so the count alone marks where it stops.
bool Parse(std::vector<const char*> args, CloudOptions* options, std::string* error) {
  args.insert(args.begin(), "vesk-cloud");
  return CloudOptionsParser::Parse(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(CloudOptionsTest, DefaultsServeOnLoopbackWithTheDefaultPair) {
  CloudOptions o;
  std::string error;
  ASSERT_TRUE(Parse({}, &o, &error)) << error;
  EXPECT_EQ(o.command, CloudOptions::Command::kServe);
  EXPECT_EQ(o.host, "127.0.0.1");
  EXPECT_EQ(o.port, 8080);
  ASSERT_EQ(o.apps.size(), 1u);
  EXPECT_EQ(o.apps[0].app_key, vcloud::kDefaultAppKey);
  EXPECT_TRUE(o.default_app);
  EXPECT_FALSE(o.data_dir.empty());

  ASSERT_TRUE(Parse({"--tls"}, &o, &error));
  // Only --tls was given, so the default port itself moves, by 20000 from 8080.
  EXPECT_EQ(o.port, 28080);  // the cloud URL then names port 8080
}

TEST(CloudOptionsTest, ServeOptions) {
  CloudOptions o;
  std::string error;
  // Port 0 is a valid value here, and --app may be repeated.
  ASSERT_TRUE(Parse({"serve", "--port", "0", "--data", "/tmp/d", "--app", "a:k1", "--app", "b:k:2",
                     "--ability", "cap.x=http://h:1/x", "--max-body", "100", "--tls"},
                    &o, &error))
      << error;
  EXPECT_EQ(o.port, 0);
  EXPECT_EQ(o.data_dir, "/tmp/d");
  ASSERT_EQ(o.apps.size(), 2u);
  EXPECT_EQ(o.apps[1].app_key, "b");
  // The pair is split at the first colon, so b:k:2 gives the key b and the developer key k:2.
  EXPECT_EQ(o.apps[1].developer_key, "k:2");
  EXPECT_FALSE(o.default_app);
  ASSERT_EQ(o.abilities.size(), 1u);
  EXPECT_EQ(o.abilities[0].second, "http://h:1/x");
  EXPECT_EQ(o.max_body, 100u);
  EXPECT_TRUE(o.tls);
}

TEST(CloudOptionsTest, Commands) {
  CloudOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"dump", "--data", "/x"}, &o, &error));
  EXPECT_EQ(o.command, CloudOptions::Command::kDump);
  ASSERT_TRUE(Parse({"addmodel", "--app", "a", "--user", "u", "--type", "fpr", "--subtype", "3"},
                    &o, &error))
      << error;
  EXPECT_EQ(o.command, CloudOptions::Command::kAddModel);
  EXPECT_EQ(o.model_subtype, 3);
  const struct {
    std::vector<const char*> args;
    const char* shows;  // a text of the help asked for
  } helps[] = {
      {{"--help"}, "addmodel"},
      {{"--help"}, "--fail"},  // without a command it serves: serve's options show
      {{"help"}, "--settings"},
      {{"help"}, "addmodel"},
      {{"help", "dump"}, "--json"},
      {{"dump", "--help"}, "--json"},
      {{"serve", "--help"}, "--fail"},
      {{"--port", "1", "--help"}, "--fail"},
      {{"addmodel", "--help"}, "--subtype"},
  };
  for (const auto& h : helps) {
    ASSERT_TRUE(Parse(h.args, &o, &error)) << h.args[0] << ": " << error;
    EXPECT_EQ(o.command, CloudOptions::Command::kHelp) << h.args[0];
    EXPECT_NE(o.help_text.find(h.shows), std::string::npos) << h.args[0] << "\n" << o.help_text;
  }
  ASSERT_TRUE(Parse({"--version"}, &o, &error));
  EXPECT_EQ(o.command, CloudOptions::Command::kVersion);
  ASSERT_TRUE(Parse({"dump", "--json", "--data=/y"}, &o, &error)) << error;
  EXPECT_TRUE(o.json);
  EXPECT_EQ(o.data_dir, "/y");
}

TEST(CloudOptionsTest, EqualsFormFaultsDelaysAndVerbose) {
  CloudOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--port=0", "--fail", "/biometric/addgroup=500", "--fail=/conf=10100:0.5",
                     "--delay", "/getid=250", "--verbose"},
                    &o, &error))
      << error;
  EXPECT_EQ(o.port, 0);
  // Records that the option was present, which the value cannot tell when it is 0.
  EXPECT_TRUE(o.port_given);
  ASSERT_EQ(o.faults.size(), 2u);
  EXPECT_EQ(o.faults[0].first, "/biometric/addgroup");
  EXPECT_EQ(o.faults[0].second.code, 500);
  // 500 counts as an HTTP status and 10100 does not; the latter is a result code carried in the
  // answer's body.
  EXPECT_TRUE(o.faults[0].second.http());
  EXPECT_EQ(o.faults[1].first, "/conf");
  EXPECT_EQ(o.faults[1].second.code, 10100);
  EXPECT_FALSE(o.faults[1].second.http());
  EXPECT_DOUBLE_EQ(o.faults[1].second.rate, 0.5);
  ASSERT_EQ(o.delays.size(), 1u);
  EXPECT_EQ(o.delays[0], std::make_pair(std::string("/getid"), 250));
  EXPECT_TRUE(o.verbose);
}

TEST(CloudOptionsTest, RefusedCommandLines) {
  const std::vector<std::vector<const char*>> cases = {
      {"--port", "65536"},
      {"--port", "-1"},
      {"--port"},
      {"--app", "nokey"},
      {"--app", ":k"},
      {"--app", "a:"},
      {"--app", "a,b:k"},
      {"--ability", "nourl"},
      {"--max-body", "0"},
      {"--bogus", "1"},
      {"dump", "--tls"},
      {"addmodel", "--app", "a"},
      {"addmodel", "--app", "a", "--user", "u", "--type", "xyz"},
      {"--fail", "/x=0"},
      {"--fail", "x=500"},
      {"--fail", "/x=500:0"},
      {"--fail", "/x=500:1.5"},
      {"--fail", "/x=abc"},
      {"--delay", "/x=60001"},
      {"--delay", "/x"},
      {"help", "bogus"},
      {"dump", "--fail", "/x=500"},
      // Paths the emulator does not serve, and its admin paths.
      {"--fail", "/biometric/addgrop=500"},
      {"--delay", "/nowhere=10"},
      {"--fail", "/_health=500"},
  };
  for (const auto& args : cases) {
    CloudOptions o;
    std::string error;
    EXPECT_FALSE(Parse(args, &o, &error)) << args[0];
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
