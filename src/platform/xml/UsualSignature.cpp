/*
 * Handles XML signatures of a common shape directly with libxml2 and OpenSSL. The two Of functions
 * turn a Signature and a Reference element into records of borrowed tree nodes, a canonicalisation
 * mode and a digest, or give nullopt for a shape they do not take. Sign and Verify work on the
 * canonical SignedInfo, while Compute digests the content a reference points to and Holds compares
 * the result with DigestValue. The references lie within SignedInfo, so their digest values must
 * be in the tree before Sign. Verify covers SignedInfo alone: a caller must check each reference
 * as well. The records own no nodes, so the document has to outlive them.
 */
#include "platform/xml/UsualSignature.h"

#include <libxml/c14n.h>
#include <openssl/err.h>

#include <initializer_list>
#include <memory>

#include "kelNFELib.hpp"
#include "platform/xml/PlainCanonical.h"
#include "platform/xml/XmlErrors.h"

namespace kel::xml {

namespace {

std::string Because(const std::string& aWhat, const std::string& aWhy) {
  return aWhy.empty() ? aWhat : aWhat + ": " + aWhy;
}

const xmlChar* X(const char* aText) { return reinterpret_cast<const xmlChar*>(aText); }

constexpr const char* kDSigNs = "http://www.w3.org/2000/09/xmldsig#";

// Md is the getter itself, so a table is built without fetching a digest and only the matching
// entry's function is called.
struct NamedDigest {
  std::string_view Href;
  const EVP_MD* (*Md)();
};

// The digest an algorithm of the table names, null for one it does not hold.
const EVP_MD* DigestNamed(std::string_view aHref, std::initializer_list<NamedDigest> aTable) {
  // The whole name must match, case included, so the "" that PlainAlgorithm gives for an unusable
  // method finds nothing.
  for (const NamedDigest& d : aTable)
    if (aHref == d.Href) return d.Md();
  return nullptr;
}

// The first element at or after aNode among its siblings, skipping text and comments, null when
// there is none. aNode itself counts, so a loop has to pass node->next to move on.
xmlNodePtr NextElement(xmlNodePtr aNode) {
  while (aNode && aNode->type != XML_ELEMENT_NODE) aNode = aNode->next;
  return aNode;
}

// Accepts null, so the result of NextElement can be tested directly. The namespace is compared by
// address, whatever prefix the document uses.
bool IsDSig(xmlNodePtr aNode, const char* aName) {
  return aNode && aNode->type == XML_ELEMENT_NODE && aNode->ns &&
         xmlStrEqual(aNode->ns->href, X(kDSigNs)) && xmlStrEqual(aNode->name, X(aName));
}

// The Algorithm of a method element without parameters (no child elements), "" otherwise.
std::string PlainAlgorithm(xmlNodePtr aMethod) {
  // A child, such as the prefix list of exclusive C14N, would alter what the algorithm does. The
  // "" returned here matches no table and no C14nMode, so the callers end in nullopt.
  if (NextElement(aMethod->children)) return std::string();
  xmlChar* value = xmlGetNoNsProp(aMethod, X("Algorithm"));
  std::string r = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return r;
}

// Takes the oldest entry of the thread's OpenSSL error queue and drops the rest, so that a later
// failure does not report a stale reason. Call it right after the failing call.
std::string OpenSslReason(const char* aWhat) {
  char reason[256] = "";
  ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
  ERR_clear_error();
  return std::string(aWhat) + ": " + reason;
}

// xmlNodeGetContent joins all the text below the node into a new string, which has to be freed
// here.
std::string TextOf(xmlNodePtr aNode) {
  xmlChar* text = xmlNodeGetContent(aNode);
  std::string r = text ? reinterpret_cast<const char*>(text) : "";
  xmlFree(text);
  return r;
}

// The xmlC14NMode of a C14N algorithm this form knows (1.0 and exclusive, comments or not:
// a same-document reference has none to keep), nullopt for another.
std::optional<int> C14nMode(const std::string& aAlgorithm) {
  const std::string c10 = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
  const std::string exc = "http://www.w3.org/2001/10/xml-exc-c14n#";
  if (aAlgorithm == c10 || aAlgorithm == c10 + "#WithComments") return XML_C14N_1_0;
  if (aAlgorithm == exc || aAlgorithm == exc + "WithComments") return XML_C14N_EXCLUSIVE_1_0;
  return std::nullopt;
}

struct DocDeleter {
  void operator()(xmlDocPtr aDoc) const { xmlFreeDoc(aDoc); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* aCtx) const { EVP_MD_CTX_free(aCtx); }
};

}  // namespace

// The algorithms' names written out: the tables are looked up for every signature.
const EVP_MD* SignatureDigest(std::string_view aAlgorithm) {
  return DigestNamed(aAlgorithm, {{"http://www.w3.org/2000/09/xmldsig#rsa-sha1", EVP_sha1},
                                  {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha224", EVP_sha224},
                                  {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", EVP_sha256},
                                  {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha384", EVP_sha384},
                                  {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha512", EVP_sha512}});
}

// The names are spread over three namespaces: sha256 and sha512 belong to xmlenc, sha224 and
// sha384 to xmldsig-more. A signature algorithm's name is therefore never found here.
const EVP_MD* ReferenceDigest(std::string_view aAlgorithm) {
  return DigestNamed(aAlgorithm, {{"http://www.w3.org/2000/09/xmldsig#sha1", EVP_sha1},
                                  {"http://www.w3.org/2001/04/xmldsig-more#sha224", EVP_sha224},
                                  {"http://www.w3.org/2001/04/xmlenc#sha256", EVP_sha256},
                                  {"http://www.w3.org/2001/04/xmldsig-more#sha384", EVP_sha384},
                                  {"http://www.w3.org/2001/04/xmlenc#sha512", EVP_sha512}});
}

// Walks the children in their fixed order: SignedInfo, SignatureValue, at most one KeyInfo, then
// nothing. A result always has a known mode, a non-null Digest and at least one reference, which
// the other methods rely on.
std::optional<UsualSignedInfo> UsualSignedInfo::Of(xmlNodePtr aSignature) {
  UsualSignedInfo r;
  r.SignedInfo = NextElement(aSignature->children);
  if (!IsDSig(r.SignedInfo, "SignedInfo")) return std::nullopt;
  r.SignatureValue = NextElement(r.SignedInfo->next);
  if (!IsDSig(r.SignatureValue, "SignatureValue")) return std::nullopt;
  xmlNodePtr rest = NextElement(r.SignatureValue->next);
  if (IsDSig(rest, "KeyInfo")) rest = NextElement(rest->next);
  if (rest) return std::nullopt;  // an Object, or what xmlsec is to judge

  xmlNodePtr c14n = NextElement(r.SignedInfo->children);
  if (!IsDSig(c14n, "CanonicalizationMethod")) return std::nullopt;
  const std::string c14nMethod = PlainAlgorithm(c14n);
  const std::optional<int> mode = C14nMode(c14nMethod);
  // xml:* attributes above SignedInfo would be inherited by the subset: xmlsec's case.
  if (!mode || (*mode == XML_C14N_1_0 && HasXmlAttributeAbove(r.SignedInfo))) return std::nullopt;
  r.Mode = *mode;
  // The mode is the same with and without comments, so the flag comes from the name's last 12
  // characters, the length of "WithComments". The size test keeps the subtraction from wrapping
  // below zero.
  r.WithComments = c14nMethod.size() > 13 && c14nMethod.compare(c14nMethod.size() - 12, 12, "WithComments") == 0;

  xmlNodePtr method = NextElement(c14n->next);
  if (!IsDSig(method, "SignatureMethod")) return std::nullopt;
  r.Digest = SignatureDigest(PlainAlgorithm(method));
  if (!r.Digest) return std::nullopt;

  // Everything after SignatureMethod must be a Reference; one foreign element refuses the whole
  // signature rather than being skipped.
  for (xmlNodePtr ref = NextElement(method->next); ref; ref = NextElement(ref->next)) {
    if (!IsDSig(ref, "Reference")) return std::nullopt;
    r.References.push_back(ref);
  }
  if (r.References.empty()) return std::nullopt;
  return r;
}

// The exact bytes that are signed or verified. The direct writer is tried first, for inclusive
// C14N without comments only; a tree it declines goes through libxml2 below.
std::string UsualSignedInfo::Canonical() const {
  if (Mode == XML_C14N_1_0 && !WithComments)
    if (std::optional<std::string> plain = PlainCanonical(SignedInfo, nullptr)) return *plain;
  // SignedInfo is copied into a document of its own, so that canonicalising that whole document
  // gives the subset. The source tree stays untouched.
  std::unique_ptr<xmlDoc, DocDeleter> doc(xmlNewDoc(X("1.0")));
  xmlNodePtr copy = doc ? xmlDocCopyNode(SignedInfo, doc.get(), 1) : nullptr;
  if (!copy) throw Exception("out of memory");
  // From here on the document owns the copy, and the deleter frees both, also when an exception
  // leaves the function.
  xmlDocSetRootElement(doc.get(), copy);
  // The copy declares the namespaces it uses; an inclusive subset's apex renders every
  // namespace in scope (an existing prefix is not declared twice).
  if (Mode == XML_C14N_1_0) {
    // A prefix declared on an ancestor but unused in SignedInfo is missing from the copy, yet
    // inclusive C14N renders it, and without it the signature would not match. Exclusive C14N
    // renders only namespaces visibly used, so it needs no such step.
    if (xmlNsPtr* inScope = xmlGetNsList(SignedInfo->doc, SignedInfo)) {
      for (xmlNsPtr* ns = inScope; *ns; ++ns) xmlNewNs(copy, (*ns)->href, (*ns)->prefix);
      // Frees the array alone; the namespaces it lists belong to the source tree.
      xmlFree(inScope);
    }
  }
  xmlChar* text = nullptr;
  std::string why;
  int size;
  {
    ThreadErrors redirect(ThreadErrors::KeepFirst, &why);
    size = xmlC14NDocDumpMemory(doc.get(), nullptr, Mode, nullptr, WithComments ? 1 : 0, &text);
  }
  if (size < 0 || !text) {
    xmlFree(text);
    throw Exception(Because("SignedInfo cannot be canonicalised", why));
  }
  std::string r(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
  xmlFree(text);
  return r;
}

std::string UsualSignedInfo::Sign(EVP_PKEY* aKey) const { return SignBase64(aKey, Digest, Canonical()); }

// Hashes and signs aData in one go with the key's default padding, which for RSA is PKCS#1 v1.5,
// as the rsa-sha names require.
std::string SignBase64(EVP_PKEY* aKey, const EVP_MD* aDigest, std::string_view aData) {
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  const auto* bytes = reinterpret_cast<const unsigned char*>(aData.data());
  size_t size = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, aDigest, nullptr, aKey) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &size, bytes, aData.size()) != 1)
    throw Exception(OpenSslReason("the key does not sign"));
  // The call without a buffer gave an upper bound; the next one sets size to the length really
  // written, so size and not value.size() is encoded. A 2048-bit RSA key gives 256 bytes, or 344
  // characters.
  std::vector<unsigned char> value(size);
  if (EVP_DigestSign(ctx.get(), value.data(), &size, bytes, aData.size()) != 1)
    throw Exception(OpenSslReason("the key did not sign"));
  return Base64Encode(value.data(), size);
}

// Signs a digest computed here, since EVP_PKEY_sign does not hash. The caller must have
// initialised aContext for signing, with padding and a digest setting that fit aDigest: nothing
// here sets or checks them.
std::string SignBase64(EVP_PKEY_CTX* aContext, const EVP_MD* aDigest, std::string_view aData) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned digestSize = 0;
  if (EVP_Digest(aData.data(), aData.size(), digest, &digestSize, aDigest, nullptr) != 1)
    throw Exception(OpenSslReason("the key does not sign"));
  size_t size = 0;
  if (EVP_PKEY_sign(aContext, nullptr, &size, digest, digestSize) != 1)
    throw Exception(OpenSslReason("the key does not sign"));
  std::vector<unsigned char> value(size);
  if (EVP_PKEY_sign(aContext, value.data(), &size, digest, digestSize) != 1)
    throw Exception(OpenSslReason("the key did not sign"));
  return Base64Encode(value.data(), size);
}

std::string DigestBase64(const EVP_MD* aDigest, std::string_view aData) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_Digest(aData.data(), aData.size(), digest, &size, aDigest, nullptr) != 1)
    throw Exception(OpenSslReason("no digest"));
  return Base64Encode(digest, size);
}

// Hashes content that arrives in pieces, with the same result as DigestBase64 over the pieces
// joined in order.
PieceDigest::PieceDigest(const EVP_MD* aDigest) : FCtx(EVP_MD_CTX_new()) {
  if (!FCtx || EVP_DigestInit_ex(FCtx, aDigest, nullptr) != 1) {
    // A constructor that throws never reaches its destructor, so the context is freed here.
    // Freeing null is allowed.
    EVP_MD_CTX_free(FCtx);
    throw Exception(OpenSslReason("no digest"));
  }
}

PieceDigest::~PieceDigest() { EVP_MD_CTX_free(FCtx); }

void PieceDigest::Update(std::string_view aPiece) {
  if (EVP_DigestUpdate(FCtx, aPiece.data(), aPiece.size()) != 1) throw Exception(OpenSslReason("no digest"));
}

// Finishes the digest, so call it once and after the last Update; the context takes no more data
// afterwards.
std::string PieceDigest::Base64() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_DigestFinal_ex(FCtx, digest, &size) != 1) throw Exception(OpenSslReason("no digest"));
  return Base64Encode(digest, size);
}

