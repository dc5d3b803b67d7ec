/*
 * Signs the Signature templates in an XML text, and makes self-signed certificates with OpenSSL.
 * SignedByIssuer hands the test PKI's issuer to SignedWith, which starts the runtime, puts
 * certificate and key in the memory store, takes the key back by thumbprint and runs the signature
 * engine over the loaded document. SelfSignedCertificate stands apart from the store; its PEM can
 * go to SignedWith together with the same key.
 */
#include "support/TestSigning.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

#include "platform/certstore/CertStore.h"
#include "platform/runtime/Runtime.h"
#include "platform/xml/XPath.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlSignature.h"
#include "support/TestPki.h"

namespace kel::test {

std::string SignedByIssuer(const std::string& aXml) {
  return SignedWith(aXml, Pki().Issuer.CertPem, Pki().Issuer.KeyPem);
}

std::string SignedWith(const std::string& aXml, const std::string& aCertPem,
                       const std::string& aKeyPem) {
  if (!runtime::Start()) throw std::runtime_error(runtime::StartError());
  // The key file lives in the memory store under the certificate's thumbprint (the store's
  // container name); a store emptied by a test's reset gets it again.
  certstore::Store store;
  store.Open(certstore::slMemory, "MY", certstore::omReadWrite);
  const std::string thumbprint = store.AddPem(aCertPem, aKeyPem).Thumbprint();
  const auto key = certstore::AcquireKey(1, certstore::kSoftwareProvider, thumbprint);
  if (!key) throw std::runtime_error("no key for the certificate to sign with");
  xml::XmlDocument doc;
  doc.SetPreserveWhiteSpace(true);
  if (!doc.LoadXml(aXml)) throw std::runtime_error("cannot load the text to sign: " + doc.Error());
  xml::DigitalSignature engine;
  // Matches by namespace at any depth, whatever the prefix. A text with no Signature skips the
  // loop and comes back unsigned, without an error.
  for (const xml::XmlNode& signature :
       xml::SelectNodes(doc, "//ds:Signature", "xmlns:ds='http://www.w3.org/2000/09/xmldsig#'")) {
    engine.SetSignature(signature);
    // Success is the same key handle coming back; any other result counts as failure.
    if (engine.Sign(key, xml::wkiCertificates | xml::wkiPurge) != key)
      throw std::runtime_error("cannot sign: " + engine.Error());
  }
  return doc.Xml();
}

std::string SelfSignedCertificate(const std::string& aKeyPem) {
  // The BIO reads aKeyPem's bytes in place, so the string must outlive it.
  std::unique_ptr<BIO, decltype(&BIO_free)> in(
      BIO_new_mem_buf(aKeyPem.data(), static_cast<int>(aKeyPem.size())), BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert) throw std::runtime_error("cannot make a self-signed certificate");
  // The field counts from zero: 2 means X.509 v3.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 4242);
  // Offsets are seconds from now: valid since a day ago, for 365 days ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400 * 365L);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("BR"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("EMPRESA ESTRANHA LTDA:12345678000195"),
                             -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key.get());
  // Signing comes last because the signature covers every field set above.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
    throw std::runtime_error("cannot sign the self-signed certificate");
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(out.get(), cert.get());
  char* data = nullptr;
  // data points into the BIO's own buffer without a terminator, so the string is built from the
  // length before out is freed.
  const long n = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

}  // namespace kel::test
