#include "serving/tls_material.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace vcloud {

namespace {

constexpr long kCaDays = 3650;
constexpr long kServerDays = 825;

// Certificates and keys are the owner's only (0600), whatever the umask and
// whatever mode an earlier file had.
FILE* OpenPrivate(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  if (fchmod(fd, 0600) != 0) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, "wb");
  if (f == nullptr) close(fd);
  return f;
}
constexpr long kSecondsPerDay = 86400;

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

Key NewKey() { return Key(EVP_EC_gen("P-256"), &EVP_PKEY_free); }

bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate for key, signed by issuer_key; a self-signed one when
// issuer is null.
Cert MakeCert(EVP_PKEY* key, const char* common_name, long days, X509* issuer, EVP_PKEY* issuer_key,
              bool ca) {
  Cert cert(X509_new(), &X509_free);
  if (!cert) return cert;
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return Cert(nullptr, &X509_free);
  serial[0] &= 0x7F;  // a positive serial number
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  ASN1_INTEGER* number = bn != nullptr ? BN_to_ASN1_INTEGER(bn, nullptr) : nullptr;
  BN_free(bn);
  bool ok = number != nullptr && X509_set_version(cert.get(), 2) == 1 &&
            X509_set_serialNumber(cert.get(), number) == 1;
  ASN1_INTEGER_free(number);
  X509_NAME* name = X509_get_subject_name(cert.get());
  ok = ok &&
       X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                  reinterpret_cast<const unsigned char*>("vesk-cloud"), -1, -1,
                                  0) == 1 &&
       X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                  reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                                  0) == 1;
  X509* signer = issuer != nullptr ? issuer : cert.get();
  ok = ok && X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1 &&
       X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kSecondsPerDay) != nullptr &&
       X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * kSecondsPerDay) != nullptr &&
       X509_set_pubkey(cert.get(), key) == 1;
  if (ca) {
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
         AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
         AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
         AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
         AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
         AddExtension(cert.get(), signer, NID_subject_alt_name,
                      "IP:127.0.0.1,IP:::1,DNS:localhost") &&
         AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash") &&
         AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  }
  ok = ok && X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0;
  if (!ok) cert.reset();
  return cert;
}

bool WriteCert(const std::string& path, X509* cert) {
  FILE* f = OpenPrivate(path);
  if (f == nullptr) return false;
  const bool ok = PEM_write_X509(f, cert) == 1;
  return std::fclose(f) == 0 && ok;
}

bool WriteKey(const std::string& path, EVP_PKEY* key) {
  FILE* f = OpenPrivate(path);
  if (f == nullptr) return false;
  const bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

bool TlsMaterial::Ensure(const std::string& dir, TlsFiles* files, std::string* error) {
  const std::string tls_dir = dir + "/tls";
  files->ca_cert = tls_dir + "/ca.pem";
  files->server_cert = tls_dir + "/server.pem";
  files->server_key = tls_dir + "/server.key";
  const std::string ca_key_path = tls_dir + "/ca.key";
  if (Exists(files->ca_cert) && Exists(files->server_cert) && Exists(files->server_key)) {
    // Made by an earlier version or copied in: the owner's only all the same.
    for (const std::string& path :
         {files->ca_cert, files->server_cert, files->server_key, ca_key_path}) {
      chmod(path.c_str(), 0600);
    }
    chmod(tls_dir.c_str(), 0700);
    return true;
  }
  if ((mkdir(tls_dir.c_str(), 0700) != 0 && errno != EEXIST) || chmod(tls_dir.c_str(), 0700) != 0) {
    *error = "cannot create " + tls_dir;
    return false;
  }
  Key ca_key = NewKey();
  Key server_key = NewKey();
  if (!ca_key || !server_key) {
    *error = "cannot make a key";
    return false;
  }
  Cert ca = MakeCert(ca_key.get(), "vesk-cloud local CA", kCaDays, nullptr, nullptr, true);
  Cert server =
      ca ? MakeCert(server_key.get(), "127.0.0.1", kServerDays, ca.get(), ca_key.get(), false)
         : Cert(nullptr, &X509_free);
  if (!ca || !server) {
    *error = "cannot make the certificates";
    return false;
  }
  if (!WriteKey(ca_key_path, ca_key.get()) || !WriteCert(files->ca_cert, ca.get()) ||
      !WriteKey(files->server_key, server_key.get()) ||
      !WriteCert(files->server_cert, server.get())) {
    *error = "cannot write the certificates under " + tls_dir;
    return false;
  }
  return true;
}

}  // namespace vcloud