// False covers a malformed or empty SignatureValue, a key that does not fit and a plain mismatch
// alike. Canonical can still throw.
bool UsualSignedInfo::Verify(EVP_PKEY* aKey) const {
  const std::optional<std::vector<unsigned char>> value = Base64Decode(TextOf(SignatureValue));
  if (!value || value->empty()) return false;
  const std::string data = Canonical();
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  const bool ok = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, Digest, nullptr, aKey) == 1 &&
                  EVP_DigestVerify(ctx.get(), value->data(), value->size(),
                                   reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  // A failed verification leaves entries in the error queue, which the next OpenSslReason would
  // otherwise report as its own.
  ERR_clear_error();
  return ok;
}

// Takes a URI that is empty or "#id", an optional Transforms, then DigestMethod and DigestValue
// with nothing after them. Anything else gives nullopt.
std::optional<UsualReference> UsualReference::Of(xmlNodePtr aReference) {
  UsualReference r;
  xmlChar* uriValue = xmlGetNoNsProp(aReference, X("URI"));
  if (!uriValue) return std::nullopt;
  const std::string uri = reinterpret_cast<const char*>(uriValue);
  xmlFree(uriValue);
  if (uri.empty()) {
    // An empty URI means the whole document. The document node starts with the same fields as any
    // node, so type, parent and doc can be read through this cast.
    r.Apex = reinterpret_cast<xmlNodePtr>(aReference->doc);
  } else if (uri[0] == '#' && uri.find('(') == std::string::npos) {
    // For "#abc" this looks up "abc". xmlGetID finds only attributes registered as IDs, so that
    // must have happened before this call.
    xmlAttrPtr id = xmlGetID(aReference->doc, X(uri.c_str() + 1));
    if (!id || !id->parent) return std::nullopt;  // xmlsec says what is wrong
    r.Apex = id->parent;
  } else {
    return std::nullopt;
  }

  xmlNodePtr child = NextElement(aReference->children);
  // Inclusive C14N applies when no transform names another, as XMLDSig prescribes for turning a
  // node set into bytes.
  r.Mode = XML_C14N_1_0;
  if (IsDSig(child, "Transforms")) {
    const std::string enveloped = std::string(kDSigNs) + "enveloped-signature";
    bool envelopedSeen = false, c14nSeen = false;
    for (xmlNodePtr t = NextElement(child->children); t; t = NextElement(t->next)) {
      // Canonicalisation must come last, because it turns nodes into bytes and a later transform
      // would work on those.
      if (!IsDSig(t, "Transform") || c14nSeen) return std::nullopt;
      const std::string algorithm = PlainAlgorithm(t);
      // A second enveloped transform fails this test, is unknown to C14nMode as well and so ends
      // in nullopt.
      if (algorithm == enveloped && !envelopedSeen) {
        envelopedSeen = r.Enveloped = true;
      } else if (std::optional<int> mode = C14nMode(algorithm)) {
        r.Mode = *mode;
        c14nSeen = true;
      } else {
        return std::nullopt;
      }
    }
    child = NextElement(child->next);
  }
  if (!IsDSig(child, "DigestMethod")) return std::nullopt;
  r.Digest = ReferenceDigest(PlainAlgorithm(child));
  if (!r.Digest) return std::nullopt;
  r.DigestValue = NextElement(child->next);
  if (!IsDSig(r.DigestValue, "DigestValue") || NextElement(r.DigestValue->next)) return std::nullopt;
  return r;
}

