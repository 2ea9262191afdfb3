// MD5: the RFC 1321 message digest, computed in one call. One object per
// digest; not shared between threads.
#ifndef VESK_CODEC_MD5_H_
#define VESK_CODEC_MD5_H_

#include <cstdint>

class MD5 {
 public:
  // Length value meaning "the input is zero-terminated; measure it".
  static constexpr uint32_t kZeroTerminated = 0xFFFFFFFFu;

  MD5() { Init(); }

  void Init();
  void Update(const void* input, uint32_t length);
  void Final();
  // Init, Update, Final; returns *this so that a digest accessor can follow.
  MD5& Compute(const void* input, uint32_t length);

  const uint8_t* GetDigest() const { return digest_; }
  // The digest as 32 upper-case hexadecimal characters, valid as long as the
  // object is.
  const char* HexDigest();

 private:
  // Runs the compression function over `count` consecutive 64-byte blocks.
  void Transform(const uint8_t* blocks, uint32_t count);

  uint32_t state_[4];
  uint32_t count_[2];  // bits processed, low word first
  uint8_t buffer_[64];
  uint8_t digest_[16];
  char hex_[33];
  bool finalized_;
};

#endif  // VESK_CODEC_MD5_H_
