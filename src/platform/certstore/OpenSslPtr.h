// Owning handles for the OpenSSL objects of the certificate store, and the text of the
// last OpenSSL error. Internal to src/platform/certstore.
#pragma once

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace kel::certstore {

template <auto F>
struct OsslDeleter {
  template <class T>
  void operator()(T* p) const { F(p); }
};
using X509Ptr = std::unique_ptr<X509, OsslDeleter<X509_free>>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, OsslDeleter<EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, OsslDeleter<BIO_free>>;

// Shared ownership of an X509 or EVP_PKEY that is already owned once (the reference is taken
// over, not added).
inline std::shared_ptr<X509> ShareX509(X509* aCert) {
  return std::shared_ptr<X509>(aCert, OsslDeleter<X509_free>());
}
inline std::shared_ptr<EVP_PKEY> ShareKey(EVP_PKEY* aKey) {
  return std::shared_ptr<EVP_PKEY>(aKey, OsslDeleter<EVP_PKEY_free>());
}

// The reason of the last OpenSSL error (and the queue emptied), or aFallback.
inline std::string LastOpenSslError(const std::string& aFallback) {
  unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return aFallback;
  const char* reason = ERR_reason_error_string(code);
  return reason ? reason : aFallback;
}

}  // namespace kel::certstore