namespace {

// The node set of a same-document reference: what lies inside the apex, outside the
// excluded signature (also when the apex is inside it), and is no comment. Attributes and
// namespaces belong to their element.
struct NodeSet {
  xmlNodePtr Apex;
  xmlNodePtr Excluded;
};

// The callback libxml2 asks for each node, with 1 to render it and 0 to leave it out. Each answer
// climbs to the root, so its cost grows with the node's depth.
int Visible(void* aSet, xmlNodePtr aNode, xmlNodePtr aParent) {
  const auto* set = static_cast<const NodeSet*>(aSet);
  if (!aNode || aNode->type == XML_COMMENT_NODE) return 0;
  // A namespace arrives as an xmlNs cast to a node and has no parent field to follow, so the climb
  // starts at the element handed in beside it.
  xmlNodePtr n = aNode->type == XML_NAMESPACE_DECL || aNode->type == XML_ATTRIBUTE_NODE ? aParent : aNode;
  bool inside = false;
  for (; n; n = n->parent) {
    if (n == set->Excluded) return 0;
    // No early return here: the excluded signature may still lie above the apex.
    if (n == set->Apex) inside = true;
  }
  return inside ? 1 : 0;
}

// libxml2 expects the count of bytes taken, or a negative value, which then shows up as a failed
// write or close in Compute.
int DigestWrite(void* aCtx, const char* aBuffer, int aLength) {
  return EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(aCtx), aBuffer, static_cast<size_t>(aLength)) == 1
             ? aLength
             : -1;
}

}  // namespace

