/*
 * Hashes, signs and verifies plain byte strings through OpenSSL. SignText and VerifyText are
 * counterparts: both pick the digest through Md, and the unbroken Base64 that one returns is what
 * the other decodes. A failure to sign raises an exception, while a signature that does not verify
 * is reported as false.
 */
#include "platform/certstore/TextSignature.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

#include "kelNFELib.hpp"
#include "platform/certstore/OpenSslPtr.h"

namespace kel::certstore {

namespace {

using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, OsslDeleter<EVP_MD_CTX_free>>;

const EVP_MD* Md(TextDigest aDigest) {
  return aDigest == TextDigest::Sha256 ? EVP_sha256() : EVP_sha1();
}

const unsigned char* Bytes(std::string_view aText) {
  return reinterpret_cast<const unsigned char*>(aText.data());
}

}  // namespace

std::string Sha1Hex(std::string_view aBytes) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(Bytes(aBytes), aBytes.size(), digest);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(2 * SHA_DIGEST_LENGTH, '0');
  for (int i = 0; i < SHA_DIGEST_LENGTH; ++i) {
    // The high half of each byte comes first: 0xA7 is written as "A7".
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return out;
}

std::string SignText(const PrivateKey& aKey, std::string_view aBytes, TextDigest aDigest) {
  auto* key = static_cast<EVP_PKEY*>(aKey.SigningHandle());
  MdCtxPtr ctx(EVP_MD_CTX_new());
  size_t size = 0;
  // With no output buffer, EVP_DigestSign only reports the largest size the signature can take;
  // the second call writes it and sets size to the true length.
  if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, Md(aDigest), nullptr, key) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &size, Bytes(aBytes), aBytes.size()) != 1)
    throw Exception(LastOpenSslError("the key does not sign"));
  std::vector<unsigned char> value(size);
  if (EVP_DigestSign(ctx.get(), value.data(), &size, Bytes(aBytes), aBytes.size()) != 1)
    throw Exception(LastOpenSslError("the key did not sign"));
  // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
  // appends: 256 bytes need 4 * 86 + 1 = 345, and the resize below drops the NUL to leave 344.
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), value.data(),
                                static_cast<int>(size));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

bool VerifyText(const Certificate& aCertificate, std::string_view aBytes,
                std::string_view aSignature, TextDigest aDigest) {
  auto* cert = static_cast<X509*>(aCertificate.Handle());
  if (!cert || aSignature.empty() || aSignature.size() % 4 != 0) return false;
  // Each group of four characters decodes to three bytes: 344 characters give 258, and two "=" at
  // the end bring the length down to 256.
  std::vector<unsigned char> value(aSignature.size() / 4 * 3 + 1);
  int n = EVP_DecodeBlock(value.data(), Bytes(aSignature), static_cast<int>(aSignature.size()));
  if (n < 0) return false;
  // EVP_DecodeBlock counts the padding's bytes as zeros of the value.
  for (std::size_t i = aSignature.size(); i > 0 && aSignature[i - 1] == '='; --i) --n;
  const PKeyPtr key(X509_get_pubkey(cert));
  MdCtxPtr ctx(EVP_MD_CTX_new());
  const bool ok = key && ctx &&
                  EVP_DigestVerifyInit(ctx.get(), nullptr, Md(aDigest), nullptr, key.get()) == 1 &&
                  EVP_DigestVerify(ctx.get(), value.data(), static_cast<size_t>(n), Bytes(aBytes),
                                   aBytes.size()) == 1;
  // A failed check leaves entries in the thread's OpenSSL error queue, which a later reader of
  // that queue would take for its own.
  ERR_clear_error();
  return ok;
}

}  // namespace kel::certstore
