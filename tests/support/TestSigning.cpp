#include "support/TestSigning.h"

#include <stdexcept>

#include "platform/certstore/CertStore.h"
#include "platform/runtime/Runtime.h"
#include "platform/xml/XPath.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlSignature.h"
#include "support/TestPki.h"

namespace kel::test {

std::string SignedByIssuer(const std::string& aXml) {
  if (!runtime::Start()) throw std::runtime_error(runtime::StartError());
  // The key file lives in the memory store under the certificate's thumbprint (the store's
  // container name); a store emptied by a test's reset gets it again.
  certstore::Store store;
  store.Open(certstore::slMemory, "MY", certstore::omReadWrite);
  const std::string thumbprint = store.AddPem(Pki().Issuer.CertPem, Pki().Issuer.KeyPem).Thumbprint();
  const auto key = certstore::AcquireKey(1, certstore::kSoftwareProvider, thumbprint);
  if (!key) throw std::runtime_error("no key for the test issuer");
  xml::XmlDocument doc;
  doc.SetPreserveWhiteSpace(true);
  if (!doc.LoadXml(aXml)) throw std::runtime_error("cannot load the text to sign: " + doc.Error());
  xml::DigitalSignature engine;
  for (const xml::XmlNode& signature :
       xml::SelectNodes(doc, "//ds:Signature", "xmlns:ds='http://www.w3.org/2000/09/xmldsig#'")) {
    engine.SetSignature(signature);
    if (engine.Sign(key, xml::wkiCertificates | xml::wkiPurge) != key)
      throw std::runtime_error("cannot sign: " + engine.Error());
  }
  return doc.Xml();
}

}  // namespace kel::test
