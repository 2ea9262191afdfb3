#include "device/user_info.h"

#include <sys/stat.h>
#include <tinyxml2.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "codec/state_file.h"
#include "codec/string_util.h"
#include "device/device_fixture.h"
#include "support/planted.h"

namespace {

using device_test::DeviceTest;
using device_test::IdOf;
using device_test::MacOf;

// "a1,b2" -> the stored ids of the adapter source for 00:..:a1 and 00:..:b2,
// keeping the separators as written.
std::string Ids(const std::string& names) {
  // Separators are copied one for one and only non-empty tokens become ids, so "a1,b2," keeps its
  // trailing comma and ",,," stays as it is. That lets a row describe a list with empty entries.
  std::string out;
  std::string token;
  auto flush = [&] {
    // Tokens are read as hexadecimal, "a1" being 161. std::stoi throws on a token that does not
    // start with a hex digit, so literal ids such as "g0" or "libid" go straight to Document
    // instead.
    if (!token.empty()) out += IdOf(static_cast<uint8_t>(std::stoi(token, nullptr, 16)));
    token.clear();
  };
  for (char c : names) {
    if (c == ',') {
      flush();
      out += ',';
    } else {
      token += c;
    }
  }
  flush();
  return out;
}

// The same shorthand as a vector, for comparison with GetUdidList: "b2,a1" gives two ids in that
// order.
std::vector<std::string> IdList(const std::string& names) {
  return StringUtil::Split(Ids(names), ",");
}

// Field values exactly as they appear between the tags, so the push flag is the text "0" or "1",
// not a bool.
struct Tx {
  std::string server_address_type;
  std::string need_push;
  std::string txd;
  std::string eid;
};
// The values of a record that was never filled. The push flag starts as "1", which differs from
// the "0" that reading a record without that flag gives.
const Tx kInitialTx = {"", "1", "", ""};
// Every field differs from kInitialTx, so a check can tell values taken from a stored record from
// those of a fresh one.
const Tx kStoredTx = {"S1", "0", "T1", "E1"};

// The document the record writes.
std::string Document(const std::string& ids, int32_t type, const Tx& tx) {
  // Tests compare this text with the deciphered file as a whole, so tabs, line breaks, element
  // order and the open and close tags around empty values all count. Values are inserted without
  // escaping, which lets a test pass character references such as "&#13;" through to the reader.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<UserInfo>\n"
         "\t<UDID>" +
         ids + "</UDID>\n\t<UdidType>" + std::to_string(type) +
         "</UdidType>\n"
         "\t<tx_server_address_type>" +
         tx.server_address_type + "</tx_server_address_type>\n\t<tx_need_push>" + tx.need_push +
         "</tx_need_push>\n\t<tx_txd>" + tx.txd + "</tx_txd>\n\t<tx_eid>" + tx.eid +
         "</tx_eid>\n</UserInfo>\n";
}

class UserInfoTest : public DeviceTest {
 protected:
  // ASSERT_TRUE leaves only this helper when the write fails; the calling test goes on with the
  // failure recorded.
  void WriteRecord(const std::string& text) {
    ASSERT_TRUE(vesk_test::WriteFile(path_, StateFile::Encipher(text)));
  }
  std::string ReadRecord() const {
    std::string text;
    StateFile::Decipher(vesk_test::ReadFile(path_), text);
    return text;
  }

