#include "codec/md5.h"

#include <cstring>

namespace {

inline uint32_t RotateLeft(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// Little-endian word load; memcpy keeps unaligned input well-defined and
// compiles to a single load on little-endian targets.
inline uint32_t LoadLE32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

inline void StoreLE32(uint8_t* p, uint32_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  std::memcpy(p, &v, sizeof v);
}

// One step: a := b + ((a + f(b, c, d) + x + t) <<< s). The message word
// and constant are added to a first, off the path that waits for b. The
// steps differ in how f's terms join the sum:
//  F: d ^ (b & (c ^ d)) (one operation fewer than the textbook form);
//  G: (b & d) + (c & ~d): the two terms never share a bit, so the sum is the
//     textbook (b & d) | (c & ~d), and the half without b is added early;
//  H: b ^ (c ^ d), with c ^ d ready before b;
//  I: c ^ (b | ~d).
#define MD5_STEP_F(a, b, c, d, x, t, s) \
  do {                                  \
    (a) += (x) + (t);                   \
    (a) += (d) ^ ((b) & ((c) ^ (d)));   \
    (a) = RotateLeft((a), (s)) + (b);   \
  } while (0)
#define MD5_STEP_G(a, b, c, d, x, t, s) \
  do {                                  \
    (a) += (x) + (t) + ((c) & ~(d));    \
    (a) += (b) & (d);                   \
    (a) = RotateLeft((a), (s)) + (b);   \
  } while (0)
#define MD5_STEP_H(a, b, c, d, x, t, s) \
  do {                                  \
    (a) += (x) + (t);                   \
    (a) += (b) ^ ((c) ^ (d));           \
    (a) = RotateLeft((a), (s)) + (b);   \
  } while (0)
#define MD5_STEP_I(a, b, c, d, x, t, s) \
  do {                                  \
    (a) += (x) + (t);                   \
    (a) += (c) ^ ((b) | ~(d));          \
    (a) = RotateLeft((a), (s)) + (b);   \
  } while (0)

// The 64 step constants T[1..64] of RFC 1321, in step order.
const uint32_t kT[64] = {
    0xd76aa478u, 0xe8c7b756u, 0x242070dbu, 0xc1bdceeeu, 0xf57c0fafu, 0x4787c62au, 0xa8304613u,
    0xfd469501u, 0x698098d8u, 0x8b44f7afu, 0xffff5bb1u, 0x895cd7beu, 0x6b901122u, 0xfd987193u,
    0xa679438eu, 0x49b40821u, 0xf61e2562u, 0xc040b340u, 0x265e5a51u, 0xe9b6c7aau, 0xd62f105du,
    0x02441453u, 0xd8a1e681u, 0xe7d3fbc8u, 0x21e1cde6u, 0xc33707d6u, 0xf4d50d87u, 0x455a14edu,
    0xa9e3e905u, 0xfcefa3f8u, 0x676f02d9u, 0x8d2a4c8au, 0xfffa3942u, 0x8771f681u, 0x6d9d6122u,
    0xfde5380cu, 0xa4beea44u, 0x4bdecfa9u, 0xf6bb4b60u, 0xbebfbc70u, 0x289b7ec6u, 0xeaa127fau,
    0xd4ef3085u, 0x04881d05u, 0xd9d4d039u, 0xe6db99e5u, 0x1fa27cf8u, 0xc4ac5665u, 0xf4292244u,
    0x432aff97u, 0xab9423a7u, 0xfc93a039u, 0x655b59c3u, 0x8f0ccc92u, 0xffeff47du, 0x85845dd1u,
    0x6fa87e4fu, 0xfe2ce6e0u, 0xa3014314u, 0x4e0811a1u, 0xf7537e82u, 0xbd3af235u, 0x2ad7d2bbu,
    0xeb86d391u};
// The steps read the constants through this pointer. Seen as immediates, some
// compilers move each constant's addition after f's, onto the chain of
// dependent operations that bounds the digest's speed; read as data they
// stay where they are written, off that chain. Being volatile, the pointer
// is read (once per Transform call) instead of being folded away.
const uint32_t* const volatile kStepConstants = kT;

const uint8_t kPadding[64] = {0x80};

}  // namespace

void MD5::Init() {
  finalized_ = false;
  count_[0] = 0;
  count_[1] = 0;
  state_[0] = 0x67452301u;
  state_[1] = 0xefcdab89u;
  state_[2] = 0x98badcfeu;
  state_[3] = 0x10325476u;
  std::memset(buffer_, 0, sizeof buffer_);
  std::memset(digest_, 0, sizeof digest_);
  hex_[0] = '\0';
}

void MD5::Update(const void* input, uint32_t length) {
  if (finalized_ || input == nullptr) return;
  const uint8_t* in = static_cast<const uint8_t*>(input);
  if (length == kZeroTerminated)
    length = static_cast<uint32_t>(std::strlen(static_cast<const char*>(input)));
  if (length == 0) return;

  uint32_t index = (count_[0] >> 3) & 0x3F;
  const uint32_t bits_low = length << 3;
  count_[0] += bits_low;
  if (count_[0] < bits_low) ++count_[1];
  count_[1] += length >> 29;

  const uint32_t room = 64 - index;
  uint32_t i = 0;
  if (length >= room) {
    if (index != 0) {
      std::memcpy(&buffer_[index], in, room);
      Transform(buffer_, 1);
      i = room;
    }
    const uint32_t blocks = (length - i) / 64;
    Transform(in + i, blocks);
    i += 64 * blocks;
    index = 0;
  }
  std::memcpy(&buffer_[index], in + i, length - i);
}

void MD5::Final() {
  if (finalized_) return;
  uint8_t bits[8];
  StoreLE32(bits, count_[0]);
  StoreLE32(bits + 4, count_[1]);
  const uint32_t index = (count_[0] >> 3) & 0x3F;
  const uint32_t pad = index < 56 ? 56 - index : 120 - index;
  Update(kPadding, pad);
  Update(bits, 8);
  for (int i = 0; i < 4; ++i) StoreLE32(digest_ + 4 * i, state_[i]);
  finalized_ = true;
}

MD5& MD5::Compute(const void* input, uint32_t length) {
  Init();
  Update(input, length);
  Final();
  return *this;
}

const char* MD5::HexDigest() {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) {
    hex_[2 * i] = kDigits[digest_[i] >> 4];
    hex_[2 * i + 1] = kDigits[digest_[i] & 0x0F];
  }
  hex_[32] = '\0';
  return hex_;
}

