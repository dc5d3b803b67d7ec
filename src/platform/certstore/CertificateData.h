// What a Certificate refers to: the parsed certificate, its rendered names and where its
// private key lives. Immutable once built; shared by every copy of a Certificate.
// Internal to src/platform/certstore.
#pragma once

#include <memory>
#include <string>

#include "platform/certstore/Certificate.h"
#include "platform/certstore/OpenSslPtr.h"

namespace kel::certstore {

struct CertificateData {
  std::shared_ptr<X509> Cert;
  std::string Subject;     // rendered as SubjectName() gives it
  std::string Thumbprint;  // 40 upper-case hex digits
  std::string Base64;      // the DER in Base64 on one line, as Export gives it
  int Location = slMemory;
  bool HasKey = false;
  PrivateKeyInfo Key;      // container and provider; meaningful when HasKey
};

// Parses nothing: fills Subject and Thumbprint from the certificate.
std::shared_ptr<CertificateData> MakeCertificateData(std::shared_ptr<X509> aCert, int aLocation);

std::string ThumbprintOf(X509* aCert);

// The constructor of Certificate is private to the store; the store's pieces build them here.
struct CertificateAccess {
  static Certificate Make(std::shared_ptr<const CertificateData> aData) {
    return Certificate(std::move(aData));
  }
  static const CertificateData* Data(const Certificate& aCert) { return aCert.FData.get(); }
};

}  // namespace kel::certstore