  // Declared before path_ because members are initialised in declaration order and path_ is built
  // from it. Each test gets its own fixture object, hence its own directory with no record in it.
  vesk_test::TempDir dir_;
  std::string path_ = dir_.File(CUserInfo::kFileName);
};

// How an installation's identity evolves across a start, from what is on
// disk and what the machine yields now (adapter source, no device-id
// library).
TEST_F(UserInfoTest, IdentityFlows) {
  enum FileKind { kNoFile, kRecord, kRawBytes };
  const struct {
    const char* name;
    FileKind kind;
    std::string content;  // record ids text, or raw bytes
    uint8_t machine;      // last byte of the adapter address
    int32_t configured;
    std::string udid;
    int32_t type;
    std::string list;
    bool read_ok;    // the stored record was accepted
    bool rewritten;  // the file now holds the record of `list`
  } cases[] = {
      {"no file", kNoFile, "", 0xa1, -1, Ids("a1"), 0, "a1", false, true},
      {"four ids, machine yields the third", kRecord, "a1,b2,c3,d4,", 0xc3, -1, Ids("a1"), 0,
       "a1,c3,d4", true, true},
      {"four ids, machine yields the second", kRecord, "a1,b2,c3,d4,", 0xb2, -1, Ids("a1"), 0,
       "a1,b2,d4", true, true},
      {"four ids, machine yields the first", kRecord, "a1,b2,c3,d4,", 0xa1, -1, Ids("a1"), 0,
       "a1,d4", true, true},
      {"four ids, machine yields the last", kRecord, "a1,b2,c3,d4,", 0xd4, -1, Ids("a1"), 0,
       "a1,d4", true, true},
      {"four ids, machine yields a new id", kRecord, "a1,b2,c3,d4,", 0xe5, -1, Ids("e5"), 0, "e5",
       false, true},
      {"order of the list does not matter", kRecord, "b2,a1", 0xa1, -1, Ids("b2"), 0, "b2,a1", true,
       false},
      {"three ids: compacted, not rewritten", kRecord, "a1,b2,c3", 0xa1, -1, Ids("a1"), 0, "a1,c3",
       true, false},
      {"one id", kRecord, "a1", 0xa1, -1, Ids("a1"), 0, "a1", true, false},
      {"configured type plays no part in a good read", kRecord, "a1", 0xa1, 1, Ids("a1"), 0, "a1",
       true, false},
      {"ids of commas only", kRecord, ",,,", 0xa1, -1, Ids("a1"), 0, "a1", false, true},
      {"12-byte file", kRawBytes, "0123456789ab", 0xa1, -1, Ids("a1"), 0, "a1", false, true},
      {"empty file", kRawBytes, "", 0xa1, -1, Ids("a1"), 0, "a1", false, true},
      {"record without UdidType", kRawBytes,
       StateFile::Encipher("<UserInfo><UDID>" + Ids("a1") +
                           "</UDID><tx_txd>T1</tx_txd></UserInfo>"),
       0xa1, -1, Ids("a1"), 0, "a1", false, true},
      {"not xml", kRawBytes, StateFile::Encipher("UDID=1"), 0xa1, -1, Ids("a1"), 0, "a1", false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kind == kRecord) WriteRecord(Document(Ids(c.content), 0, kStoredTx));
    if (c.kind == kRawBytes) {
      ASSERT_TRUE(vesk_test::WriteFile(path_, c.content));
    }
    if (c.kind == kNoFile) std::remove(path_.c_str());
    const std::string before = vesk_test::ReadFile(path_);
    UseAdapter(MacOf(c.machine));

    CUserInfo info(Sources());
    EXPECT_TRUE(info.LoadFrom(path_, c.configured));
    EXPECT_EQ(info.GetUdid(), c.udid);
    EXPECT_EQ(info.GetUdidType(), c.type);
    EXPECT_EQ(info.GetUdidList(), IdList(c.list));
    EXPECT_EQ(info.GetTxTxd(), c.read_ok ? "T1" : "");
    EXPECT_EQ(info.GetTxEid(), c.read_ok ? "E1" : "");
    if (c.rewritten) {
      EXPECT_EQ(ReadRecord(), Document(Ids(c.list), c.type, c.read_ok ? kStoredTx : kInitialTx));
    } else {
      EXPECT_EQ(vesk_test::ReadFile(path_), before);
    }
  }
}

TEST_F(UserInfoTest, ReadersFindChildrenByNameUnderAnyRoot) {
  WriteRecord(
      "<Other><tx_eid>E9</tx_eid><extra/><UdidType>0</UdidType><tx_need_push>YES"
      "</tx_need_push><UDID>" +
      Ids("a1") + "</UDID></Other>");
  CUserInfo info(Sources());
  EXPECT_TRUE(info.LoadFrom(path_, -1));
  EXPECT_EQ(info.GetUdid(), Ids("a1"));
  EXPECT_EQ(info.GetTxEid(), "E9");
  EXPECT_EQ(info.GetTxTxd(), "");
}

// A random GUID cannot be obtained again without the device-id library: the
// stored one is the identity. The first start makes it, later starts report
// it again and append nothing.
TEST_F(UserInfoTest, GuidTypeWithoutLibraryKeepsItsIdentity) {
  std::remove(path_.c_str());
  std::string identity;
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE(start);
    CUserInfo info(Sources());
    EXPECT_TRUE(info.LoadFrom(path_, 1));
    EXPECT_EQ(info.GetUdidType(), 1);
    EXPECT_TRUE(device_test::IsLowerHex(info.GetUdid(), 32)) << info.GetUdid();
    if (start == 0) identity = info.GetUdid();
    EXPECT_EQ(info.GetUdid(), identity);
    EXPECT_EQ(info.GetUdidList(), std::vector<std::string>{identity});
    EXPECT_EQ(ReadRecord(), Document(identity, 1, kInitialTx));
  }
}

