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
  for (; count > 0; --count, blocks += 64) {
    const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
    // The message words are read where they are used.
#define X(i) LoadLE32(blocks + 4 * (i))
    MD5_STEP_F(a, b, c, d, X(0), 0xd76aa478u, 7);
    MD5_STEP_F(d, a, b, c, X(1), 0xe8c7b756u, 12);
    MD5_STEP_F(c, d, a, b, X(2), 0x242070dbu, 17);
    MD5_STEP_F(b, c, d, a, X(3), 0xc1bdceeeu, 22);
    MD5_STEP_F(a, b, c, d, X(4), 0xf57c0fafu, 7);
    MD5_STEP_F(d, a, b, c, X(5), 0x4787c62au, 12);
    MD5_STEP_F(c, d, a, b, X(6), 0xa8304613u, 17);
    MD5_STEP_F(b, c, d, a, X(7), 0xfd469501u, 22);
    MD5_STEP_F(a, b, c, d, X(8), 0x698098d8u, 7);
    MD5_STEP_F(d, a, b, c, X(9), 0x8b44f7afu, 12);
    MD5_STEP_F(c, d, a, b, X(10), 0xffff5bb1u, 17);
    MD5_STEP_F(b, c, d, a, X(11), 0x895cd7beu, 22);
    MD5_STEP_F(a, b, c, d, X(12), 0x6b901122u, 7);
    MD5_STEP_F(d, a, b, c, X(13), 0xfd987193u, 12);
    MD5_STEP_F(c, d, a, b, X(14), 0xa679438eu, 17);
    MD5_STEP_F(b, c, d, a, X(15), 0x49b40821u, 22);

    MD5_STEP_G(a, b, c, d, X(1), 0xf61e2562u, 5);
    MD5_STEP_G(d, a, b, c, X(6), 0xc040b340u, 9);
    MD5_STEP_G(c, d, a, b, X(11), 0x265e5a51u, 14);
    MD5_STEP_G(b, c, d, a, X(0), 0xe9b6c7aau, 20);
    MD5_STEP_G(a, b, c, d, X(5), 0xd62f105du, 5);
    MD5_STEP_G(d, a, b, c, X(10), 0x02441453u, 9);
    MD5_STEP_G(c, d, a, b, X(15), 0xd8a1e681u, 14);
    MD5_STEP_G(b, c, d, a, X(4), 0xe7d3fbc8u, 20);
    MD5_STEP_G(a, b, c, d, X(9), 0x21e1cde6u, 5);
    MD5_STEP_G(d, a, b, c, X(14), 0xc33707d6u, 9);
    MD5_STEP_G(c, d, a, b, X(3), 0xf4d50d87u, 14);
    MD5_STEP_G(b, c, d, a, X(8), 0x455a14edu, 20);
    MD5_STEP_G(a, b, c, d, X(13), 0xa9e3e905u, 5);
    MD5_STEP_G(d, a, b, c, X(2), 0xfcefa3f8u, 9);
    MD5_STEP_G(c, d, a, b, X(7), 0x676f02d9u, 14);
    MD5_STEP_G(b, c, d, a, X(12), 0x8d2a4c8au, 20);

    MD5_STEP_H(a, b, c, d, X(5), 0xfffa3942u, 4);
    MD5_STEP_H(d, a, b, c, X(8), 0x8771f681u, 11);
    MD5_STEP_H(c, d, a, b, X(11), 0x6d9d6122u, 16);
    MD5_STEP_H(b, c, d, a, X(14), 0xfde5380cu, 23);
    MD5_STEP_H(a, b, c, d, X(1), 0xa4beea44u, 4);
    MD5_STEP_H(d, a, b, c, X(4), 0x4bdecfa9u, 11);
    MD5_STEP_H(c, d, a, b, X(7), 0xf6bb4b60u, 16);
    MD5_STEP_H(b, c, d, a, X(10), 0xbebfbc70u, 23);
    MD5_STEP_H(a, b, c, d, X(13), 0x289b7ec6u, 4);
    MD5_STEP_H(d, a, b, c, X(0), 0xeaa127fau, 11);
    MD5_STEP_H(c, d, a, b, X(3), 0xd4ef3085u, 16);
    MD5_STEP_H(b, c, d, a, X(6), 0x04881d05u, 23);
    MD5_STEP_H(a, b, c, d, X(9), 0xd9d4d039u, 4);
    MD5_STEP_H(d, a, b, c, X(12), 0xe6db99e5u, 11);
    MD5_STEP_H(c, d, a, b, X(15), 0x1fa27cf8u, 16);
    MD5_STEP_H(b, c, d, a, X(2), 0xc4ac5665u, 23);

    MD5_STEP_I(a, b, c, d, X(0), 0xf4292244u, 6);
    MD5_STEP_I(d, a, b, c, X(7), 0x432aff97u, 10);
    MD5_STEP_I(c, d, a, b, X(14), 0xab9423a7u, 15);
    MD5_STEP_I(b, c, d, a, X(5), 0xfc93a039u, 21);
    MD5_STEP_I(a, b, c, d, X(12), 0x655b59c3u, 6);
    MD5_STEP_I(d, a, b, c, X(3), 0x8f0ccc92u, 10);
    MD5_STEP_I(c, d, a, b, X(10), 0xffeff47du, 15);
    MD5_STEP_I(b, c, d, a, X(1), 0x85845dd1u, 21);
    MD5_STEP_I(a, b, c, d, X(8), 0x6fa87e4fu, 6);
    MD5_STEP_I(d, a, b, c, X(15), 0xfe2ce6e0u, 10);
    MD5_STEP_I(c, d, a, b, X(6), 0xa3014314u, 15);
    MD5_STEP_I(b, c, d, a, X(13), 0x4e0811a1u, 21);
    MD5_STEP_I(a, b, c, d, X(4), 0xf7537e82u, 6);
    MD5_STEP_I(d, a, b, c, X(11), 0xbd3af235u, 10);
    MD5_STEP_I(c, d, a, b, X(2), 0x2ad7d2bbu, 15);
    MD5_STEP_I(b, c, d, a, X(9), 0xeb86d391u, 21);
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
