// The data behind a certificate, which every store builds the same way, and the certificate's
// reading of it.
#include "platform/certstore/CertificateData.h"

#include <openssl/evp.h>

#include <ctime>

#include "kelNFELib.hpp"
#include "platform/certstore/SubjectName.h"
#include "platform/rtl/Format.h"

namespace kel::certstore {

std::string ThumbprintOf(X509* aCert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  X509_digest(aCert, EVP_sha1(), md, &n);
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

namespace {

// The certificate's DER in Base64 on one line; "" when it cannot be encoded.
std::string Base64Of(X509* aCert) {
  unsigned char* der = nullptr;
  int n = i2d_X509(aCert, &der);
  if (n <= 0) {
    ERR_clear_error();
    return std::string();
  }
  std::string out(static_cast<size_t>(4 * ((n + 2) / 3)) + 1, '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), der, n);
  OPENSSL_free(der);
  out.resize(static_cast<size_t>(len));
  return out;
}

}  // namespace

std::shared_ptr<CertificateData> MakeCertificateData(std::shared_ptr<X509> aCert, int aLocation) {
  auto data = std::make_shared<CertificateData>();
  data->Subject = RenderName(X509_get_subject_name(aCert.get()));
  data->Thumbprint = ThumbprintOf(aCert.get());
  // Made once with the parse: each signature's key information carries it (a certificate
  // that cannot be encoded leaves it empty, and Export says so).
  data->Base64 = Base64Of(aCert.get());
  data->Location = aLocation;
  data->Cert = std::move(aCert);
  return data;
}

namespace {

const CertificateData& Data(const std::shared_ptr<const CertificateData>& aData) {
  if (!aData) throw Exception("Certificado vazio");
  return *aData;
}

rtl::TDateTime ToLocal(const ASN1_TIME* aTime) {
  tm utc{};
  if (!aTime || ASN1_TIME_to_tm(aTime, &utc) != 1) return 0;
  time_t t = timegm(&utc);
  tm local{};
  localtime_r(&t, &local);
  rtl::TDateTime date = 0;
  if (!rtl::TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date)) return 0;
  return date + rtl::EncodeTime(local.tm_hour, local.tm_min, local.tm_sec, 0);
}

}  // namespace

std::string Certificate::SubjectName() const { return Data(FData).Subject; }

std::string Certificate::CommonName() const {
  return CommonNameOf(X509_get_subject_name(Data(FData).Cert.get()));
}

std::string Certificate::IssuerName() const {
  return RenderName(X509_get_issuer_name(Data(FData).Cert.get()));
}

std::string Certificate::Thumbprint() const { return Data(FData).Thumbprint; }

rtl::TDateTime Certificate::ValidTo() const {
  return ToLocal(X509_get0_notAfter(Data(FData).Cert.get()));
}

rtl::TDateTime Certificate::ValidFrom() const {
  return ToLocal(X509_get0_notBefore(Data(FData).Cert.get()));
}

std::string Certificate::Export() const {
  const CertificateData& d = Data(FData);
  if (!d.Base64.empty()) return d.Base64;
  std::string out = Base64Of(d.Cert.get());
  if (out.empty()) throw Exception("Não foi possível exportar o certificado.");
  return out;
}

bool Certificate::HasPrivateKey() const { return Data(FData).HasKey; }

PrivateKeyInfo Certificate::PrivateKey() const {
  const CertificateData& d = Data(FData);
  if (!d.HasKey) throw Exception(Format("Private key not found for certificate %s", {d.Subject}));
  return d.Key;
}

void* Certificate::Handle() const { return FData ? FData->Cert.get() : nullptr; }

}  // namespace kel::certstore