// A record that earlier starts grew by one GUID each: the first entry is the
// identity, and the list is cut to first and last.
TEST_F(UserInfoTest, GrownGuidListIsCompactedToItsIdentity) {
  WriteRecord(Document("g0,g1,g2,g3,g4", 1, kStoredTx));
  CUserInfo info(Sources());
  EXPECT_TRUE(info.LoadFrom(path_, 1));
  EXPECT_EQ(info.GetUdid(), "g0");
  EXPECT_EQ(info.GetUdidType(), 1);
  EXPECT_EQ(info.GetTxTxd(), "T1");
  EXPECT_EQ(ReadRecord(), Document("g0,g4", 1, kStoredTx));
}

// The stored type's source is gone (a library type, no library now): the old
// identity stays first, and the next start reports it again.
TEST_F(UserInfoTest, LostSourceKeepsTheFirstIdentity) {
  WriteRecord(Document("libid", 11, kStoredTx));
  UseAdapter(MacOf(0xa1));
  {
    CUserInfo info(Sources());
    EXPECT_TRUE(info.LoadFrom(path_, -1));
    EXPECT_EQ(info.GetUdid(), Ids("a1"));
    EXPECT_EQ(ReadRecord(), Document("libid," + Ids("a1"), 0, kInitialTx));
  }
  CUserInfo info(Sources());
  EXPECT_TRUE(info.LoadFrom(path_, -1));
  EXPECT_EQ(info.GetUdid(), "libid");
  EXPECT_EQ(info.GetUdidType(), 0);
}

TEST_F(UserInfoTest, NoIdFromAnySourceLeavesTheUdidEmpty) {
  device_test::FakeLibrary fake = UseLibrary("usable");
  ASSERT_NE(fake.set, nullptr);
  fake.set(9, 11, "LIB", device_test::kRealLength);
  StartLogCapture();
  CUserInfo info(Sources());
  EXPECT_FALSE(info.LoadFrom(path_, 11));
  EXPECT_EQ(info.GetUdid(), "");
  EXPECT_EQ(info.GetUdidType(), 11);
  EXPECT_FALSE(vesk_test::FileExists(path_));
  StopLogCapture();
  EXPECT_NE(LogText().find("[zucommon][CUserInfo::Load] get udid failed,and please check your "
                           "device!"),
            std::string::npos);
}

TEST_F(UserInfoTest, LibraryIdIsNormalisedAndRechecked) {
  device_test::FakeLibrary fake = UseLibrary("usable");
  ASSERT_NE(fake.set, nullptr);
  fake.set(0, 11, "Dev-ID:42", device_test::kRealLength);
  {
    CUserInfo info(Sources());
    EXPECT_TRUE(info.LoadFrom(path_, 0));
    EXPECT_EQ(info.GetUdid(), "devid42");
    EXPECT_EQ(info.GetUdidType(), 11);
  }
  CUserInfo info(Sources());
  EXPECT_TRUE(info.LoadFrom(path_, 0));
  EXPECT_EQ(info.GetUdid(), "devid42");
  EXPECT_EQ(fake.exchanges(), 2);
}

