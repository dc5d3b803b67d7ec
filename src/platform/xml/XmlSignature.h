// The signing engine of the XML-DSig signer over xmlsec with OpenSSL, in the terms of the
// original platform's digital-signature object: it is given a Signature element (a template
// inside a loaded document), a certificate store and a key from a provider and container,
// and fills in the digest values, the signature value and the key information; it verifies a
// signature with the key that the signature carries. Every "Id" attribute of the document
// is registered as an XML ID before signing or verifying, so "#NFe..." references resolve.
// References resolve only to nodes of the same document (no external URIs). One engine per
// thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/certstore/CertStore.h"
#include "platform/xml/XmlDocument.h"

namespace kel::xml {

// Write-key-info flags of Sign (those of the platform's object).
enum WriteKeyInfo : int {
  wkiNoKeyInfo = 0,
  wkiKeyValue = 1,     // the RSA public key
  wkiCertificates = 2, // X509Data with the signer's certificate
  wkiPurge = 4,        // what the KeyInfo element held before is removed first
};

class DigitalSignature {
 public:
  // Starts the runtime (kel::Exception when it cannot start) and, once per start-up, sets
  // xmlsec up for the engine: its error reports go only to the engine's error text of the
  // calling thread, never to the host's terminal; Base64 values are written on one line.
  DigitalSignature();
  ~DigitalSignature();
  DigitalSignature(const DigitalSignature&) = delete;
  DigitalSignature& operator=(const DigitalSignature&) = delete;

  // The Signature element to sign or verify: an element named Signature in the XML-DSig
  // namespace of a document that outlives its use here; a null node or another element
  // clears it (Signature() is then null).
  void SetSignature(const XmlNode& aSignature);
  XmlNode Signature() const;

  // The store in which the certificate of the signing key is looked up for the key
  // information (not owned; may be null, then the key's own certificate is used).
  void SetStore(const certstore::Store* aStore);

  // The key of a container in a provider (certstore::AcquireKey). Null when no provider of
  // that name knows the container; kel::Exception with the reason for other failures.
  std::shared_ptr<const certstore::PrivateKey> CreateKeyFromCSP(int aProviderType,
                                                                std::string_view aProviderName,
                                                                std::string_view aContainer);

  // Signs the signature element with the key: each Reference's digest (its transforms and
  // digest method as the template names them), then SignedInfo's canonical form and the
  // SignatureValue; then the key information by the flags. Returns the key used; null when
  // nothing could be signed. kel::Exception with xmlsec's reason on failure (a reference
  // naming no element, an algorithm the template names but the engine lacks, no signature
  // set). On failure the document is left as it was.
  std::shared_ptr<const certstore::PrivateKey> Sign(
      const std::shared_ptr<const certstore::PrivateKey>& aKey, int aWriteKeyInfo);

  // Signs the only signature template of a document given as text without loading a tree,
  // when the text is in the plain form (PlainText.h) and the template in the usual form with
  // one reference to an element beside it, for the flags wkiCertificates | wkiPurge: the
  // signed document as Sign and the tree's writer give it (the same bytes). nullopt, with
  // aKey not called, for any other text: the caller loads the tree and calls Sign.
  // kel::Exception as Sign's.
  std::optional<std::string> SignText(
      std::string_view aXml, const std::function<std::shared_ptr<const certstore::PrivateKey>()>& aKey,
      int aWriteKeyInfo);

  // Verifies the signature element with the key of its KeyInfo (an X509Certificate or a
  // KeyValue); the certificate is not checked against any trust store. True when the
  // digests and the signature value agree; false with the reason in Error() otherwise
  // (malformed signature, missing key information, a reference that does not resolve).
  bool Verify();
  const std::string& Error() const { return FError; }

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
  std::string FError;
};

}  // namespace kel::xml
