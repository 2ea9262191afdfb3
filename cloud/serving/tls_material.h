// The private certificate authority and the server certificate of the HTTPS
// mode, made with OpenSSL on first use and kept in the data directory:
// "tls/ca.pem" (the cafile a client trusts), "tls/server.pem" and
// "tls/server.key" (for 127.0.0.1, ::1 and localhost).
#ifndef VESK_CLOUD_SERVING_TLS_MATERIAL_H_
#define VESK_CLOUD_SERVING_TLS_MATERIAL_H_

#include <string>

namespace vcloud {

struct TlsFiles {
  std::string ca_cert;
  std::string server_cert;
  std::string server_key;
};

class TlsMaterial {
 public:
  // Reuses the files of dir when all are there, else makes new ones
  // (creating dir/tls). False with the reason when that fails.
  static bool Ensure(const std::string& dir, TlsFiles* files, std::string* error);
};

}  // namespace vcloud

#endif  // VESK_CLOUD_SERVING_TLS_MATERIAL_H_