TEST_F(UserInfoTest, ResetKeepsKeysChannelAndUserId) {
  CUserInfo info(Sources());
  info.SetAppKey("ak");
  info.SetDeveloperKey("dk");
  info.SetAppChannel("7");
  info.SetCurrentUserId("user1");
  ASSERT_TRUE(info.LoadFrom(path_, -1));
  info.SetTxTxd("T");
  info.Reset();
  EXPECT_EQ(info.GetUdid(), "");
  EXPECT_EQ(info.GetUdidType(), -1);
  EXPECT_TRUE(info.GetUdidList().empty());
  EXPECT_EQ(info.GetTxTxd(), "");
  EXPECT_EQ(info.GetTxEid(), "");
  EXPECT_EQ(info.GetAppKey(), "ak");
  EXPECT_EQ(info.GetDeveloperKey(), "dk");
  EXPECT_EQ(info.GetAppChannel(), "7");
  EXPECT_EQ(info.GetCurrentUserId(), "user1");
  // After a reset the record writes its initial state.
  ASSERT_TRUE(info.WriteUserInfo(path_));
  EXPECT_EQ(ReadRecord(), Document("", -1, kInitialTx));
}

TEST_F(UserInfoTest, ReadTxFieldsTakesAllFourValues) {
  const struct {
    const char* xml;
    Tx tx;
  } cases[] = {
      {"<r><tx_server_address_type>2</tx_server_address_type><tx_need_push>TRUE</tx_need_push>"
       "<tx_txd>t</tx_txd><tx_eid>e</tx_eid></r>",
       {"2", "1", "t", "e"}},
      {"<r><tx_need_push>no</tx_need_push></r>", {"", "0", "", ""}},
      // A missing flag reads as false.
      {"<r/>", {"", "0", "", ""}},
  };
  for (const auto& c : cases) {
    CUserInfo info(Sources());
    info.SetTxTxd("old");
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(c.xml), tinyxml2::XML_SUCCESS);
    info.ReadTxFields(doc.RootElement());
    EXPECT_EQ(info.GetTxTxd(), c.tx.txd) << c.xml;
    EXPECT_EQ(info.GetTxEid(), c.tx.eid) << c.xml;
    ASSERT_TRUE(info.WriteUserInfo(path_));
    EXPECT_EQ(ReadRecord(), Document("", -1, c.tx)) << c.xml;
  }
}

TEST_F(UserInfoTest, HasTxIdentityNeedsAllFour) {
  CUserInfo info(Sources());
  EXPECT_FALSE(info.HasTxIdentity());
  info.SetDeveloperKey("dk");
  info.SetAppKey("ak");
  info.SetTxTxd("t");
  EXPECT_FALSE(info.HasTxIdentity());
  tinyxml2::XMLDocument doc;
  doc.Parse("<r><tx_txd>t</tx_txd><tx_eid>e</tx_eid></r>");
  info.ReadTxFields(doc.RootElement());
  EXPECT_TRUE(info.HasTxIdentity());
  info.SetAppKey("");
  EXPECT_FALSE(info.HasTxIdentity());
}

TEST_F(UserInfoTest, ValuesAreEscapedAndReadBack) {
  CUserInfo info(Sources());
  tinyxml2::XMLDocument doc;
  doc.Parse("<r><tx_txd>a&amp;b&lt;c</tx_txd><tx_eid>e</tx_eid></r>");
  info.ReadTxFields(doc.RootElement());
  ASSERT_TRUE(info.LoadFrom(path_, -1));
  CUserInfo again(Sources());
  ASSERT_TRUE(again.LoadFrom(path_, -1));
  EXPECT_EQ(again.GetTxTxd(), "a&b<c");
}

// A file path longer than 259 characters is neither read nor written: the
// record lives in memory only, and no shortened path is touched.
TEST_F(UserInfoTest, OverlongPathIsNeitherReadNorWritten) {
  std::string dir = dir_.path();
  while (dir.size() + 1 + std::string(CUserInfo::kFileName).size() <= CUserInfo::kMaxPathLength) {
    dir += "/" + std::string(60, 'd');
    ASSERT_EQ(OsAdapter::OS_MakeDir(dir.c_str()), 0);
  }
  const std::string path = dir + "/" + CUserInfo::kFileName;
  ASSERT_GT(path.size(), CUserInfo::kMaxPathLength);
  ASSERT_TRUE(vesk_test::WriteFile(path, StateFile::Encipher(Document(Ids("b2"), 0, kStoredTx))));
  const std::string before = vesk_test::ReadFile(path);
  UseAdapter(MacOf(0xa1));
  StartLogCapture();
  CUserInfo info(Sources());
  EXPECT_FALSE(info.LoadFrom(path, -1));
  EXPECT_EQ(info.GetUdid(), Ids("a1"));
  EXPECT_EQ(vesk_test::ReadFile(path), before);
  EXPECT_FALSE(vesk_test::FileExists(path.substr(0, CUserInfo::kMaxPathLength)));
  StopLogCapture();
  EXPECT_NE(LogText().find("[zucommon][CUserInfo::WriteUserInfo] create file error! " + path),
            std::string::npos);
}