void MD5::Transform(const uint8_t* blocks, uint32_t count) {
  uint32_t a = state_[0];
  uint32_t b = state_[1];
  uint32_t c = state_[2];
  uint32_t d = state_[3];
  const uint32_t* const t = kStepConstants;
  for (; count > 0; --count, blocks += 64) {
    const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
    // The message words are read where they are used.
#define X(i) LoadLE32(blocks + 4 * (i))
    MD5_STEP_F(a, b, c, d, X(0), t[0], 7);
    MD5_STEP_F(d, a, b, c, X(1), t[1], 12);
    MD5_STEP_F(c, d, a, b, X(2), t[2], 17);
    MD5_STEP_F(b, c, d, a, X(3), t[3], 22);
    MD5_STEP_F(a, b, c, d, X(4), t[4], 7);
    MD5_STEP_F(d, a, b, c, X(5), t[5], 12);
    MD5_STEP_F(c, d, a, b, X(6), t[6], 17);
    MD5_STEP_F(b, c, d, a, X(7), t[7], 22);
    MD5_STEP_F(a, b, c, d, X(8), t[8], 7);
    MD5_STEP_F(d, a, b, c, X(9), t[9], 12);
    MD5_STEP_F(c, d, a, b, X(10), t[10], 17);
    MD5_STEP_F(b, c, d, a, X(11), t[11], 22);
    MD5_STEP_F(a, b, c, d, X(12), t[12], 7);
    MD5_STEP_F(d, a, b, c, X(13), t[13], 12);
    MD5_STEP_F(c, d, a, b, X(14), t[14], 17);
    MD5_STEP_F(b, c, d, a, X(15), t[15], 22);

    MD5_STEP_G(a, b, c, d, X(1), t[16], 5);
    MD5_STEP_G(d, a, b, c, X(6), t[17], 9);
    MD5_STEP_G(c, d, a, b, X(11), t[18], 14);
    MD5_STEP_G(b, c, d, a, X(0), t[19], 20);
    MD5_STEP_G(a, b, c, d, X(5), t[20], 5);
    MD5_STEP_G(d, a, b, c, X(10), t[21], 9);
    MD5_STEP_G(c, d, a, b, X(15), t[22], 14);
    MD5_STEP_G(b, c, d, a, X(4), t[23], 20);
    MD5_STEP_G(a, b, c, d, X(9), t[24], 5);
    MD5_STEP_G(d, a, b, c, X(14), t[25], 9);
    MD5_STEP_G(c, d, a, b, X(3), t[26], 14);
    MD5_STEP_G(b, c, d, a, X(8), t[27], 20);
    MD5_STEP_G(a, b, c, d, X(13), t[28], 5);
    MD5_STEP_G(d, a, b, c, X(2), t[29], 9);
    MD5_STEP_G(c, d, a, b, X(7), t[30], 14);
    MD5_STEP_G(b, c, d, a, X(12), t[31], 20);

    MD5_STEP_H(a, b, c, d, X(5), t[32], 4);
    MD5_STEP_H(d, a, b, c, X(8), t[33], 11);
    MD5_STEP_H(c, d, a, b, X(11), t[34], 16);
    MD5_STEP_H(b, c, d, a, X(14), t[35], 23);
    MD5_STEP_H(a, b, c, d, X(1), t[36], 4);
    MD5_STEP_H(d, a, b, c, X(4), t[37], 11);
    MD5_STEP_H(c, d, a, b, X(7), t[38], 16);
    MD5_STEP_H(b, c, d, a, X(10), t[39], 23);
    MD5_STEP_H(a, b, c, d, X(13), t[40], 4);
    MD5_STEP_H(d, a, b, c, X(0), t[41], 11);
    MD5_STEP_H(c, d, a, b, X(3), t[42], 16);
    MD5_STEP_H(b, c, d, a, X(6), t[43], 23);
    MD5_STEP_H(a, b, c, d, X(9), t[44], 4);
    MD5_STEP_H(d, a, b, c, X(12), t[45], 11);
    MD5_STEP_H(c, d, a, b, X(15), t[46], 16);
    MD5_STEP_H(b, c, d, a, X(2), t[47], 23);

    MD5_STEP_I(a, b, c, d, X(0), t[48], 6);
    MD5_STEP_I(d, a, b, c, X(7), t[49], 10);
    MD5_STEP_I(c, d, a, b, X(14), t[50], 15);
    MD5_STEP_I(b, c, d, a, X(5), t[51], 21);
    MD5_STEP_I(a, b, c, d, X(12), t[52], 6);
    MD5_STEP_I(d, a, b, c, X(3), t[53], 10);
    MD5_STEP_I(c, d, a, b, X(10), t[54], 15);
    MD5_STEP_I(b, c, d, a, X(1), t[55], 21);
    MD5_STEP_I(a, b, c, d, X(8), t[56], 6);
    MD5_STEP_I(d, a, b, c, X(15), t[57], 10);
    MD5_STEP_I(c, d, a, b, X(6), t[58], 15);
    MD5_STEP_I(b, c, d, a, X(13), t[59], 21);
    MD5_STEP_I(a, b, c, d, X(4), t[60], 6);
    MD5_STEP_I(d, a, b, c, X(11), t[61], 10);
    MD5_STEP_I(c, d, a, b, X(2), t[62], 15);
    MD5_STEP_I(b, c, d, a, X(9), t[63], 21);
#undef X
    a += a0;
    b += b0;
    c += c0;
    d += d0;
  }
  state_[0] = a;
  state_[1] = b;
  state_[2] = c;
  state_[3] = d;
}
