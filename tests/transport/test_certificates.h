// Certificates made at test time with OpenSSL: a test CA and leaf
// certificates it signs (or that sign themselves), each for a chosen name
// and period, written as PEM files.
#ifndef VESK_TESTS_TRANSPORT_TEST_CERTIFICATES_H_
#define VESK_TESTS_TRANSPORT_TEST_CERTIFICATES_H_

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <string>

namespace vesk_transport_test {

struct CertFiles {
  std::string cert;
  std::string key;
};

class TestCertificates {
 public:
  // Makes the CA in dir.
  explicit TestCertificates(const std::string& dir) : dir_(dir) {
    ca_key_ = NewKey();
    ca_ = Make("vesk test CA", "", ca_key_, nullptr, nullptr, -1, 30, true);
    ok_ = ca_ != nullptr && Write(ca_, ca_key_, "ca", &ca_files_);
  }
  ~TestCertificates() {
    X509_free(ca_);
    EVP_PKEY_free(ca_key_);
  }
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  bool ok() const { return ok_; }
  // The CA's certificate: the "cafile" that trusts the leaves it signs.
  const std::string& CaFile() const { return ca_files_.cert; }

  // A leaf for subject_alt_name ("IP:127.0.0.1", "DNS:elsewhere.test"),
  // valid from days_from to days_to (relative to now), signed by the CA or
  // by itself. False when OpenSSL refuses.
  bool Leaf(const std::string& name, const std::string& subject_alt_name, long days_from,
            long days_to, bool self_signed, CertFiles* out) {
    EVP_PKEY* key = NewKey();
    X509* cert =
        self_signed ? Make(name, subject_alt_name, key, nullptr, nullptr, days_from, days_to, false)
                    : Make(name, subject_alt_name, key, ca_, ca_key_, days_from, days_to, false);
    const bool written = cert != nullptr && Write(cert, key, name, out);
    X509_free(cert);
    EVP_PKEY_free(key);
    return written;
  }

 private:
  static EVP_PKEY* NewKey() { return EVP_EC_gen("P-256"); }

  static X509* Make(const std::string& common_name, const std::string& subject_alt_name,
                    EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, long days_from, long days_to,
                    bool is_ca) {
    if (key == nullptr) return nullptr;
    static long serial = 1;
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), days_from * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(cert), days_to * 86400L);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                               0);
    X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : cert, cert, nullptr, nullptr, 0);
    const auto add = [&](int nid, const std::string& value) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
      if (ext == nullptr) return false;
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
      return true;
    };
    bool good = add(NID_basic_constraints, is_ca ? "critical,CA:TRUE" : "CA:FALSE");
    if (good && is_ca) good = add(NID_key_usage, "critical,keyCertSign,cRLSign");
    if (good && !subject_alt_name.empty()) good = add(NID_subject_alt_name, subject_alt_name);
    if (!good || X509_sign(cert, issuer_key != nullptr ? issuer_key : key, EVP_sha256()) <= 0) {
      X509_free(cert);
      return nullptr;
    }
    return cert;
  }

  bool Write(X509* cert, EVP_PKEY* key, const std::string& stem, CertFiles* out) const {
    CertFiles files{dir_ + "/" + stem + ".pem", dir_ + "/" + stem + ".key"};
    FILE* c = std::fopen(files.cert.c_str(), "w");
    FILE* k = std::fopen(files.key.c_str(), "w");
    const bool written = c != nullptr && k != nullptr && PEM_write_X509(c, cert) == 1 &&
                         PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (c != nullptr) std::fclose(c);
    if (k != nullptr) std::fclose(k);
    if (written) *out = files;
    return written;
  }

  std::string dir_;
  EVP_PKEY* ca_key_ = nullptr;
  X509* ca_ = nullptr;
  CertFiles ca_files_;
  bool ok_ = false;
};

}  // namespace vesk_transport_test

#endif  // VESK_TESTS_TRANSPORT_TEST_CERTIFICATES_H_