// Gives the raw digest bytes, ready for Holds or Base64Encode. aSignature matters only when the
// reference has the enveloped transform.
std::vector<unsigned char> UsualReference::Compute(xmlNodePtr aSignature) const {
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), Digest, nullptr) != 1)
    throw Exception(OpenSslReason("no digest"));
  // A null Excluded matches no node in Visible, so nothing is left out.
  NodeSet set{Apex, Enveloped ? aSignature : nullptr};
  const std::optional<std::string> plain =
      Mode == XML_C14N_1_0 && Apex->type == XML_ELEMENT_NODE ? PlainCanonical(Apex, set.Excluded)
                                                              : std::nullopt;
  if (plain) {
    if (EVP_DigestUpdate(ctx.get(), plain->data(), plain->size()) != 1)
      throw Exception(OpenSslReason("no digest"));
  } else {
    // The canonical form goes straight into the digest.
    xmlOutputBufferPtr out = xmlOutputBufferCreateIO(DigestWrite, nullptr, ctx.get(), nullptr);
    if (!out) throw Exception("out of memory");
    // libxml2's messages (a relative namespace URI, say) go into the failure, not to stderr.
    std::string why;
    int written, closed;
    {
      ThreadErrors redirect(ThreadErrors::KeepFirst, &why);
      written = xmlC14NExecute(Apex->doc, Visible, &set, Mode, nullptr, 0, out);
      // Closing flushes what is still buffered into the digest, so it must come before the digest
      // is finished. It also runs after a failed canonicalisation, to free the buffer.
      closed = xmlOutputBufferClose(out);
    }
    if (closed < 0 || written < 0)
      throw Exception(Because("the referenced content cannot be canonicalised", why));
  }
  std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
  unsigned size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &size) != 1)
    throw Exception(OpenSslReason("no digest"));
  // Cut to the real length, 20 bytes for SHA-1, since Holds compares whole vectors.
  digest.resize(size);
  return digest;
}

