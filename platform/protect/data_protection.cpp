/*
 * Seals and opens byte strings with AES-256-GCM, in a blob that carries its own format, scope and
 * nonce. Sealing picks the key by scope, either a random one kept in the user's key file or one
 * derived by HKDF from the machine identity, and binds the scope and the caller's entropy as
 * authenticated data. Opening reads the scope back from the blob, obtains the same key and
 * authenticated data again, and returns the plaintext once the tag matches. A user key is created
 * while sealing but not while opening.
 */
#include "platform/protect/data_protection.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/protect/posix_file.hpp"

namespace velk::protect {
namespace {

using Key = std::array<std::uint8_t, 32>;

// Blob: magic "VPRT", format 1, scope byte, 12-byte nonce, ciphertext, 16-byte tag.
constexpr std::uint8_t kMagic[4] = {'V', 'P', 'R', 'T'};
constexpr std::uint8_t kFormat = 1;
// 18 bytes, so the ciphertext starts at offset 18 and, with the tag, a blob is 34 bytes longer
// than its data.
constexpr std::size_t kHeader = 4 + 1 + 1 + 12;
constexpr std::size_t kTag = 16;
constexpr std::uint8_t kUserScope = 1;
constexpr std::uint8_t kMachineScope = 2;
// This label goes into the authenticated data, and the salt and info below go into the machine
// key. Changing one of them makes existing blobs impossible to open.
constexpr const char kAadLabel[] = "velk data protection v1";
constexpr const char kMachineSalt[] = "velk machine scope";
constexpr const char kMachineInfo[] = "velk data protection machine key v1";

// Wipes a key when it goes out of scope.
struct KeyGuard {
  Key key{};
  ~KeyGuard() { OPENSSL_cleanse(key.data(), key.size()); }
};

// Runs HKDF with its default mode, extract then expand, and fills exactly `out_len` bytes. Returns
// false when OpenSSL lacks the algorithm or the derivation fails.
bool hkdf_sha256(ByteView salt, ByteView ikm, std::string_view info, std::uint8_t* out, std::size_t out_len) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (kdf == nullptr) return false;
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  // The context holds its own reference to the algorithm, so ours can be dropped before the null
  // check and no return path leaks it.
  EVP_KDF_free(kdf);
  if (ctx == nullptr) return false;
  // An empty identity is a legitimate input key; OpenSSL takes a zero-length key but wants a
  // non-null pointer for it.
  static const std::uint8_t empty = 0;
  OSSL_PARAM params[5];
  int n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string("digest", const_cast<char*>("SHA256"), 0);
  params[n++] = OSSL_PARAM_construct_octet_string("key", const_cast<std::uint8_t*>(ikm.empty() ? &empty : ikm.data()), ikm.size());
  params[n++] = OSSL_PARAM_construct_octet_string("salt", const_cast<std::uint8_t*>(salt.data()), salt.size());
  params[n++] = OSSL_PARAM_construct_octet_string("info", const_cast<char*>(info.data()), info.size());
  params[n] = OSSL_PARAM_construct_end();
  bool ok = EVP_KDF_derive(ctx, out, out_len, params) == 1;
  EVP_KDF_CTX_free(ctx);
  return ok;
}

// Sealing and opening must build identical bytes here. The parts of fixed length come first and
// the entropy last, so its length needs no field of its own: 23 label bytes, 1 scope byte and, for
// user scope, 4 id bytes.
Bytes aad_for(std::uint8_t scope, ByteView entropy) {
  Bytes aad(kAadLabel, kAadLabel + sizeof kAadLabel - 1);
  aad.push_back(scope);
  if (scope == kUserScope) {
    // Written big-endian, so user 1000 adds 00 00 03 E8. A blob opened under another effective
    // user id fails the tag check even with the same key file.
    const std::uint32_t uid = static_cast<std::uint32_t>(::geteuid());
    for (int shift = 24; shift >= 0; shift -= 8) aad.push_back(static_cast<std::uint8_t>(uid >> shift));
  }
  aad.insert(aad.end(), entropy.begin(), entropy.end());
  return aad;
}

// One routine for both directions: `tag` is written when encrypting and read when decrypting.
// `out` needs room for `in.size()` bytes, as GCM does not pad. The nonce length is set before the
// key and nonce are loaded, because OpenSSL has to know how many nonce bytes to take.
bool gcm(bool encrypt, const Key& key, ByteView nonce, ByteView aad, ByteView in, std::uint8_t* out, std::uint8_t* tag) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) return false;
  int len = 0;
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data(), -1) != 1 ||
      EVP_CipherUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1 ||
      EVP_CipherUpdate(ctx.get(), out, &len, in.data(), static_cast<int>(in.size())) != 1)
    return false;
  // The expected tag must be in place before the final call, which is where OpenSSL compares it.
  if (!encrypt && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag) != 1) return false;
  // When decrypting, `out` already holds unverified plaintext at this point, so a caller must
  // discard it on false.
  if (EVP_CipherFinal_ex(ctx.get(), out + len, &len) != 1) return false;
  if (encrypt && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, tag) != 1) return false;
  return true;
}

