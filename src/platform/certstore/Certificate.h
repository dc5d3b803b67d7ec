// A certificate as the stores hand it out: a shared, immutable view of the parsed certificate,
// its names, dates and where its private key lives; the location numbers of the stores.
// Immutable once built, shared by every copy.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"

namespace kel::certstore {

enum StoreLocation : int {
  slMemory = 0,
  slLocalMachine = 1,
  slCurrentUser = 2,
  slActiveDirectory = 3,
  slSmartCard = 4,
};

// The provider name of keys in software stores; a token key's provider is the token's label.
inline constexpr std::string_view kSoftwareProvider = "kelNFe Software Key Store";

// Of a certificate's private key: the container (the thumbprint for software keys, a
// PKCS#11 URI of RFC 7512 for token keys) and the provider that holds it.
struct PrivateKeyInfo {
  std::string ContainerName;
  std::string ProviderName;
};

struct CertificateData;  // the parsed certificate and where it lives (CertificateData.h)

// One certificate of a store: a shared, immutable view. Copies are cheap and refer to the
// same certificate; the handle stays valid after its store is closed (it is the
// "certificate context" handed to the HTTPS layer).
class Certificate {
 public:
  Certificate() = default;
  bool IsNull() const { return !FData; }

  // Most specific attribute first, ", " between them, UTF-8; a value holding , + = " or a
  // line break is enclosed in double quotes ("CN=EMPRESA:12345678000195, O=ICP-Brasil, C=BR").
  std::string SubjectName() const;
  // The common name's value ("" when the subject has none).
  std::string CommonName() const;
  std::string IssuerName() const;
  // SHA-1 of the DER, 40 upper-case hex digits.
  std::string Thumbprint() const;
  // notAfter and notBefore in local time.
  rtl::TDateTime ValidTo() const;
  rtl::TDateTime ValidFrom() const;
  // The DER in Base64, without line breaks.
  std::string Export() const;
  bool HasPrivateKey() const;
  // Raises kel::Exception "Private key not found for certificate %s" (the subject) when the
  // certificate has none.
  PrivateKeyInfo PrivateKey() const;

  // The OpenSSL X509* (not owned; lives as long as any copy of this Certificate), for the
  // platform layer only (signing engine, HTTPS client).
  void* Handle() const;

 private:
  friend class Store;
  friend struct CertificateAccess;
  explicit Certificate(std::shared_ptr<const CertificateData> aData) : FData(std::move(aData)) {}
  std::shared_ptr<const CertificateData> FData;
};

}  // namespace kel::certstore