TEST_F(UserInfoTest, UncreatableFileKeepsTheRecordInMemory) {
  StartLogCapture();
  const std::string path = dir_.File("missing-dir/") + CUserInfo::kFileName;
  CUserInfo info(Sources());
  EXPECT_FALSE(info.LoadFrom(path, -1));
  EXPECT_EQ(info.GetUdid(), Ids("a1"));
  StopLogCapture();
  EXPECT_NE(LogText().find("create file error! " + path), std::string::npos);
}

// The transaction-id worker replaces tx_txd and stores the record while
// other threads read the record.
TEST_F(UserInfoTest, ConcurrentReplaceAndRead) {
  CUserInfo info(Sources());
  info.SetAppKey("ak");
  info.SetDeveloperKey("dk");
  ASSERT_TRUE(info.LoadFrom(path_, -1));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) {
      info.SetTxTxd(i % 2 ? std::string(40, 'x') : "short");
      info.WriteUserInfo(path_);
    }
    done = true;
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      int rounds = 0;
      while (!done && rounds++ < 100000) {
        const std::string txd = info.GetTxTxd();
        EXPECT_TRUE(txd.empty() || txd == "short" || txd == std::string(40, 'x')) << txd;
        EXPECT_EQ(info.GetUdid(), Ids("a1"));
        info.HasTxIdentity();
      }
    });
  }
  writer.join();
  for (auto& t : readers) t.join();
  CUserInfo again(Sources());
  ASSERT_TRUE(again.LoadFrom(path_, -1));
  EXPECT_EQ(again.GetTxTxd(), std::string(40, 'x'));
}