// The key is derived anew on each call and not stored; the same identity bytes give the same key.
bool machine_key(const fs::path& machine_id_path, Key& key) {
  Bytes identity = read_machine_identity(machine_id_path);
  return hkdf_sha256(as_bytes(kMachineSalt), identity, kMachineInfo, key.data(), key.size());
}

// Creates the private key directory (and missing parents, 0700) and checks it.
bool ensure_key_dir(const fs::path& dir) { return posix::ensure_private_directory(dir).ok(); }

// Accepts a file of exactly 32 bytes; a shorter or longer one is refused and left as it is.
bool read_user_key(const fs::path& path, Key& key) {
  auto fd = posix::open_private(path, posix::Expect::File);
  if (!fd) return false;
  auto bytes = posix::read_all(fd->get());
  if (!bytes) return false;
  bool ok = bytes->size() == key.size();
  if (ok) std::memcpy(key.data(), bytes->data(), key.size());
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return ok;
}

// The user key, created when `create` is set and the file is missing. Creation writes a
// uniquely named file and links it into place, so two processes that race both end up with
// the one key that won.
bool user_key(const fs::path& dir, bool create, Key& key) {
  if (dir.empty()) return false;
  const fs::path path = dir / kUserKeyFileName;
  if (!create) return read_user_key(path, key);
  if (!ensure_key_dir(dir)) return false;
  // lstat looks at the entry itself, so a symbolic link here, even a dangling one, counts as
  // present and is then refused by the open in `read_user_key`.
  if (posix::lstat_path(path)) return read_user_key(path, key);

  KeyGuard fresh;
  std::array<std::uint8_t, 8> tag{};
  if (RAND_bytes(fresh.key.data(), fresh.key.size()) != 1 || RAND_bytes(tag.data(), tag.size()) != 1) return false;
  const fs::path tmp = dir / (std::string(kUserKeyFileName) + "." + to_hex(tag) + ".tmp");
  {
    auto fd = posix::create_exclusive(tmp);
    if (!fd) return false;
    // The content is synced before the file gets its final name, so that name does not lead to a
    // half-written key after a crash.
    if (!posix::write_all(fd->get(), fresh.key) || ::fsync(fd->get()) != 0) {
      ::unlink(tmp.c_str());
      return false;
    }
  }
  // Unlike rename, link fails when the target exists, so a key that another process has just put
  // there is not replaced.
  const bool linked = ::link(tmp.c_str(), path.c_str()) == 0;
  // Saved first because the unlink may overwrite errno.
  const int link_error = errno;
  ::unlink(tmp.c_str());
  if (!linked && link_error != EEXIST) return false;
  (void)posix::fsync_parent(path);
  // Reads the file back instead of returning `fresh`, since after EEXIST the valid key is the
  // other process's.
  return read_user_key(path, key);
}

}  // namespace

// Relative values are passed over at each step. An empty result makes `user_key` fail, which
// callers see as Unavailable.
fs::path default_user_key_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / kUserKeyDirName;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return fs::path(home) / ".config" / kUserKeyDirName;
  if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/')
    return fs::path(pw->pw_dir) / ".config" / kUserKeyDirName;
  return {};
}