// Compares decoded bytes, so line breaks in DigestValue do not matter. Malformed Base64 decodes to
// nullopt, which equals no digest.
bool UsualReference::Holds(const std::vector<unsigned char>& aDigest) const {
  return Base64Decode(TextOf(DigestValue)) == aDigest;
}

std::string Base64Encode(const unsigned char* aBytes, size_t aSize) {
  // Four characters for every three bytes begun, plus the zero byte EVP_EncodeBlock appends: 20
  // bytes give 4 * 7 + 1 = 29. The call returns 28, and the resize drops the zero.
  std::string r(4 * ((aSize + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(r.data()), aBytes, static_cast<int>(aSize));
  r.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return r;
}

// Line breaks and blanks are skipped by the decoder. Empty text gives an empty vector, not
// nullopt, which is why Verify tests for both.
std::optional<std::vector<unsigned char>> Base64Decode(const std::string& aText) {
  std::vector<unsigned char> r(aText.size() + 3);
  std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> decoder(EVP_ENCODE_CTX_new(),
                                                                          EVP_ENCODE_CTX_free);
  int size = 0, last = 0;
  if (!decoder) return std::nullopt;
  EVP_DecodeInit(decoder.get());
  // EVP_DecodeUpdate returns 0 once it has met the padding, so only a negative value is an error.
  // EVP_DecodeFinal fails when an incomplete group of four is left over.
  if (EVP_DecodeUpdate(decoder.get(), r.data(), &size, reinterpret_cast<const unsigned char*>(aText.data()),
                       static_cast<int>(aText.size())) < 0 ||
      EVP_DecodeFinal(decoder.get(), r.data() + size, &last) != 1) {
    ERR_clear_error();
    return std::nullopt;
  }
  r.resize(static_cast<size_t>(size + last));
  return r;
}

}  // namespace kel::xml
