// A signature in the usual form (the tax authority's), which the signing engine canonicalises,
// digests and signs or verifies itself (C14N 1.0 of a plain tree written by PlainCanonical.h,
// any other with libxml2's C14N; OpenSSL for digests and keys): xmlsec's
// canonicalisation of a subset runs a node-set lookup for every node of the document, twice,
// and costs more than the RSA operation it feeds. The usual SignedInfo: C14N 1.0 or
// exclusive C14N (with or without comments, no prefix list), an RSA signature method, one or
// more references, no Object. The usual Reference: "" or "#id" of a registered ID, the
// enveloped-signature transform and one C14N transform at most, in that order, a SHA digest.
// Any other form goes to xmlsec: another Reference alone, another SignedInfo whole. Internal
// to the XML layer; not thread-safe per document.
#pragma once

#include <libxml/tree.h>
#include <openssl/evp.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kel::xml {

// Base64 without line breaks; and back, skipping the blanks and line breaks a value may be
// written with (nullopt when the text is no Base64).
std::string Base64Encode(const unsigned char* aBytes, size_t aSize);
std::optional<std::vector<unsigned char>> Base64Decode(const std::string& aText);

// The key's signature of aData with the digest, in Base64; kel::Exception with OpenSSL's
// reason when the key does not sign. And a digest of aData, in Base64.
std::string SignBase64(EVP_PKEY* aKey, const EVP_MD* aDigest, std::string_view aData);
// The same by a context set up to sign aDigest's digests (certstore's SigningContext): the
// digest is made here and the context only signs it, the same bytes.
std::string SignBase64(EVP_PKEY_CTX* aContext, const EVP_MD* aDigest, std::string_view aData);
std::string DigestBase64(const EVP_MD* aDigest, std::string_view aData);
// A digest taken piece by piece, in Base64 at the end; kel::Exception when OpenSSL fails.
class PieceDigest {
 public:
  explicit PieceDigest(const EVP_MD* aDigest);
  ~PieceDigest();
  PieceDigest(const PieceDigest&) = delete;
  PieceDigest& operator=(const PieceDigest&) = delete;
  void Update(std::string_view aPiece);
  std::string Base64();

 private:
  EVP_MD_CTX* FCtx;
};

// The digest of an RSA SignatureMethod's algorithm, and of a DigestMethod's; null for one the
// usual form does not take.
const EVP_MD* SignatureDigest(std::string_view aAlgorithm);
const EVP_MD* ReferenceDigest(std::string_view aAlgorithm);

struct UsualReference {
  xmlNodePtr DigestValue = nullptr;
  xmlNodePtr Apex = nullptr;  // the element named, or the document node for ""
  bool Enveloped = false;     // with the enveloped-signature transform
  int Mode = 0;               // xmlC14NMode of the node set's canonical form
  const EVP_MD* Digest = nullptr;

  static std::optional<UsualReference> Of(xmlNodePtr aReference);
  // The digest of the content named without comments (a same-document reference leaves them
  // out) and, with the enveloped-signature transform, without the signature element
  // aSignature.
  std::vector<unsigned char> Compute(xmlNodePtr aSignature) const;
  // Whether DigestValue holds aDigest.
  bool Holds(const std::vector<unsigned char>& aDigest) const;
};

struct UsualSignedInfo {
  xmlNodePtr SignedInfo = nullptr;
  xmlNodePtr SignatureValue = nullptr;
  std::vector<xmlNodePtr> References;
  int Mode = 0;  // the xmlC14NMode of CanonicalizationMethod
  bool WithComments = false;
  const EVP_MD* Digest = nullptr;  // of the RSA signature method

  // The parts of a Signature element in the usual form; nullopt for any other form.
  static std::optional<UsualSignedInfo> Of(xmlNodePtr aSignature);

  // SignedInfo canonicalised as the subset of its document it is: a copy in a document of
  // its own, whose root carries, for C14N 1.0, every namespace in scope at SignedInfo.
  std::string Canonical() const;
  // The key's signature of the canonical form, in Base64. kel::Exception with OpenSSL's
  // reason when the key does not sign.
  std::string Sign(EVP_PKEY* aKey) const;
  // Whether SignatureValue holds the key's signature of the canonical form.
  bool Verify(EVP_PKEY* aKey) const;
};

}  // namespace kel::xml