// Values that go into request headers must not hold control bytes: a record
// holding one is damaged, and a fresh identity replaces it (nothing of the
// damaged record survives).
TEST_F(UserInfoTest, ControlBytesInStoredValuesMakeTheRecordDamaged) {
  const struct {
    const char* name;
    std::string ids;
    Tx tx;
  } cases[] = {
      // The damaged id comes first: it would be the reported one.
      {"CR LF in an id", Ids("a1") + "&#13;&#10;x-injected: 1," + Ids("b2"), kStoredTx},
      {"tab in an id", Ids("a1") + "&#9;," + Ids("b2"), kStoredTx},
      {"DEL in an id", Ids("a1") + "\x7f," + Ids("b2"), kStoredTx},
      {"CR LF in tx_txd", Ids("b2"), {"S1", "0", "T1&#13;&#10;x-injected: 1", "E1"}},
      {"LF in tx_eid", Ids("b2"), {"S1", "0", "T1", "E1&#10;"}},
      {"control byte in tx_server_address_type", Ids("b2"), {"S&#1;", "0", "T1", "E1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteRecord(Document(c.ids, 0, c.tx));
    UseAdapter(MacOf(0xb2));
    CUserInfo info(Sources());
    EXPECT_TRUE(info.LoadFrom(path_, -1));
    EXPECT_EQ(info.GetUdid(), Ids("b2"));
    EXPECT_EQ(info.GetUdidList(), IdList("b2"));
    EXPECT_EQ(info.GetTxTxd(), "");
    EXPECT_EQ(info.GetTxEid(), "");
    EXPECT_EQ(ReadRecord(), Document(Ids("b2"), 0, kInitialTx));
  }
  // Printable values, blanks included, are kept.
  WriteRecord(Document(Ids("b2"), 0, {"S 1", "0", "T 1~", "E1"}));
  CUserInfo info(Sources());
  EXPECT_TRUE(info.LoadFrom(path_, -1));
  EXPECT_EQ(info.GetTxTxd(), "T 1~");
}

// Whatever is planted in place of the record is treated as a damaged file:
// it is not followed, read or waited for, and a fresh record is written in
// its place where that is possible.
TEST_F(UserInfoTest, HostileFilesInPlaceOfTheRecord) {
  enum Kind { kLinkToRecord, kLinkToOther, kFifo, kDirectory, kOversized, kAtTheLimit };
  const struct {
    const char* name;
    Kind kind;
    bool read_ok;
    bool replaced;  // a regular file with the fresh record is at the path now
  } cases[] = {
      {"link to a good record", kLinkToRecord, false, true},
      {"link to another file", kLinkToOther, false, true},
      {"fifo", kFifo, false, true},
      {"directory", kDirectory, false, false},
      {"one block above the size limit", kOversized, false, true},
      {"exactly the size limit", kAtTheLimit, true, false},
  };
  const std::string good = StateFile::Encipher(Document(Ids("b2"), 0, kStoredTx));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vesk_test::TempDir dir;
    const std::string path = dir.File(CUserInfo::kFileName);
    const std::string target = dir.File("target");
    std::string target_bytes;
    switch (c.kind) {
      case kLinkToRecord:
      case kLinkToOther:
        target_bytes = c.kind == kLinkToRecord ? good : "root:x:0:0::/root:/bin/sh\n";
        ASSERT_TRUE(vesk_test::Plant(vesk_test::Planted::kLinkToFile, path, target, target_bytes));
        break;
      case kFifo:
        ASSERT_TRUE(vesk_test::Plant(vesk_test::Planted::kFifo, path));
        break;
      case kDirectory:
        ASSERT_TRUE(vesk_test::Plant(vesk_test::Planted::kDirectory, path));
        break;
      case kOversized:
      case kAtTheLimit: {
        // A good record padded with zero bytes (the text ends at the first).
        std::string text = Document(Ids("b2"), 0, kStoredTx);
        size_t size = StateFile::kMaxFileSize + (c.kind == kOversized ? 8 : 0);
        text.resize(size, '\0');
        ASSERT_TRUE(vesk_test::WriteFile(path, StateFile::Encipher(text)));
        ASSERT_EQ(vesk_test::ReadFile(path).size(), size);
        break;
      }
    }
    UseAdapter(MacOf(0xb2));
    CUserInfo info(Sources());
    bool loaded = false;
    EXPECT_TRUE(
        vesk_test::FinishesWithoutBlocking([&] { loaded = info.LoadFrom(path, -1); }, path));
    EXPECT_EQ(loaded, c.kind != kDirectory);
    EXPECT_EQ(info.GetUdid(), Ids("b2"));
    EXPECT_EQ(info.GetTxTxd(), c.read_ok ? "T1" : "");
    if (c.replaced) {
      EXPECT_TRUE(vesk_test::IsRegularFile(path));
      std::string text;
      ASSERT_TRUE(StateFile::Decipher(vesk_test::ReadFile(path), text));
      EXPECT_EQ(text, Document(Ids("b2"), 0, kInitialTx));
    }
    if (!target_bytes.empty()) {
      EXPECT_EQ(vesk_test::ReadFile(target), target_bytes);
    }
  }
}

TEST_F(UserInfoTest, RecordFileIsPrivate) {
  ASSERT_TRUE(vesk_test::WriteFile(path_, "x"));
  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
  CUserInfo info(Sources());
  ASSERT_TRUE(info.LoadFrom(path_, -1));
  EXPECT_EQ(vesk_test::FileMode(path_), 0600);
}

// Load names the state directory; Storage writes there until Reset.
TEST_F(UserInfoTest, StorageWritesIntoTheStateDirectoryOfLoad) {
  CUserInfo info(Sources());
  EXPECT_FALSE(info.Storage());  // no state directory yet
  ASSERT_TRUE(info.Load(dir_.path(), -1));
  info.SetTxTxd("T7");
  ASSERT_TRUE(info.Storage());
  EXPECT_NE(ReadRecord().find("<tx_txd>T7</tx_txd>"), std::string::npos);
  info.Reset();
  EXPECT_FALSE(info.Storage());
  EXPECT_NE(ReadRecord().find("<tx_txd>T7</tx_txd>"), std::string::npos);
}

}  // namespace
