#include "codec/des_cipher.h"

#include <cstring>
#include <string>

// Bit k (k = 1, 2, ...) of a byte string is bit (k - 1) % 8 of byte
// (k - 1) / 8, least significant bit first. Loading 8 bytes as a
// little-endian 64-bit word therefore puts bit k at word bit k - 1, and every
// table below is applied to word bits numbered that way. The permutations
// are precomputed into byte-indexed tables (one lookup per input byte); the
// S-boxes are merged with P into one table per group.

namespace {

constexpr int kIp[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                         62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                         57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                         61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr int kIpInverse[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                                38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                                36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                                34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

// E is not tabled: group j (0-based) of E(R) is the six bits of R starting
// at bit 4j - 1 (wrapping), which ExpandedGroups reads with a rotation.

constexpr int kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                        2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr int kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                          10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                          63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                          14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr int kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                          26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                          51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr int kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// clang-format off
constexpr unsigned char kSBox[8][4][16] = {{{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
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
// clang-format on

// Inside the rounds each half is held rotated left by one bit. Group j
// (0-based) of E(R) is then bits 4j..4j+5 of the held word (wrapping), so the
// even groups are the low six bits of its four bytes and the odd groups the
// low six bits of the bytes of the word rotated right by four: each S-box
// lookup is one byte of one of two words. The SP tables are indexed by that
// whole byte (the top two bits are ignored) and give P's output already
// rotated, and IP / IP^-1 produce and take the rotated halves, so no rotation
// by one is ever made.
struct Tables {
  uint64_t ip[8][256];          // IP of the word, by input byte, halves rotated
  uint64_t ip_inverse[8][256];  // IP^-1 of rotated halves, by byte
  uint64_t pc1[8][256];         // 56-bit C|D (C in bits 0..27) from the key word
  uint64_t pc2[7][256];         // 48-bit round key from the 56-bit C|D
  uint32_t sp[8][256];          // P of S-box j's output, rotated, by group byte
};

// Bit position of the rotated-halves word that holds word bit `bit` (0-based).
constexpr int RotatedPosition(int bit) {
  return bit < 32 ? (bit + 1) % 32 : 32 + (bit - 32 + 1) % 32;
}

// out bit i = in bit table[i] - 1, for a table of n entries, one byte-indexed
// sub-table per input byte. Each input bit's image is worked out once; an
// entry is then the entry without its lowest set bit plus that bit's image,
// which keeps the work small enough for any compiler's constant evaluator.
template <size_t kBytes>
constexpr void BuildPermutation(uint64_t (&out)[kBytes][256], const int* table, int n) {
  uint64_t image[64] = {};
  for (int i = 0; i < n; ++i) image[table[i] - 1] |= uint64_t{1} << i;
  for (size_t byte = 0; byte < kBytes; ++byte) {
    out[byte][0] = 0;
    for (int value = 1; value < 256; ++value) {
      int lowest = 0;
      while (((value >> lowest) & 1) == 0) ++lowest;
      out[byte][value] = out[byte][value & (value - 1)] | image[8 * byte + lowest];
    }
  }
}

constexpr uint32_t RotateLeft32(uint32_t x, int s) { return (x << s) | (x >> ((32 - s) & 31)); }

constexpr Tables BuildTables() {
  Tables t{};
  // IP with its output bits moved to their rotated places, and IP^-1 reading
  // its input bits from theirs.
  int ip[64] = {};
  int ip_inverse[64] = {};
  for (int i = 0; i < 64; ++i) {
    ip[RotatedPosition(i)] = kIp[i];
    ip_inverse[i] = RotatedPosition(kIpInverse[i] - 1) + 1;
  }
  BuildPermutation(t.ip, ip, 64);
  BuildPermutation(t.ip_inverse, ip_inverse, 64);
  BuildPermutation(t.pc1, kPc1, 56);
  BuildPermutation(t.pc2, kPc2, 48);
  for (int group = 0; group < 8; ++group) {
    for (int byte = 0; byte < 256; ++byte) {
      const int bits = byte & 0x3F;
      // b1 is the group's first bit, i.e. the lowest of the six.
      const int b1 = bits & 1, b2 = (bits >> 1) & 1, b3 = (bits >> 2) & 1;
      const int b4 = (bits >> 3) & 1, b5 = (bits >> 4) & 1, b6 = (bits >> 5) & 1;
      const int row = 2 * b1 + b6;
      const int column = 8 * b2 + 4 * b3 + 2 * b4 + b5;
      // The four output bits are v's bits from bit 0 upwards.
      const uint32_t s_out = static_cast<uint32_t>(kSBox[group][row][column]) << (4 * group);
      uint32_t p_out = 0;
      for (int i = 0; i < 32; ++i) {
        if ((s_out >> (kP[i] - 1)) & 1) p_out |= uint32_t{1} << i;
      }
      t.sp[group][byte] = RotateLeft32(p_out, 1);
    }
  }
  return t;
}

constexpr Tables kTables = BuildTables();

// A round key as two words to combine with the held half: the even groups
// (0, 2, 4, 6) in the low six bits of the bytes of `even`, the odd groups
// likewise in `odd`.
struct RoundKey {
  uint32_t even;
  uint32_t odd;
};
using Schedule = RoundKey[16];

inline uint64_t LoadLE64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

inline void StoreLE64(unsigned char* p, uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  std::memcpy(p, &v, sizeof v);
}

template <size_t kBytes>
inline uint64_t Permute(const uint64_t (&table)[kBytes][256], uint64_t in) {
  uint64_t out = 0;
#pragma GCC unroll 8
  for (size_t i = 0; i < kBytes; ++i) out |= table[i][(in >> (8 * i)) & 0xFF];
  return out;
}

void MakeSchedule(const unsigned char key[8], Schedule& schedule) {
  const uint64_t cd = Permute(kTables.pc1, LoadLE64(key));
  uint32_t c = static_cast<uint32_t>(cd & 0x0FFFFFFF);
  uint32_t d = static_cast<uint32_t>((cd >> 28) & 0x0FFFFFFF);
  for (int round = 0; round < 16; ++round) {
    // Position i takes the bit from position i + s; the first s bits wrap
    // to the end. With position i at bit i - 1 that is a right rotation.
    const int s = kShifts[round];
    c = ((c >> s) | (c << (28 - s))) & 0x0FFFFFFF;
    d = ((d >> s) | (d << (28 - s))) & 0x0FFFFFFF;
    const uint64_t k = Permute(kTables.pc2, uint64_t{c} | (uint64_t{d} << 28));
    uint32_t even = 0, odd = 0;
    for (int g = 0; g < 8; g += 2) {
      even |= static_cast<uint32_t>((k >> (6 * g)) & 0x3F) << (4 * g);
      odd |= static_cast<uint32_t>((k >> (6 * (g + 1))) & 0x3F) << (4 * g);
    }
    schedule[round] = {even, odd};
  }
}

// f of the held half r with the round key (even, odd), rotated like r.
inline uint32_t F(uint32_t r, uint32_t even, uint32_t odd) {
  const uint32_t u = r ^ even;
  const uint32_t v = ((r >> 4) | (r << 28)) ^ odd;
  const auto& sp = kTables.sp;
  return sp[0][u & 0xFF] ^ sp[2][(u >> 8) & 0xFF] ^ sp[4][(u >> 16) & 0xFF] ^ sp[6][u >> 24] ^
         sp[1][v & 0xFF] ^ sp[3][(v >> 8) & 0xFF] ^ sp[5][(v >> 16) & 0xFF] ^ sp[7][v >> 24];
}

// Blocks run in groups of kLanes, their rounds interleaved: one block's
// rounds are a chain of dependent table lookups, so independent blocks side
// by side keep the processor busy while each waits for its loads.
constexpr int kLanes = 2;

// Sixteen rounds on the lanes' (l, r) in place. Taken two at a time, both
// directions leave l and r holding the true halves after every pair, so no
// exchange is ever needed (and none is made at the end). kZeroKey skips
// combining with a schedule known to be all zero.
template <int kCount, bool kZeroKey>
inline void Rounds(uint32_t (&l)[kLanes], uint32_t (&r)[kLanes], const Schedule& k, bool decrypt) {
  auto key = [&k](int i, bool odd) -> uint32_t {
    if (kZeroKey) return 0;
    return odd ? k[i].odd : k[i].even;
  };
  if (!decrypt) {
#pragma GCC unroll 8
    for (int i = 0; i < 16; i += 2) {
#pragma GCC unroll 4
      for (int j = 0; j < kCount; ++j) l[j] ^= F(r[j], key(i, false), key(i, true));
#pragma GCC unroll 4
      for (int j = 0; j < kCount; ++j) r[j] ^= F(l[j], key(i + 1, false), key(i + 1, true));
    }
  } else {
#pragma GCC unroll 8
    for (int i = 15; i > 0; i -= 2) {
#pragma GCC unroll 4
      for (int j = 0; j < kCount; ++j) r[j] ^= F(l[j], key(i, false), key(i, true));
#pragma GCC unroll 4
      for (int j = 0; j < kCount; ++j) l[j] ^= F(r[j], key(i - 1, false), key(i - 1, true));
    }
  }
}

// The three passes over kCount blocks from `input` to `output`. Each pass is
// IP, 16 rounds, IP^-1; the IP^-1 ending one pass and the IP starting the
// next cancel, so the three passes run between one IP and one IP^-1. The
// outer passes always use the all-zero schedule.
template <int kCount, bool kZeroMiddle>
inline void Blocks(unsigned char* output, const unsigned char* input, const Schedule& middle,
                   bool decrypt) {
  static const Schedule kZeroSchedule = {};
  uint32_t l[kLanes], r[kLanes];
  for (int j = 0; j < kCount; ++j) {
    const uint64_t x = Permute(kTables.ip, LoadLE64(input + 8 * j));
    l[j] = static_cast<uint32_t>(x);
    r[j] = static_cast<uint32_t>(x >> 32);
  }
  Rounds<kCount, true>(l, r, kZeroSchedule, decrypt);
  Rounds<kCount, kZeroMiddle>(l, r, middle, !decrypt);
  Rounds<kCount, true>(l, r, kZeroSchedule, decrypt);
  for (int j = 0; j < kCount; ++j)
    StoreLE64(output + 8 * j, Permute(kTables.ip_inverse, uint64_t{l[j]} | (uint64_t{r[j]} << 32)));
}

template <bool kZeroMiddle>
void TransformAll(unsigned char* output, const unsigned char* input, int64_t blocks,
                  const Schedule& middle, bool decrypt) {
  int64_t b = 0;
  for (; b + kLanes <= blocks; b += kLanes)
    Blocks<kLanes, kZeroMiddle>(output + 8 * b, input + 8 * b, middle, decrypt);
  for (; b < blocks; ++b) Blocks<1, kZeroMiddle>(output + 8 * b, input + 8 * b, middle, decrypt);
}

}  // namespace

const StateFileKeySetting& StateFileKey() {
  static const StateFileKeySetting kSetting = {"kebravon", 8};
  return kSetting;
}

bool DesTransform(unsigned char* output, const unsigned char* input, int32_t length,
                  const unsigned char* key, int32_t key_length, int decrypt) {
  if (output == nullptr || input == nullptr || key == nullptr || length <= 0) return false;
  const int64_t padded = (static_cast<int64_t>(length) + 7) / 8 * 8;

  unsigned char key_buffer[16] = {0};
  if (key_length > 0) std::memcpy(key_buffer, key, key_length < 16 ? key_length : 16);

  // S1 is the all-zero schedule; key bytes 0..7 take no part. An all-zero
  // second half has the all-zero schedule too, so only a real one is worked
  // out.
  Schedule s2 = {};
  bool s2_zero = true;
  for (int i = 8; i < 16; ++i) s2_zero = s2_zero && key_buffer[i] == 0;
  const bool d = decrypt != 0;
  if (s2_zero) {
    TransformAll<true>(output, input, padded / 8, s2, d);
  } else {
    MakeSchedule(key_buffer + 8, s2);
    TransformAll<false>(output, input, padded / 8, s2, d);
  }
  return true;
}

std::string DesProcess(const std::string& input, const unsigned char* key, int32_t key_length,
                       int decrypt) {
  if (input.empty() || key == nullptr || input.size() > static_cast<size_t>(INT32_MAX - 7)) {
    return std::string();
  }
  const int32_t length = static_cast<int32_t>(input.size());
  std::string output((input.size() + 7) / 8 * 8, '\0');
  std::memcpy(&output[0], input.data(), input.size());
  auto* bytes = reinterpret_cast<unsigned char*>(&output[0]);
  DesTransform(bytes, bytes, length, key, key_length, decrypt);
  return output;
}
