/*
 * Checks DesTransform and DesProcess against a slow model that handles one bit at a time. The
 * model is first run with standard numbering and compared with OpenSSL; RefTransform then runs the
 * same steps with the file cipher's numbering to give the expected bytes. Transform and Process
 * wrap the two library calls for byte vectors, and the later tests use them to pin lengths, key
 * handling, refused arguments and use from several threads. The random inputs come from generators
 * with fixed seeds, so a failing case repeats on the next run.
 */
#include "codec/des_cipher.h"

#include <gtest/gtest.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// ---------------------------------------------------------------------------
// A deliberately literal model of the block function: bit arrays indexed
// 1..n, the tables of FIPS 46-3 typed in as published, every step done one
// bit at a time. `Numbering` switches between the file cipher's rules and
// standard DES, so the same tables are first proven against OpenSSL's DES
// and then used to check the library.
// ---------------------------------------------------------------------------

const int kIp[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                     62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                     57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                     61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// Undoes kIp: kIp sends input bit 58 to position 1, and entry 58 here is 1, which sends it back.
const int kIpInv[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                        38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                        36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                        34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
// Widens 32 bits to 48 by letting each group of six borrow the edge bits of its neighbours. The
// first group is 32, 1, 2, 3, 4, 5, so the borrowing wraps around the ends.
const int kE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
// Spreads the 32 S-box output bits, so that the four bits of one box reach different boxes in the
// next round.
const int kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Picks 56 of the 64 key bits; positions 8, 16, ... 64 do not occur. Which bit of a byte that
// drops depends on the numbering: the lowest one in standard DES, the highest one (0x80) with
// kFileCipher. The first 28 entries form C, the other 28 form D.
const int kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                      35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                      46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// Picks 48 of the 56 bits of C and D joined. The first 24 entries are at most 28 and so come from
// C, the rest come from D.
const int kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                      26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                      51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// Left rotations before each round key. They add up to 28, so C and D are back at their starting
// positions after the last round.
const int kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// Indexed as box, row, column; each entry is a four-bit value from 0 to 15.
const int kS[8][4][16] = {{{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
                           {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
                           {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
                           {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
                          {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
                           {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
                           {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
                           {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
                          {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
                           {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
                           {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
                           {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
                          {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
                           {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
                           {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
                           {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
                          {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
                           {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
                           {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
                           {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
                          {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
                           {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
                           {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
                           {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
                          {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
                           {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
                           {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
                           {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
                          {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
                           {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
                           {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
                           {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// The key schedule and the block function must be given the same Numbering, since both turn bytes
// into numbered bits with it.
struct Numbering {
  bool lsb_first_bits;   // bit 1 is the least significant bit of byte 0
  bool lsb_first_sbox;   // S-box output emitted from bit 0 of v upwards
  bool exchange_halves;  // IP^-1 applied to R16 L16 rather than L16 R16
};
constexpr Numbering kFileCipher = {true, true, false};
constexpr Numbering kStandardDes = {false, false, true};

using Bits = std::vector<int>;  // index 0 unused

// Unpacks n bits into slots 1 to n, leaving slot 0 at zero so the published tables can be used
// unchanged. The byte 0x01 sets bit 1 when the least significant bit comes first, and bit 8
// otherwise.
Bits ToBits(const unsigned char* bytes, int n, const Numbering& num) {
  Bits bits(n + 1, 0);
  for (int k = 1; k <= n; ++k) {
    const int byte = (k - 1) / 8;
    const int shift = num.lsb_first_bits ? (k - 1) % 8 : 7 - (k - 1) % 8;
    bits[k] = (bytes[byte] >> shift) & 1;
  }
  return bits;
}

// The reverse of ToBits for one block of 64 bits; the shift has to be computed the same way in
// both.
void FromBits(const Bits& bits, unsigned char* bytes, const Numbering& num) {
  // Cleared first because the bits are ORed in below.
  for (int i = 0; i < 8; ++i) bytes[i] = 0;
  for (int k = 1; k <= 64; ++k) {
    const int shift = num.lsb_first_bits ? (k - 1) % 8 : 7 - (k - 1) % 8;
    bytes[(k - 1) / 8] |= static_cast<unsigned char>(bits[k] << shift);
  }
}

// Output bit i is the input bit that the table names. n is the length of the output, which may be
// longer than the input (kE, 32 to 48) or shorter (kPc1, 64 to 56).
Bits Apply(const int* table, int n, const Bits& in) {
  Bits out(n + 1, 0);
  for (int i = 1; i <= n; ++i) out[i] = in[table[i - 1]];
  return out;
}

using RefSchedule = std::vector<Bits>;  // 16 round keys of 48 bits

// Splits the chosen key bits into C and D, rotates both before every round and takes one 48-bit
// key from the joined halves. The rotations accumulate, so the rounds have to be produced in
// order.
RefSchedule RefKeySchedule(const unsigned char key[8], const Numbering& num) {
  const Bits cd = Apply(kPc1, 56, ToBits(key, 64, num));
  Bits c(29), d(29);
  for (int i = 1; i <= 28; ++i) {
    c[i] = cd[i];
    d[i] = cd[28 + i];
  }
  RefSchedule schedule;
  for (int r = 0; r < 16; ++r) {
    for (int s = 0; s < kShifts[r]; ++s) {
      // Kept aside because the shift below overwrites slot 1; they re-enter at slot 28, which
      // makes the shift a rotation.
      const int c1 = c[1], d1 = d[1];
      for (int i = 1; i < 28; ++i) {
        c[i] = c[i + 1];
        d[i] = d[i + 1];
      }
      c[28] = c1;
      d[28] = d1;
    }
    Bits joined(57);
    for (int i = 1; i <= 28; ++i) {
      joined[i] = c[i];
      joined[28 + i] = d[i];
    }
    schedule.push_back(Apply(kPc2, 48, joined));
  }
  return schedule;
}

// The schedule an all-zero key would give. Each round key has 49 slots because slot 0 is unused.
RefSchedule ZeroSchedule() { return RefSchedule(16, Bits(49, 0)); }

// The round function: expand the half block, mix in the round key, replace each six bits by four
// through the S-boxes, and permute the 32 bits that result.
Bits RefF(const Bits& r, const Bits& k, const Numbering& num) {
  Bits x = Apply(kE, 48, r);
  for (int i = 1; i <= 48; ++i) x[i] ^= k[i];
  Bits s_out(33, 0);
  for (int j = 0; j < 8; ++j) {
    // Starting one slot early keeps the 1-based names: for j = 1, b[1] is x[7].
    const int* b = &x[6 * j];  // b[1] .. b[6]
    // The outer two bits choose the row and the inner four the column. For 011011 in the first box
    // the row is 1 and the column 13, which gives 5.
    const int row = 2 * b[1] + b[6];
    const int column = 8 * b[2] + 4 * b[3] + 2 * b[4] + b[5];
    const int v = kS[j][row][column];
    for (int m = 0; m < 4; ++m) {
      // The value 5 goes out as 0, 1, 0, 1 in standard order, and as 1, 0, 1, 0 with the lowest
      // bit first.
      s_out[4 * j + 1 + m] = num.lsb_first_sbox ? (v >> m) & 1 : (v >> (3 - m)) & 1;
    }
  }
  return Apply(kP, 32, s_out);
}

// Deciphering runs the rounds backwards with the keys in reverse order instead of reusing the
// enciphering step. That inverts enciphering when the halves leave in the order they are kept, as
// in kFileCipher; the standard numbering is used here for enciphering only.
void RefBlock(const unsigned char in[8], unsigned char out[8], const RefSchedule& k, bool decrypt,
              const Numbering& num) {
  const Bits ip = Apply(kIp, 64, ToBits(in, 64, num));
  // Takes 33 elements, the unused slot 0 included, so that l is numbered from 1 as well.
  Bits l(ip.begin(), ip.begin() + 33);
  Bits r(33);
  for (int i = 1; i <= 32; ++i) r[i] = ip[32 + i];
  for (int step = 0; step < 16; ++step) {
    // New vectors, because both new halves are computed from both old ones.
    Bits nl(33), nr(33);
    if (!decrypt) {
      const Bits f = RefF(r, k[step], num);
      for (int i = 1; i <= 32; ++i) {
        nl[i] = r[i];
        nr[i] = l[i] ^ f[i];
      }
    } else {
      // An enciphering round copied the old right half into the left, so f of the present left
      // half is the same mask, and a second XOR removes it.
      const Bits f = RefF(l, k[15 - step], num);
      for (int i = 1; i <= 32; ++i) {
        nl[i] = r[i] ^ f[i];
        nr[i] = l[i];
      }
    }
    l = nl;
    r = nr;
  }
  Bits pre(65);
  for (int i = 1; i <= 32; ++i) {
    pre[i] = num.exchange_halves ? r[i] : l[i];
    pre[32 + i] = num.exchange_halves ? l[i] : r[i];
  }
  FromBits(Apply(kIpInv, 64, pre), out, num);
}

// The whole transform as the library defines it, block by block.
Bytes RefTransform(const Bytes& in, const Bytes& key, bool decrypt) {
  // Zero-filled, so a short key is padded with zeros, while key bytes beyond 16 are cut off by the
  // copy.
  unsigned char key_buffer[16] = {0};
  std::memcpy(key_buffer, key.data(), std::min<size_t>(key.size(), 16));
  // The first and third passes use this schedule whatever the key is; only key bytes 8 to 15 have
  // an effect, through s2.
  const RefSchedule s1 = ZeroSchedule();
  const RefSchedule s2 = RefKeySchedule(key_buffer + 8, kFileCipher);
  Bytes out(in.size());
  // Expects whole blocks, as every step reads and writes eight bytes.
  for (size_t at = 0; at < in.size(); at += 8) {
    unsigned char a[8], b[8];
    RefBlock(&in[at], a, s1, decrypt, kFileCipher);
    // The middle pass runs in the opposite direction. With a key of up to eight bytes s2 is all
    // zero too, so this pass cancels the first and one zero-key pass remains.
    RefBlock(a, b, s2, !decrypt, kFileCipher);
    RefBlock(b, &out[at], s1, decrypt, kFileCipher);
  }
  return out;
}

// Keeps the low byte of each number drawn. Adding or moving a call changes the data of later calls
// that share the generator.
Bytes RandomBytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& c : b) c = static_cast<unsigned char>(rng());
  return b;
}

// The input must be whole blocks, since the output vector gets the same size and the library
// rounds the length up.
Bytes Transform(const Bytes& in, const Bytes& key, int decrypt) {
  Bytes out(in.size());
  // An empty key is still a valid (non-null) pointer with length 0.
  static const unsigned char kNoKey[1] = {0};
  const unsigned char* key_bytes = key.empty() ? kNoKey : key.data();
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has one to
  // return.
  EXPECT_TRUE(DesTransform(out.data(), in.data(), static_cast<int32_t>(in.size()), key_bytes,
                           static_cast<int32_t>(key.size()), decrypt));
  return out;
}

// For non-empty keys: data() of an empty vector may be null, and DesProcess answers a null key
// with an empty string.
Bytes Process(const Bytes& in, const Bytes& key, int decrypt) {
  const std::string out = DesProcess(std::string(in.begin(), in.end()), key.data(),
                                     static_cast<int32_t>(key.size()), decrypt);
  return Bytes(out.begin(), out.end());
}

// Copies only the counted characters, without the terminating zero.
Bytes StateKey() {
  const StateFileKeySetting& k = StateFileKey();
  return Bytes(k.key, k.key + k.length);
}

// ---------------------------------------------------------------------------

TEST(DesReferenceModelTest, StandardNumberingReproducesOpenSslDes) {
  // Proves the typed-in tables and the model's steps: with the standard's
  // rules the model must be DES itself.
  std::mt19937 rng(1);
  for (int i = 0; i < 200; ++i) {
    const Bytes key = RandomBytes(rng, 8);
    const Bytes block = RandomBytes(rng, 8);
    DES_cblock k;
    std::memcpy(k, key.data(), 8);
    DES_key_schedule ks;
    // Random keys seldom have the odd parity that the checked variant demands, so the key is set
    // without that test.
    DES_set_key_unchecked(&k, &ks);
    DES_cblock in, want;
    std::memcpy(in, block.data(), 8);
    DES_ecb_encrypt(&in, &want, &ks, DES_ENCRYPT);

    unsigned char got[8];
    // Numbering enters twice, in the schedule and in the block; mixing the two constants would
    // compare a cipher that is neither.
    RefBlock(block.data(), got, RefKeySchedule(key.data(), kStandardDes), false, kStandardDes);
    ASSERT_EQ(std::memcmp(got, want, 8), 0) << "case " << i;
  }
  // And the published example: key 133457799BBCDFF1, 0123456789ABCDEF.
  const unsigned char key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
  // Fixed values make this part independent of the OpenSSL result above.
  const unsigned char plain[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  const unsigned char cipher[8] = {0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05};
  unsigned char got[8];
  RefBlock(plain, got, RefKeySchedule(key, kStandardDes), false, kStandardDes);
  EXPECT_EQ(std::memcmp(got, cipher, 8), 0);
}

// Every third key has eight bytes and so a zero second half; the others have sixteen. The data is
// one to four blocks long.
TEST(DesTransformTest, MatchesTheLiteralModel) {
  std::mt19937 rng(2);
  for (int i = 0; i < 300; ++i) {
    const size_t key_size = (i % 3 == 0) ? 8 : 16;
    const Bytes key = RandomBytes(rng, key_size);
    const Bytes data = RandomBytes(rng, 8 * (1 + rng() % 4));
    // Deciphering needs no valid ciphertext, because any eight bytes form a block, so random data
    // serves both directions.
    for (int decrypt = 0; decrypt <= 1; ++decrypt) {
      ASSERT_EQ(Transform(data, key, decrypt), RefTransform(data, key, decrypt != 0))
          << "case " << i << " key " << key_size << " bytes, decrypt " << decrypt;
    }
  }
  // The state-file key as used on disk.
  const Bytes text = {'<', 'x', 'm', 'l', '>', 'a', 'b', 'c', 0, 0, 0, 1, 2, 3, 4, 5};
  EXPECT_EQ(Transform(text, StateKey(), 0), RefTransform(text, StateKey(), false));
}

TEST(DesTransformTest, LongBuffersMatchTheLiteralModelBlockByBlock) {
  // Blocks are worked on several at a time: every count of blocks around
  // those group sizes, with each kind of key (all-zero second half, a real
  // second half), must still equal the model block for block.
  std::mt19937 rng(12);
  const Bytes keys[] = {StateKey(), RandomBytes(rng, 16), Bytes(16, 0)};
  for (const Bytes& key : keys) {
    // Going up to 19 shows every possible remainder behind at least one full group for groups of
    // two, four or eight blocks.
    for (size_t blocks = 1; blocks <= 19; ++blocks) {
      const Bytes data = RandomBytes(rng, 8 * blocks);
      for (int decrypt = 0; decrypt <= 1; ++decrypt) {
        ASSERT_EQ(Transform(data, key, decrypt), RefTransform(data, key, decrypt != 0))
            << blocks << " blocks, key " << key.size() << " bytes, decrypt " << decrypt;
      }
    }
  }
}

TEST(DesTransformTest, DecipheringUndoesEnciphering) {
  std::mt19937 rng(3);
  // Covers no key, keys that need padding (3 and 12 bytes), the exact sizes 8 and 16, and one that
  // is cut off (20).
  for (size_t key_size : {0u, 3u, 8u, 12u, 16u, 20u}) {
    const Bytes key = RandomBytes(rng, key_size);
    const Bytes data = RandomBytes(rng, 64);
    const Bytes sealed = Transform(data, key, 0);
    // Without this, a transform that merely copied its input would pass the round trip.
    EXPECT_NE(sealed, data);
    EXPECT_EQ(Transform(sealed, key, 1), data) << key_size;
  }
}

TEST(DesTransformTest, WorksInPlace) {
  std::mt19937 rng(4);
  const Bytes key = RandomBytes(rng, 16);
  Bytes data = RandomBytes(rng, 40);
  // Computed before the in-place call, which overwrites the plain text.
  const Bytes want = Transform(data, key, 0);
  ASSERT_TRUE(DesTransform(data.data(), data.data(), 40, key.data(), 16, 0));
  EXPECT_EQ(data, want);
}

TEST(DesTransformTest, RoundsTheLengthUpToWholeBlocks) {
  std::mt19937 rng(5);
  const Bytes key = StateKey();
  const Bytes data = RandomBytes(rng, 16);
  // The filler shows up in the comparison if the last bytes are not written.
  Bytes out(16, 0xEE);
  // A length of 9 is worked as 16, so both buffers must hold 16 bytes and input bytes 9 to 15
  // count as data.
  ASSERT_TRUE(DesTransform(out.data(), data.data(), 9, key.data(), 8, 0));
  EXPECT_EQ(out, Transform(data, key, 0));
}

// Each row spoils one argument: the three pointers in turn, then a zero and a negative length.
TEST(DesTransformTest, RejectsNullPointersAndZeroLength) {
  const unsigned char in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  unsigned char out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  const unsigned char key[8] = {0};
  struct Case {
    unsigned char* out;
    const unsigned char* in;
    int32_t length;
    const unsigned char* key;
  };
  const Case cases[] = {
      {nullptr, in, 8, key}, {out, nullptr, 8, key}, {out, in, 8, nullptr},
      {out, in, 0, key},     {out, in, -8, key},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(DesTransform(c.out, c.in, c.length, c.key, 8, 0));
    // A refused call must not have touched the output, which still holds its filler.
    for (unsigned char b : out) EXPECT_EQ(b, 9);
  }
}

// Such keys leave bytes 8 to 15 zero after padding, and the first eight take no part, so all give
// the result of eight zero bytes.
TEST(DesTransformTest, KeysOfUpToEightBytesAllAgree) {
  std::mt19937 rng(6);
  const Bytes data = RandomBytes(rng, 32);
  const Bytes want = Transform(data, Bytes(8, 0), 0);
  const Bytes keys[] = {{}, {'a'}, StateKey(), RandomBytes(rng, 5), RandomBytes(rng, 8)};
  for (const Bytes& key : keys) EXPECT_EQ(Transform(data, key, 0), want) << key.size();
  // Bytes 0..7 of a longer key take no part either.
  Bytes a = RandomBytes(rng, 16);
  Bytes b = a;
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(~a[i]);
  EXPECT_EQ(Transform(data, a, 0), Transform(data, b, 0));
  // ... but bytes 8..15 do.
  b = a;
  // 0x40 is a bit the key schedule uses. The top bit, 0x80, is one that kPc1 leaves out in this
  // numbering, so flipping it would change nothing.
  b[15] ^= 0x40;
  EXPECT_NE(Transform(data, a, 0), Transform(data, b, 0));
}

// Cutting the 40-byte key to its first 16 bytes must give the same output.
TEST(DesTransformTest, KeyBytesAfterTheSixteenthAreIgnored) {
  std::mt19937 rng(7);
  const Bytes data = RandomBytes(rng, 24);
  const Bytes long_key = RandomBytes(rng, 40);
  const Bytes first16(long_key.begin(), long_key.begin() + 16);
  EXPECT_EQ(Transform(data, long_key, 0), Transform(data, first16, 0));
}

TEST(DesTransformTest, DiffersFromStandardDes) {
  // The standard counterpart of the three passes with an all-zero S1 is
  // triple DES with keys (0, K2, 0); for short keys that is DES with the zero key.
  std::mt19937 rng(8);
  for (size_t key_size : {8u, 16u}) {
    const Bytes key = key_size == 8 ? StateKey() : RandomBytes(rng, 16);
    DES_cblock k1 = {0}, k2;
    // For the short key K2 is copied from the zero k1, so the middle pass undoes the first and
    // plain DES remains.
    std::memcpy(k2, key_size == 16 ? &key[8] : k1, 8);
    DES_key_schedule s1, s2;
    DES_set_key_unchecked(&k1, &s1);
    DES_set_key_unchecked(&k2, &s2);
    for (int i = 0; i < 16; ++i) {
      const Bytes block = i == 0 ? Bytes(8, 0) : RandomBytes(rng, 8);
      DES_cblock in, want;
      std::memcpy(in, block.data(), 8);
      DES_ecb3_encrypt(&in, &want, &s1, &s2, &s1, DES_ENCRYPT);
      const Bytes got = Transform(block, key, 0);
      EXPECT_NE(std::memcmp(got.data(), want, 8), 0) << key_size << " case " << i;
    }
  }
  // FIPS example 0 key / 0 block: DES gives 8CA64DE9C1B123A7.
  const Bytes zero(8, 0);
  const Bytes fips = {0x8C, 0xA6, 0x4D, 0xE9, 0xC1, 0xB1, 0x23, 0xA7};
  EXPECT_NE(Transform(zero, zero, 0), fips);
}

TEST(DesProcessTest, PadsToWholeBlocks) {
  struct Case {
    size_t in;
    size_t out;
  };
  // The size becomes (n + 7) / 8 * 8: 9 bytes give 16, 16 stay 16, and empty text stays empty.
  const Case cases[] = {{0, 0}, {1, 8}, {5, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 24}};
  const Bytes key = StateKey();
  for (const Case& c : cases) {
    const Bytes sealed = Process(Bytes(c.in, 'x'), key, 0);
    EXPECT_EQ(sealed.size(), c.out) << c.in;
    // The padding is enciphered with the text: the same as enciphering the
    // zero-padded text.
    if (c.in == 0) continue;
    // Reached only with text present; DesTransform refuses length 0, so Transform would report a
    // failure for an empty buffer.
    Bytes padded(c.out, 0);
    std::fill(padded.begin(), padded.begin() + c.in, 'x');
    EXPECT_EQ(sealed, Transform(padded, key, 0)) << c.in;
  }
}

// Null is refused in both directions even with length 0, unlike an empty key passed through a
// non-null pointer.
TEST(DesProcessTest, RefusesANullKey) {
  EXPECT_EQ(DesProcess("12345678", nullptr, 8, 0), "");
  EXPECT_EQ(DesProcess("12345678", nullptr, 0, 1), "");
}

TEST(DesProcessTest, RoundTripGivesTheTextAndAZeroTail) {
  std::mt19937 rng(9);
  for (size_t n = 1; n <= 41; ++n) {
    for (size_t key_size : {8u, 16u}) {
      const Bytes key = key_size == 8 ? StateKey() : RandomBytes(rng, 16);
      const Bytes text = RandomBytes(rng, n);
      const Bytes sealed = Process(text, key, 0);
      ASSERT_EQ(sealed.size(), (n + 7) / 8 * 8);
      const Bytes plain = Process(sealed, key, 1);
      ASSERT_EQ(plain.size(), sealed.size());
      EXPECT_TRUE(std::equal(text.begin(), text.end(), plain.begin())) << n;
      // Deciphering keeps the padding, since the original length is not stored: 41 bytes come back
      // as 48 with seven zeros, and the caller has to know where the text ends.
      for (size_t i = n; i < plain.size(); ++i) EXPECT_EQ(plain[i], 0) << n;
    }
  }
}

// Blocks are not chained, so the same eight bytes give the same output at any block position. The
// 28 characters are padded to 32; blocks 0 and 2 are alike and block 1 differs.
TEST(DesProcessTest, EqualBlocksEncipherEqually) {
  const std::string text = "SAMEBLK!--------SAMEBLK!tail";
  const Bytes bytes(text.begin(), text.end());
  const Bytes sealed = Process(bytes, StateKey(), 0);
  ASSERT_EQ(sealed.size(), 32u);
  EXPECT_TRUE(std::equal(sealed.begin(), sealed.begin() + 8, sealed.begin() + 16));
  EXPECT_FALSE(std::equal(sealed.begin(), sealed.begin() + 8, sealed.begin() + 8));
}

TEST(DesProcessTest, ThreadsShareNoState) {
  std::mt19937 rng(10);
  std::vector<Bytes> keys, texts, sealed;
  for (int i = 0; i < 8; ++i) {
    keys.push_back(RandomBytes(rng, i % 2 == 0 ? 8 : 16));
    texts.push_back(RandomBytes(rng, 8 + 24 * i));
    // The expected results are made on one thread before the others start.
    sealed.push_back(Transform(texts.back(), keys.back(), 0));
  }
  // One counter per thread, so the threads write to no common element; the totals are read after
  // the joins.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        // Adding t starts the threads on different keys, so that state kept between calls would
        // show up as a mismatch.
        const size_t i = static_cast<size_t>(round + t) % keys.size();
        if (Process(texts[i], keys[i], 0) != sealed[i]) ++mismatches[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(StateFileKeyTest, IsOneSettingOfEightCharacters) {
  const StateFileKeySetting& a = StateFileKey();
  // Each call must return a reference to the same object, not a fresh copy.
  EXPECT_EQ(&a, &StateFileKey());
  EXPECT_EQ(a.length, 8);
  ASSERT_NE(a.key, nullptr);
  EXPECT_EQ(std::strlen(a.key), 8u);
}

}  // namespace
