// The device-id library of the fuzz targets: both entry points, with zuDid's
// answer supplied by the program that loaded it (vesk_fuzz_zudid_answer in
// fuzz_support.cc), so that a fuzzer decides the type, the reported length
// and the id bytes.
#include <cstdint>

extern "C" int32_t vesk_fuzz_zudid_answer(const char* challenge, unsigned char* buffer,
                                          int32_t* length);

#define FUZZ_ZUDID_API extern "C" __attribute__((visibility("default")))

FUZZ_ZUDID_API int32_t zuDid(const char* challenge, unsigned char* buffer, int32_t* length) {
  return vesk_fuzz_zudid_answer(challenge, buffer, length);
}

FUZZ_ZUDID_API int32_t zuProducedTime() { return 20260101; }
