// The library's 64-bit block file cipher (a DES variant with its own bit
// order; not interchangeable with standard DES) and its convenience form.
// All state is local to a call: any number of threads may use it at once.
#ifndef VESK_CODEC_DES_CIPHER_H_
#define VESK_CODEC_DES_CIPHER_H_

#include <cstdint>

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

// Copies `length` input bytes into a new zero-padded buffer of the next
// multiple of 8, transforms it in place, sets length to the padded size and
// hands the buffer out (always, also on false). Release it with FreeBuffer.
bool DesProcess(const unsigned char* input, const unsigned char* key, int32_t key_length,
                int decrypt, int32_t* length, unsigned char** out);

// Releases a buffer from DesProcess and sets the pointer to null.
void FreeBuffer(unsigned char** buffer);

#endif  // VESK_CODEC_DES_CIPHER_H_
