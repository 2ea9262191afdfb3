// MD5 digests as hexadecimal text (OpenSSL's EVP interface).
#ifndef VESK_CLOUD_HANDLERS_DIGEST_H_
#define VESK_CLOUD_HANDLERS_DIGEST_H_

#include <string>

namespace vcloud {

class Digest {
 public:
  // 32 hexadecimal characters, lower case unless upper is set.
  static std::string Md5Hex(const std::string& bytes, bool upper = false);
};

}  // namespace vcloud

#endif  // VESK_CLOUD_HANDLERS_DIGEST_H_
