/*
 * Makes short-lived P-256 certificates with OpenSSL so that local test servers can speak TLS. The
 * constructor builds a self-signed authority, keeps its key and certificate in Impl and stores a
 * PEM copy for clients to trust. issue() generates a fresh key for each leaf, names the authority
 * as issuer, signs with the authority's key and returns certificate and key as PEM text. Failures
 * caught by check() surface as std::runtime_error.
 */
#include "tests/testkit/tls.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace velk::testkit {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

EVP_PKEY* make_key() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  check(key != nullptr, "key generation");
  return key;
}

// The context gives OpenSSL both certificates: "hash" digests the key of `cert`, while
// "keyid:always" copies the subject key identifier out of `issuer`. The issuer must therefore
// already carry that extension.
void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* new_cert(EVP_PKEY* key, const std::string& cn) {
  X509* cert = X509_new();
  check(cert != nullptr, "certificate");
  // Version numbers count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit (0xFF becomes 0x7F) keeps the DER integer positive without an extra
  // leading zero byte.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()),
                             -1, -1, 0);
  return cert;
}

std::string cert_pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return out;
}

std::string key_pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return out;
}

}  // namespace

struct TestCa::Impl {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  // Both free functions accept null, so this also cleans up when the constructor throws halfway.
  ~Impl() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

TestCa::TestCa(const std::string& common_name) : impl_(std::make_unique<Impl>()) {
  impl_->key = make_key();
  impl_->cert = new_cert(impl_->key, common_name);
  X509_set_issuer_name(impl_->cert, X509_get_subject_name(impl_->cert));
  add_ext(impl_->cert, impl_->cert, NID_basic_constraints, "critical,CA:TRUE");
  add_ext(impl_->cert, impl_->cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  add_ext(impl_->cert, impl_->cert, NID_subject_key_identifier, "hash");
  // The signature covers the extensions, so signing comes after the last add_ext().
  check(X509_sign(impl_->cert, impl_->key, EVP_sha256()) > 0, "signing the authority");
  pem_ = cert_pem(impl_->cert);
}

TestCa::~TestCa() = default;

KeyCert TestCa::issue(const std::vector<std::string>& dns_names,
                      const std::vector<std::string>& ip_addresses) const {
  EVP_PKEY* key = make_key();
  std::string cn = dns_names.empty() ? std::string("127.0.0.1") : dns_names.front();
  X509* cert = new_cert(key, cn);
  X509_set_issuer_name(cert, X509_get_subject_name(impl_->cert));
  std::string san;
  for (const auto& d : dns_names) san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
  for (const auto& ip : ip_addresses) san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
  add_ext(cert, impl_->cert, NID_basic_constraints, "critical,CA:FALSE");
  add_ext(cert, impl_->cert, NID_key_usage, "critical,digitalSignature");
  add_ext(cert, impl_->cert, NID_ext_key_usage, "serverAuth");
  add_ext(cert, impl_->cert, NID_subject_key_identifier, "hash");
  add_ext(cert, impl_->cert, NID_authority_key_identifier, "keyid:always");
  if (!san.empty()) add_ext(cert, impl_->cert, NID_subject_alt_name, san);
  check(X509_sign(cert, impl_->key, EVP_sha256()) > 0, "signing the leaf");
  KeyCert out{cert_pem(cert), key_pem(key)};
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

const TestCa& TestCa::shared() {
  // Initialised on first use, once even when several threads arrive together, so one trusted PEM
  // fits every leaf it issues.
  static const TestCa ca("VELK Test CA");
  return ca;
}

}  // namespace velk::testkit
