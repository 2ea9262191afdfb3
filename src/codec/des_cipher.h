// The library's 64-bit block file cipher (a DES variant with its own bit
// order; not interchangeable with standard DES) and its convenience form.
// All state is local to a call: any number of threads may use it at once.
#ifndef VESK_CODEC_DES_CIPHER_H_
#define VESK_CODEC_DES_CIPHER_H_

#include <cstdint>
#include <string>

// The key every state-file reader and writer passes, with its length. One
// library-wide setting.
struct StateFileKeySetting {
  const char* key;
  int32_t length;
};
const StateFileKeySetting& StateFileKey();

// Processes `length` rounded up to a multiple of 8 bytes from input to
// output (which may be the same buffer). decrypt 0 enciphers. False, doing
// nothing, on a null pointer or a zero length.
bool DesTransform(unsigned char* output, const unsigned char* input, int32_t length,
                  const unsigned char* key, int32_t key_length, int decrypt);

// The transformed copy of `input` zero-padded to the next multiple of 8
// bytes (decrypt 0 enciphers): the padded size, never more. Empty, doing
// nothing, for an empty input, a null key, or an input within 7 bytes of
// the 32-bit limit (its padded size would not fit the cipher's count).
std::string DesProcess(const std::string& input, const unsigned char* key, int32_t key_length,
                       int decrypt);

#endif  // VESK_CODEC_DES_CIPHER_H_
