/*
 * Checks the MD5 class against published digests and against OpenSSL on the same bytes. Hex gives
 * the library's digest and ReferenceHex the expected one, both as upper-case text. The cases aim
 * at the places where a block digest goes wrong: padding limits, input in pieces, unaligned
 * pointers, embedded zeros and calls after the digest is finished.
 */
#include "codec/md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>

#include "codec/string_util.h"

namespace {

// OpenSSL's digest of the same bytes, as upper-case hexadecimal.
std::string ReferenceHex(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_md5(), nullptr), 1);
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned int i = 0; i < n; ++i) {
    // The high half of the byte comes first, so 0x90 becomes "90".
    hex.push_back(kDigits[md[i] >> 4]);
    hex.push_back(kDigits[md[i] & 15]);
  }
  return hex;
}

// The text is copied into the returned string while md5 still exists.
std::string Hex(const std::string& bytes) {
  MD5 md5;
  return md5.Compute(bytes.data(), static_cast<uint32_t>(bytes.size())).HexDigest();
}

// The same length and seed give the same bytes, so a failure can be repeated.
std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

TEST(MD5Test, Rfc1321Suite) {
  struct Case {
    const char* message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(c.message), c.digest) << c.message;
    // Each message is digested a second time with its length found from the terminating zero.
    MD5 zero_terminated;
    EXPECT_STREQ(zero_terminated.Compute(c.message, MD5::kZeroTerminated).HexDigest(), c.digest)
        << c.message;
  }
}

TEST(MD5Test, PaddingBoundariesMatchOpenSsl) {
  // Padding adds one byte and an eight-byte length: 55 + 1 + 8 fills one 64-byte block exactly,
  // while 56 needs a second. 119 and 120 are the same limit one block later.
  for (size_t n : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 129u, 1000u}) {
    const std::string bytes = RandomBytes(n, static_cast<uint32_t>(n));
    EXPECT_EQ(Hex(bytes), ReferenceHex(bytes)) << n << " bytes";
  }
  // Every length across a few blocks, to catch an off-by-one anywhere.
  for (size_t n = 0; n < 300; ++n) {
    const std::string bytes(n, static_cast<char>('a' + n % 26));
    ASSERT_EQ(Hex(bytes), ReferenceHex(bytes)) << n << " bytes";
  }
}

TEST(MD5Test, RawDigestIsTheHexText) {
  MD5 md5;
  md5.Compute("abc", 3);
  // The same digest as the text "9001...7F72", with two digits to a byte in reading order.
  const uint8_t want[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                            0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  EXPECT_EQ(std::memcmp(md5.GetDigest(), want, 16), 0);
}

TEST(MD5Test, LowerCaseRenderingDiffersOnlyInLetters) {
  MD5 md5;
  const std::string upper = md5.Compute("message digest", MD5::kZeroTerminated).HexDigest();
  const std::string lower = StringUtil::ToLower(upper);
  ASSERT_EQ(upper.size(), 32u);
  ASSERT_EQ(lower.size(), 32u);
  EXPECT_EQ(lower, "f96b697d7cb7938d525a2f31aaf161d0");
  for (size_t i = 0; i < 32; ++i) {
    EXPECT_TRUE(std::isdigit(upper[i]) || (upper[i] >= 'A' && upper[i] <= 'F')) << upper;
    EXPECT_EQ(lower[i], std::tolower(upper[i]));
  }
}

TEST(MD5Test, ZeroTerminatedLengthStopsAtTheFirstZero) {
  const char text[] = "abc\0def";
  MD5 md5;
  EXPECT_STREQ(md5.Compute(text, MD5::kZeroTerminated).HexDigest(),
               "900150983CD24FB0D6963F7D28E17F72");
  // An explicit length digests the zero and what follows it.
  EXPECT_EQ(Hex(std::string(text, 7)), ReferenceHex(std::string(text, 7)));
}

// Compute finishes the digest, and later Update and Final calls are ignored until Init. Code that
// reuses an object for piecewise input must therefore call Init first.
TEST(MD5Test, UpdateAndFinalAfterFinalChangeNothing) {
  MD5 md5;
  md5.Compute("abc", 3);
  md5.Update("more", 4);
  md5.Final();
  EXPECT_STREQ(md5.HexDigest(), "900150983CD24FB0D6963F7D28E17F72");
  // Init starts a fresh digest.
  md5.Init();
  md5.Update("a", 1);
  md5.Update("bc", 2);
  md5.Final();
  EXPECT_STREQ(md5.HexDigest(), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(MD5Test, PiecewiseUpdatesMatchOneCall) {
  const std::string bytes = RandomBytes(1000, 7);
  const std::string want = ReferenceHex(bytes);
  // Steps below, at and above the 64-byte block size exercise partly filled blocks and calls that
  // span several blocks.
  for (size_t step : {1u, 3u, 55u, 63u, 64u, 65u, 200u}) {
    MD5 md5;
    for (size_t at = 0; at < bytes.size(); at += step) {
      // The last piece may be shorter: steps of 63 leave 55 bytes at the end.
      const size_t n = std::min(step, bytes.size() - at);
      md5.Update(bytes.data() + at, static_cast<uint32_t>(n));
    }
    md5.Final();
    EXPECT_EQ(md5.HexDigest(), want) << "steps of " << step;
  }
}

TEST(MD5Test, UnalignedInput) {
  const std::string bytes = RandomBytes(300, 9);
  // Offsets 1 to 7 move the start through the positions of an eight-byte word; the reference reads
  // a separate copy of the same tail.
  for (size_t offset = 1; offset < 8; ++offset) {
    const std::string tail = bytes.substr(offset);
    MD5 md5;
    EXPECT_EQ(md5.Compute(bytes.data() + offset, static_cast<uint32_t>(tail.size())).HexDigest(),
              ReferenceHex(tail));
  }
}

}  // namespace