Bytes read_machine_identity(const fs::path& machine_id_path) {
  Bytes out;
  if (machine_id_path.empty() || posix::has_embedded_nul(machine_id_path)) return out;
  // A plain open, because `open_private` refuses files owned by another user and the machine
  // identity file normally belongs to root.
  posix::UniqueFd fd(::open(machine_id_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return out;
  auto bytes = posix::read_all(fd.get());
  if (!bytes) return out;
  for (std::uint8_t b : *bytes)
    if (b != 0x09 && b != 0x0A && b != 0x0C && b != 0x0D && b != 0x20) out.push_back(b);
  return out;
}

const DataProtection& DataProtection::system() {
  // Built once, on the first call, so later changes to the environment do not move the key
  // directory.
  static const DataProtection instance(ProtectionOptions{default_user_key_dir(), "/etc/machine-id"});
  return instance;
}

Result<Bytes, ProtectError> DataProtection::protect(ByteView data, ByteView entropy, Scope scope) const {
  // Empty data is refused here because `unprotect` accepts no blob without ciphertext.
  if (data.empty() || data.size() > kMaxProtectedSize) return Err{ProtectError::Malformed};
  const std::uint8_t scope_byte = scope == Scope::User ? kUserScope : kMachineScope;
  KeyGuard key;
  const bool have_key = scope == Scope::User ? user_key(options_.key_dir, true, key.key)
                                             : machine_key(options_.machine_id_path, key.key);
  if (!have_key) return Err{ProtectError::Unavailable};

  // For 5 bytes of data the blob has 39: header 0 to 17, ciphertext 18 to 22, tag 23 to 38.
  Bytes blob(kHeader + data.size() + kTag);
  std::memcpy(blob.data(), kMagic, 4);
  blob[4] = kFormat;
  blob[5] = scope_byte;
  // GCM must not see the same nonce twice under one key, so each blob draws a new random one.
  if (RAND_bytes(blob.data() + 6, 12) != 1) return Err{ProtectError::Unavailable};
  const Bytes aad = aad_for(scope_byte, entropy);
  if (!gcm(true, key.key, ByteView(blob.data() + 6, 12), aad, data, blob.data() + kHeader,
           blob.data() + kHeader + data.size()))
    return Err{ProtectError::Unavailable};
  // The limit also covers the 34 added bytes, so the longest data that can be sealed is
  // `kMaxProtectedSize` minus 34.
  if (blob.size() > kMaxProtectedSize) return Err{ProtectError::Malformed};
  return blob;
}

Result<Bytes, ProtectError> DataProtection::unprotect(ByteView blob, ByteView entropy) const {
  if (blob.empty() || blob.size() > kMaxProtectedSize) return Err{ProtectError::Malformed};
  // A blob that is not ours to open is the same failure as a foreign user's or machine's.
  if (blob.size() <= kHeader + kTag || std::memcmp(blob.data(), kMagic, 4) != 0 || blob[4] != kFormat ||
      (blob[5] != kUserScope && blob[5] != kMachineScope))
    return Err{ProtectError::Unavailable};
  // The scope byte is only a claim until the tag check, which covers it through the authenticated
  // data.
  const std::uint8_t scope_byte = blob[5];
  KeyGuard key;
  const bool have_key = scope_byte == kUserScope ? user_key(options_.key_dir, false, key.key)
                                                 : machine_key(options_.machine_id_path, key.key);
  if (!have_key) return Err{ProtectError::Unavailable};

  // Cannot wrap around, as blobs of 34 bytes or fewer were turned away above.
  const std::size_t ct_len = blob.size() - kHeader - kTag;
  Bytes plain(ct_len);
  std::uint8_t tag[kTag];
  std::memcpy(tag, blob.data() + kHeader + ct_len, kTag);
  const Bytes aad = aad_for(scope_byte, entropy);
  if (!gcm(false, key.key, blob.subspan(6, 12), aad, blob.subspan(kHeader, ct_len), plain.data(), tag)) {
    // Decryption wrote its output before the tag was checked, so these bytes are wiped rather than
    // released.
    OPENSSL_cleanse(plain.data(), plain.size());
    return Err{ProtectError::Unavailable};
  }
  return plain;
}

}  // namespace velk::protect
