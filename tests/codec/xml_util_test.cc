/*
 * Checks how the child readers tell a missing value from an unusable one, on one small document
 * that is parsed anew for each test. A child counts as found only when its first node is text; the
 * integer and boolean readers then convert that text and fall back to the caller's default only
 * when there is none.
 */
#include "codec/xml_util.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>

namespace {

class XmlUtilTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests can use root_ without
  // checking it.
  void SetUp() override {
    ASSERT_EQ(doc_.Parse("<Root>"
                         "<Name>alpha</Name><Name>beta</Name>"
                         "<Count>42</Count><Neg>-7</Neg><Word>abc</Word><Mixed>12ab</Mixed>"
                         "<Empty></Empty><SelfClosed/><Nested><Inner>x</Inner></Nested>"
                         "<Yes>YES</Yes><No>No</No><One>1</One>"
                         "<Data><![CDATA[raw]]></Data>"
                         "</Root>"),
              tinyxml2::XML_SUCCESS);
    root_ = doc_.RootElement();
    ASSERT_NE(root_, nullptr);
  }

  tinyxml2::XMLDocument doc_;
  // Points into doc_, which owns the element, so it is valid only while doc_ lives and is not
  // parsed again.
  const tinyxml2::XMLElement* root_ = nullptr;
};

TEST_F(XmlUtilTest, GetChildText) {
  struct Case {
    const char* name;
    bool found;
    std::string text;
  };
  const Case cases[] = {
      {"Name", true, "alpha"},  // the first of several
      {"Count", true, "42"},     {"Data", true, "raw"},
      {"Missing", false, ""},    {"Empty", false, ""},
      {"SelfClosed", false, ""}, {"Nested", false, ""},  // first child is an element, not text
  };
  for (const Case& c : cases) {
    // The old content shows that a failed call clears the output instead of leaving it alone.
    std::string out = "stale";
    EXPECT_EQ(XmlUtil::GetChildText(out, root_, c.name), c.found) << c.name;
    EXPECT_EQ(out, c.text) << c.name;
  }
  std::string out = "stale";
  EXPECT_FALSE(XmlUtil::GetChildText(out, nullptr, "Name"));
  EXPECT_EQ(out, "");
}

// "abc" counts as found and reads as 0, not as the default 99; the default is for a child that is
// missing or has no text.
TEST_F(XmlUtilTest, GetChildInt) {
  struct Case {
    const char* name;
    bool found;
    int32_t value;
  };
  const Case cases[] = {
      {"Count", true, 42}, {"Neg", true, -7},      {"Word", true, 0},
      {"Mixed", true, 12}, {"Missing", false, 99}, {"Empty", false, 99},
  };
  for (const Case& c : cases) {
    int32_t out = 0;
    EXPECT_EQ(XmlUtil::GetChildInt(out, root_, c.name, 99), c.found) << c.name;
    EXPECT_EQ(out, c.value) << c.name;
  }
}

TEST_F(XmlUtilTest, GetChildBool) {
  struct Case {
    const char* name;
    bool def;
    bool found;
    bool value;
  };
  const Case cases[] = {
      {"Yes", false, true, true},       {"One", false, true, true},
      {"No", true, true, false},        {"Word", true, true, false},
      {"Missing", true, false, true},   {"Empty", true, false, true},
      {"Missing", false, false, false},
  };
  for (const Case& c : cases) {
    // Starting from the opposite of the default exposes a call that returns false without storing
    // the default: for "Missing" with true, out must change from false to true.
    bool out = !c.def;
    EXPECT_EQ(XmlUtil::GetChildBool(out, root_, c.name, c.def), c.found) << c.name;
    EXPECT_EQ(out, c.value) << c.name;
  }
}

}  // namespace
