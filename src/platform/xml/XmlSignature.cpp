// The signing engine over xmlsec with OpenSSL (see XmlSignature.h). A signature in the usual
// form is canonicalised, digested and signed by libxml2's C14N and OpenSSL directly
// (UsualSignature.h); xmlsec processes what is not. xmlsec's error reports go to a collector
// of the calling thread and from there into the engine's error text.
#include "platform/xml/XmlSignature.h"

#include <libxml/tree.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <xmlsec/base64.h>
#include <xmlsec/errors.h>
#include <xmlsec/keys.h>
#include <xmlsec/keyinfo.h>
#include <xmlsec/openssl/crypto.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "kelNFELib.hpp"
#include "platform/runtime/Runtime.h"
#include "platform/xml/PlainText.h"
#include "platform/xml/UsualSignature.h"

namespace kel::xml {

namespace {

const xmlChar* X(const char* aText) { return reinterpret_cast<const xmlChar*>(aText); }

// References may name the whole document ("") or a node of it ("#id"), never a file or an
// address: nothing is fetched from outside.
constexpr xmlSecTransformUriType kSameDocument =
    xmlSecTransformUriTypeEmpty | xmlSecTransformUriTypeSameDocument;

// xmlsec's reports during one engine call on this thread; outside a call they are dropped.
struct Report {
  std::string Text;
  std::string Detail;
};
struct Reports {
  int Depth = 0;
  std::vector<Report> Lines;
};
thread_local Reports tReports;

const char* ReasonText(int aReason) {
  for (xmlSecSize i = 0; xmlSecErrorsGetMsg(i) != nullptr; ++i)
    if (xmlSecErrorsGetCode(i) == aReason) return xmlSecErrorsGetMsg(i);
  return nullptr;
}

void OnXmlSecError(const char* /*aFile*/, int /*aLine*/, const char* aFunc,
                   const char* /*aObject*/, const char* aSubject, int aReason,
                   const char* aMessage) {
  Reports& reports = tReports;
  if (reports.Depth == 0 || reports.Lines.size() >= 12) return;
  std::string detail = aMessage ? aMessage : "";
  while (!detail.empty() && (detail.back() == ' ' || detail.back() == '\n')) detail.pop_back();
  // Each level of a failing call repeats the detail of the one below.
  if (!detail.empty() && !reports.Lines.empty() && reports.Lines.back().Detail == detail) return;
  std::string line = aSubject && *aSubject ? aSubject : (aFunc ? aFunc : "xmlsec");
  if (const char* reason = ReasonText(aReason)) line += std::string(": ") + reason;
  if (!detail.empty()) line += " (" + detail + ")";
  reports.Lines.push_back({std::move(line), std::move(detail)});
}

// Collects xmlsec's reports for the length of an engine call.
class ReportScope {
 public:
  ReportScope() {
    if (tReports.Depth++ == 0) tReports.Lines.clear();
  }
  ~ReportScope() { --tReports.Depth; }
  ReportScope(const ReportScope&) = delete;
  ReportScope& operator=(const ReportScope&) = delete;

  // aWhat, then xmlsec's reports that say more than which function failed (the innermost,
  // the cause, first), or else the innermost one.
  static std::string Reason(const std::string& aWhat) {
    std::string r = aWhat;
    const char* separator = ": ";
    for (const Report& report : tReports.Lines) {
      if (report.Detail.empty() && &report != &tReports.Lines.front()) continue;
      r += separator + report.Text;
      separator = "; ";
    }
    return r;
  }
};

// Every "Id" attribute of the document becomes an XML ID, so "#NFe..." resolves; the first
// of equal values keeps it.
void RegisterIds(xmlDocPtr aDoc) {
  const xmlNodePtr root = xmlDocGetRootElement(aDoc);
  for (xmlNodePtr n = root; n != nullptr;) {
    if (n->type == XML_ELEMENT_NODE) {
      for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next) {
        if (a->atype == XML_ATTRIBUTE_ID || a->ns != nullptr || !xmlStrEqual(a->name, X("Id")))
          continue;
        xmlChar* value = xmlNodeListGetString(aDoc, a->children, 1);
        if (value && !xmlGetID(aDoc, value)) xmlAddID(nullptr, aDoc, value, a);
        xmlFree(value);
      }
      if (n->children) {
        n = n->children;
        continue;
      }
    }
    while (n != root && n->next == nullptr) n = n->parent;
    n = n == root ? nullptr : n->next;
  }
}

bool IsDSig(xmlNodePtr aNode, const char* aName) {
  return aNode->type == XML_ELEMENT_NODE && aNode->ns &&
         xmlStrEqual(aNode->ns->href, xmlSecDSigNs) && xmlStrEqual(aNode->name, X(aName));
}

// The CryptoBinary of an RSA parameter of the key, "" when the key has none.
std::string RsaParameter(EVP_PKEY* aKey, const char* aName) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(aKey, aName, &bn) != 1) return std::string();
  std::vector<unsigned char> bytes(static_cast<size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, bytes.data());
  BN_free(bn);
  return Base64Encode(bytes.data(), bytes.size());
}

// What signing changes in the template, kept until the signature is complete so that a
// failure puts the template back as it was: the former content of the nodes it empties
// (DigestValue and SignatureValue, since xmlsec appends its value to what they hold, and a
// purged KeyInfo), and the nodes it adds.
class TemplateEdit {
 public:
  explicit TemplateEdit(xmlDocPtr aDoc) : FDoc(aDoc) {}
  ~TemplateEdit() {
    if (!FCommitted) Rollback();
    for (const Emptied& e : FEmptied) xmlFreeNode(e.Holder);
  }
  TemplateEdit(const TemplateEdit&) = delete;
  TemplateEdit& operator=(const TemplateEdit&) = delete;

  void Empty(xmlNodePtr aNode) {
    xmlNodePtr holder = xmlNewDocNode(FDoc, nullptr, X("held"), nullptr);
    if (!holder) throw Exception("out of memory");
    FEmptied.push_back({aNode, holder});
    MoveChildren(aNode, holder);
  }
  xmlNodePtr Added(xmlNodePtr aNode) {
    if (!aNode) throw Exception("out of memory");
    FAdded.push_back(aNode);
    return aNode;
  }
  void Commit() { FCommitted = true; }

 private:
  struct Emptied {
    xmlNodePtr Node;
    xmlNodePtr Holder;
  };
  static void MoveChildren(xmlNodePtr aFrom, xmlNodePtr aTo) {
    while (xmlNodePtr c = aFrom->children) {
      xmlUnlinkNode(c);
      xmlAddChild(aTo, c);
    }
  }
  void Rollback() {
    for (auto a = FAdded.rbegin(); a != FAdded.rend(); ++a) {
      xmlUnlinkNode(*a);
      xmlFreeNode(*a);
    }
    for (auto e = FEmptied.rbegin(); e != FEmptied.rend(); ++e) {
      while (xmlNodePtr c = e->Node->children) {
        xmlUnlinkNode(c);
        xmlFreeNode(c);
      }
      MoveChildren(e->Holder, e->Node);
    }
  }
  xmlDocPtr FDoc;
  std::vector<Emptied> FEmptied;
  std::vector<xmlNodePtr> FAdded;
  bool FCommitted = false;
};

// Empties every DigestValue and SignatureValue of the signature element.
void EmptyValues(xmlNodePtr aSignature, TemplateEdit& aEdit) {
  for (xmlNodePtr n = aSignature->children; n != nullptr;) {
    if (IsDSig(n, "DigestValue") || IsDSig(n, "SignatureValue")) {
      aEdit.Empty(n);
    } else if (n->type == XML_ELEMENT_NODE && n->children) {
      n = n->children;
      continue;
    }
    while (n != aSignature && n->next == nullptr) n = n->parent;
    n = n == aSignature ? nullptr : n->next;
  }
}

struct KeyDeleter {
  void operator()(xmlSecKeyPtr aKey) const { xmlSecKeyDestroy(aKey); }
};
struct KeyInfoCtxDeleter {
  void operator()(xmlSecKeyInfoCtxPtr aCtx) const { xmlSecKeyInfoCtxDestroy(aCtx); }
};
struct X509Deleter {
  void operator()(X509* aCert) const { X509_free(aCert); }
};
using SecKey = std::unique_ptr<xmlSecKey, KeyDeleter>;

// An xmlsec key over an EVP_PKEY, which it shares (xmlsec adopts a reference of its own).
SecKey KeyOf(EVP_PKEY* aKey) {
  if (EVP_PKEY_up_ref(aKey) != 1) throw Exception("the key cannot be shared");
  xmlSecKeyDataPtr data = xmlSecOpenSSLEvpKeyAdopt(aKey);
  if (!data) {
    EVP_PKEY_free(aKey);
    throw Exception(ReportScope::Reason("the key is not one xmlsec can use"));
  }
  SecKey key(xmlSecKeyCreate());
  if (!key || xmlSecKeySetValue(key.get(), data) < 0) {
    xmlSecKeyDataDestroy(data);
    throw Exception(ReportScope::Reason("the key cannot be set"));
  }
  return key;
}

// The texts of the X509Certificate elements of the key information's X509Data; empty ones
// (a template's) are left out.
std::vector<std::string> CertificateTexts(xmlNodePtr aKeyInfo) {
  std::vector<std::string> r;
  for (xmlNodePtr data = aKeyInfo->children; data; data = data->next) {
    if (!IsDSig(data, "X509Data")) continue;
    for (xmlNodePtr c = data->children; c; c = c->next) {
      if (!IsDSig(c, "X509Certificate")) continue;
      xmlChar* text = xmlNodeGetContent(c);
      std::string value = text ? reinterpret_cast<const char*>(text) : "";
      xmlFree(text);
      if (value.find_first_not_of(" \t\r\n") != std::string::npos) r.push_back(std::move(value));
    }
  }
  return r;
}

// The signer's certificate among those of the key information: the one that issued none of
// the others (a chain may come in any order).
std::unique_ptr<X509, X509Deleter> SignerCertificate(const std::vector<std::string>& aTexts) {
  std::vector<std::unique_ptr<X509, X509Deleter>> certs;
  for (const std::string& text : aTexts) {
    const std::optional<std::vector<unsigned char>> der = Base64Decode(text);
    const unsigned char* p = der ? der->data() : nullptr;
    X509* cert = der && !der->empty() ? d2i_X509(nullptr, &p, static_cast<long>(der->size())) : nullptr;
    if (!cert) throw Exception("the certificate of the key information cannot be read");
    certs.emplace_back(cert);
  }
  for (auto& c : certs) {
    bool issuer = false;
    for (const auto& other : certs)
      if (other != c && X509_check_issued(c.get(), other.get()) == X509_V_OK) issuer = true;
    if (!issuer) return std::move(c);
  }
  throw Exception("the certificates of the key information name no signer");
}

// The public keys of the signers' certificates met lately, for the whole process: a
// certificate takes longer to parse than its signature to verify, and a host's documents
// carry few signers. A handful of entries under a lock; the keys are only read.
std::shared_ptr<EVP_PKEY> SignerKey(const std::vector<std::string>& aTexts) {
  struct Entry {
    std::vector<std::string> Texts;
    std::shared_ptr<EVP_PKEY> Key;
  };
  static std::mutex lock;
  static std::deque<Entry> recent;  // the latest first
  {
    std::lock_guard<std::mutex> guard(lock);
    for (auto e = recent.begin(); e != recent.end(); ++e) {
      if (e->Texts != aTexts) continue;
      Entry hit = std::move(*e);
      recent.erase(e);
      recent.push_front(std::move(hit));
      return recent.front().Key;
    }
  }
  const auto cert = SignerCertificate(aTexts);
  EVP_PKEY* pkey = X509_get0_pubkey(cert.get());
  if (!pkey || EVP_PKEY_up_ref(pkey) != 1)
    throw Exception("the certificate of the key information holds no usable key");
  std::shared_ptr<EVP_PKEY> key(pkey, EVP_PKEY_free);
  std::lock_guard<std::mutex> guard(lock);
  recent.push_front({aTexts, key});
  if (recent.size() > 8) recent.pop_back();
  return key;
}

// A signature context; a key lent to it (the engine's cached signing key) is taken back
// before the context goes, so that the context does not free it.
class DSigContext {
 public:
  explicit DSigContext(xmlSecKeysMngrPtr aMngr) : FCtx(xmlSecDSigCtxCreate(aMngr)) {
    if (!FCtx) throw Exception(ReportScope::Reason("xmlsec signature context"));
    FCtx->enabledReferenceUris = kSameDocument;
  }
  ~DSigContext() {
    if (FLent) FCtx->signKey = nullptr;
    xmlSecDSigCtxDestroy(FCtx);
  }
  DSigContext(const DSigContext&) = delete;
  DSigContext& operator=(const DSigContext&) = delete;
  xmlSecDSigCtxPtr operator->() const { return FCtx; }
  xmlSecDSigCtxPtr Get() const { return FCtx; }
  void Lend(xmlSecKeyPtr aKey) {
    FCtx->signKey = aKey;
    FLent = true;
  }

 private:
  xmlSecDSigCtxPtr FCtx;
  bool FLent = false;
};

struct ReferenceCtxDeleter {
  void operator()(xmlSecDSigReferenceCtxPtr aCtx) const { xmlSecDSigReferenceCtxDestroy(aCtx); }
};

// Each Reference of a usual SignedInfo, in the usual form itself, else by xmlsec: on signing
// its digest is written, on verifying compared. The URI of the first reference whose digest
// differs; nullopt when all agree. kel::Exception when a reference cannot be processed.
std::optional<std::string> ProcessReferences(xmlNodePtr aSignature,
                                             const std::vector<xmlNodePtr>& aReferences,
                                             xmlSecTransformOperation aOperation) {
  std::unique_ptr<DSigContext> ctx;  // made for the first reference xmlsec processes
  for (xmlNodePtr node : aReferences) {
    if (const std::optional<UsualReference> usual = UsualReference::Of(node)) {
      const std::vector<unsigned char> digest = usual->Compute(aSignature);
      if (aOperation == xmlSecTransformOperationSign) {
        const std::string text = Base64Encode(digest.data(), digest.size());
        xmlNodeAddContentLen(usual->DigestValue, X(text.c_str()), static_cast<int>(text.size()));
      } else if (!usual->Holds(digest)) {
        xmlChar* uri = xmlGetNoNsProp(node, X("URI"));
        std::string r = uri ? reinterpret_cast<const char*>(uri) : "";
        xmlFree(uri);
        return r;
      }
      continue;
    }
    if (!ctx) {
      ctx = std::make_unique<DSigContext>(nullptr);
      (*ctx)->operation = aOperation;
    }
    std::unique_ptr<xmlSecDSigReferenceCtx, ReferenceCtxDeleter> reference(
        xmlSecDSigReferenceCtxCreate(ctx->Get(), xmlSecDSigReferenceOriginSignedInfo));
    if (!reference || xmlSecDSigReferenceCtxProcessNode(reference.get(), node) < 0)
      throw Exception(ReportScope::Reason(aOperation == xmlSecTransformOperationSign
                                              ? "the signature could not be made"
                                              : "the signature cannot be verified"));
    if (aOperation == xmlSecTransformOperationVerify &&
        reference->status != xmlSecDSigStatusSucceeded)
      return std::string(reference->uri ? reinterpret_cast<const char*>(reference->uri) : "");
  }
  return std::nullopt;
}

std::string DigestMismatch(const std::string& aUri) {
  return "the digest of the reference \"" + aUri + "\" does not match the signed content";
}

constexpr const char* kValueMismatch = "the signature value does not match the signed information";

// xmlsec's settings for the engine, made once per start-up of the runtime, before the first
// engine of that start-up touches xmlsec.
void StartSigningEngine() {
  if (!runtime::Start()) throw Exception("the signing engine cannot start: " + runtime::StartError());
  static std::atomic<unsigned> configured{0};
  static std::mutex lock;
  const unsigned generation = runtime::Generation();
  if (configured.load(std::memory_order_acquire) == generation) return;
  std::lock_guard<std::mutex> guard(lock);
  if (configured.load(std::memory_order_relaxed) == generation) return;
  xmlSecErrorsSetCallback(OnXmlSecError);
  // Digest, signature and certificate values on one line, as the tax authority's documents
  // carry them.
  xmlSecBase64SetDefaultLineSize(0);
  configured.store(generation, std::memory_order_release);
}

}  // namespace

struct DigitalSignature::Impl {
  xmlNodePtr Signature = nullptr;
  const certstore::Store* Store = nullptr;

  // The last signing key, the certificate found for it in the store it was looked up in, and
  // for the forms xmlsec signs whole, the key handed to xmlsec once (its EVP_PKEY shared,
  // never parsed again).
  std::shared_ptr<const certstore::PrivateKey> Key;
  SecKey SignKey;
  bool CertificateLooked = false;
  const certstore::Store* CertificateStore = nullptr;
  certstore::Certificate Certificate;
  // Its Base64, made once for the notes signed with it.
  std::string CertificateText;

  // Verification: the public key of the signer's certificate, or the key read from a key
  // value (then VerifyingKey holds it), and the xmlsec key over it for the forms xmlsec
  // verifies whole.
  std::shared_ptr<EVP_PKEY> VerifyingPublic;
  SecKey VerifyingKey;

  void SetKey(const std::shared_ptr<const certstore::PrivateKey>& aKey);
  xmlSecKeyPtr SigningKey();
  const certstore::Certificate& CertificateOf(const certstore::PrivateKey& aKey);
  EVP_PKEY* KeyOfKeyInfo(xmlNodePtr aSignature);
  xmlSecKeyPtr VerifyingSecKey();
};

void DigitalSignature::Impl::SetKey(const std::shared_ptr<const certstore::PrivateKey>& aKey) {
  if (!Key || Key->Handle() != aKey->Handle()) {
    SignKey.reset();
    CertificateLooked = false;
    Certificate = certstore::Certificate();
    CertificateText.clear();
  }
  Key = aKey;
}

xmlSecKeyPtr DigitalSignature::Impl::SigningKey() {
  if (!SignKey) {
    SignKey = KeyOf(static_cast<EVP_PKEY*>(Key->Handle()));
    // A token key's private half is the card's: xmlsec, which sees none, would not sign.
    if ((xmlSecKeyGetType(SignKey.get()) & xmlSecKeyDataTypePrivate) == 0)
      throw Exception("a key on a smart card signs SignedInfo forms with C14N 1.0 or exclusive "
                      "C14N and an RSA method only");
  }
  return SignKey.get();
}

// The key's own certificate, else the one of the store whose public key is the key's; null
// when neither is found.
const certstore::Certificate& DigitalSignature::Impl::CertificateOf(
    const certstore::PrivateKey& aKey) {
  if (CertificateLooked && CertificateStore == Store) return Certificate;
  auto* pkey = static_cast<EVP_PKEY*>(aKey.Handle());
  Certificate = certstore::Certificate();
  CertificateText.clear();
  if (!aKey.Owner().IsNull()) {
    auto* cert = static_cast<X509*>(aKey.Owner().Handle());
    // 0 is a different key; a comparison that cannot be made (a token key) is no proof.
    if (EVP_PKEY_eq(X509_get0_pubkey(cert), pkey) == 0)
      throw Exception("the certificate " + aKey.Owner().SubjectName() +
                      " does not belong to the signing key");
    Certificate = aKey.Owner();
  } else if (Store) {
    for (const certstore::Certificate& c : Store->Certificates()) {
      if (EVP_PKEY_eq(X509_get0_pubkey(static_cast<X509*>(c.Handle())), pkey) == 1) {
        Certificate = c;
        break;
      }
    }
  }
  CertificateLooked = true;
  CertificateStore = Store;
  return Certificate;
}

// The key that verifies: the signer's certificate of the KeyInfo, else its KeyValue.
EVP_PKEY* DigitalSignature::Impl::KeyOfKeyInfo(xmlNodePtr aSignature) {
  VerifyingKey.reset();
  VerifyingPublic.reset();
  const xmlNodePtr keyInfo = xmlSecFindChild(aSignature, xmlSecNodeKeyInfo, xmlSecDSigNs);
  if (!keyInfo) throw Exception("the signature carries no key information (KeyInfo)");
  const std::vector<std::string> texts = CertificateTexts(keyInfo);
  if (!texts.empty()) {
    VerifyingPublic = SignerKey(texts);
    return VerifyingPublic.get();
  }
  if (!xmlSecFindChild(keyInfo, xmlSecNodeKeyValue, xmlSecDSigNs))
    throw Exception("the key information holds neither a certificate nor a key value");
  // xmlsec reads the RSA key value; its other readers (a key name to look up, a retrieval)
  // stay off.
  std::unique_ptr<xmlSecKeyInfoCtx, KeyInfoCtxDeleter> ctx(xmlSecKeyInfoCtxCreate(nullptr));
  SecKey key(xmlSecKeyCreate());
  if (!ctx || !key ||
      xmlSecPtrListAdd(&ctx->enabledKeyData, const_cast<void*>(static_cast<const void*>(xmlSecKeyDataValueId))) < 0 ||
      xmlSecPtrListAdd(&ctx->enabledKeyData, const_cast<void*>(static_cast<const void*>(xmlSecOpenSSLKeyDataRsaId))) < 0)
    throw Exception(ReportScope::Reason("xmlsec key information context"));
  ctx->mode = xmlSecKeyInfoModeRead;
  if (xmlSecKeyInfoNodeRead(keyInfo, key.get(), ctx.get()) < 0 || !xmlSecKeyIsValid(key.get()))
    throw Exception(ReportScope::Reason("the key value of the key information cannot be read"));
  VerifyingKey = std::move(key);
  return xmlSecOpenSSLEvpKeyDataGetEvp(xmlSecKeyGetValue(VerifyingKey.get()));
}

xmlSecKeyPtr DigitalSignature::Impl::VerifyingSecKey() {
  if (!VerifyingKey) VerifyingKey = KeyOf(VerifyingPublic.get());
  return VerifyingKey.get();
}

namespace {

// A new element in the namespace of the signature (whose declaration is in scope there).
xmlNodePtr NewDSigNode(xmlNodePtr aSignature, const char* aName, const std::string& aText = {}) {
  xmlNodePtr n = xmlNewDocNode(aSignature->doc, aSignature->ns, X(aName), nullptr);
  if (n && !aText.empty())
    xmlNodeAddContentLen(n, X(aText.c_str()), static_cast<int>(aText.size()));
  return n;
}

// The key information as the flags ask: a KeyInfo after SignatureValue when the template has
// none, emptied first on purge; then the RSA key value, then one X509Data with the signer's
// certificate alone (no chain).
void WriteKeyInformation(xmlNodePtr aSignature, int aFlags, EVP_PKEY* aPublicKey,
                  const std::string& aCertificate, TemplateEdit& aEdit) {
  const bool write = (aFlags & (wkiKeyValue | wkiCertificates)) != 0;
  xmlNodePtr keyInfo = xmlSecFindChild(aSignature, xmlSecNodeKeyInfo, xmlSecDSigNs);
  if (!keyInfo) {
    if (!write) return;
    keyInfo = aEdit.Added(NewDSigNode(aSignature, "KeyInfo"));
    if (xmlNodePtr value = xmlSecFindChild(aSignature, xmlSecNodeSignatureValue, xmlSecDSigNs))
      xmlAddNextSibling(value, keyInfo);
    else
      xmlAddChild(aSignature, keyInfo);
  } else if (aFlags & wkiPurge) {
    aEdit.Empty(keyInfo);
  }
  if (aFlags & wkiKeyValue) {
    const std::string modulus = RsaParameter(aPublicKey, OSSL_PKEY_PARAM_RSA_N);
    const std::string exponent = RsaParameter(aPublicKey, OSSL_PKEY_PARAM_RSA_E);
    if (modulus.empty() || exponent.empty())
      throw Exception("the key value can be written for RSA keys only");
    xmlNodePtr value = aEdit.Added(NewDSigNode(aSignature, "KeyValue"));
    xmlAddChild(keyInfo, value);
    xmlNodePtr rsa = xmlAddChild(value, NewDSigNode(aSignature, "RSAKeyValue"));
    xmlAddChild(rsa, NewDSigNode(aSignature, "Modulus", modulus));
    xmlAddChild(rsa, NewDSigNode(aSignature, "Exponent", exponent));
  }
  if (aFlags & wkiCertificates) {
    xmlNodePtr data = aEdit.Added(NewDSigNode(aSignature, "X509Data"));
    xmlAddChild(keyInfo, data);
    xmlAddChild(data, NewDSigNode(aSignature, "X509Certificate", aCertificate));
  }
}

// A signature template in a document of plain text, in the usual form the engine signs as
// text: SignedInfo with C14N 1.0, an RSA method and one Reference "#id" to an element outside
// the signature (the enveloped-signature and C14N 1.0 transforms at most), SignatureValue,
// and KeyInfo or none; the only signature of the document, and nothing else in its
// namespace. What the writer would not give back as written lies only in what signing
// replaces.
struct TextTemplate {
  PlainText Doc;
  int Signature = -1, SignedInfo = -1, DigestValue = -1, SignatureValue = -1, KeyInfo = -1;
  int Apex = -1;
  std::vector<int> EmptyPairs;  // outside the signature, in document order
  const EVP_MD* SignatureMd = nullptr;
  const EVP_MD* ReferenceMd = nullptr;

  static std::optional<TextTemplate> Of(std::string_view aXml);

  const PlainElement& E(int aIndex) const { return Doc.Elements[static_cast<std::size_t>(aIndex)]; }
  bool Is(int aIndex, std::string_view aName) const {
    return E(aIndex).Name == aName && InDSig(aIndex);
  }
  // Elements take the namespace in scope as a view of the one declaration: the text is
  // compared once per declaration, not per element (the note's namespace and the signature's
  // have the same length).
  bool InDSig(int aIndex) const {
    const std::string_view ns = E(aIndex).Ns;
    if (ns.data() != FLastNs.data() || ns.size() != FLastNs.size()) {
      FLastNs = ns;
      FLastInDSig = ns == kDSigText;
    }
    return FLastInDSig;
  }
  mutable std::string_view FLastNs;
  mutable bool FLastInDSig = false;
  std::string_view Algorithm(int aIndex) const {
    return Doc.Attribute(E(aIndex), "Algorithm").value_or(std::string_view());
  }
  bool HoldsNoElement(int aIndex) const {
    const auto next = static_cast<std::size_t>(aIndex) + 1;
    return next >= Doc.Elements.size() || Doc.Elements[next].Open >= E(aIndex).End;
  }
  // A method element: no content, an algorithm.
  bool Method(int aIndex, std::string_view aName) const {
    return Is(aIndex, aName) && E(aIndex).SelfClosed();
  }

  static constexpr std::string_view kDSigText = "http://www.w3.org/2000/09/xmldsig#";
};

std::optional<TextTemplate> TextTemplate::Of(std::string_view aXml) {
  constexpr std::string_view kC14n = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
  constexpr std::string_view kEnveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
  std::optional<PlainText> doc = PlainText::Read(aXml);
  if (!doc) return std::nullopt;
  TextTemplate t;
  t.Doc = std::move(*doc);
  const int count = static_cast<int>(t.Doc.Elements.size());
  for (int i = 0; i < count; ++i) {
    if (!t.Is(i, "Signature")) continue;
    if (t.Signature >= 0) return std::nullopt;
    t.Signature = i;
  }
  if (t.Signature < 0) return std::nullopt;
  for (int i = 0; i < count; ++i)
    if (t.InDSig(i) && !t.Doc.Within(i, t.Signature)) return std::nullopt;

  const auto parts = t.Doc.ChildElements(t.Signature);
  if (!parts || parts->size() < 2 || parts->size() > 3 || !t.Is((*parts)[0], "SignedInfo") ||
      !t.Is((*parts)[1], "SignatureValue") ||
      (parts->size() == 3 && !t.Is((*parts)[2], "KeyInfo")))
    return std::nullopt;
  t.SignedInfo = (*parts)[0];
  t.SignatureValue = (*parts)[1];
  t.KeyInfo = parts->size() == 3 ? (*parts)[2] : -1;
  if (!t.HoldsNoElement(t.SignatureValue)) return std::nullopt;

  const auto info = t.Doc.ChildElements(t.SignedInfo);
  if (!info || info->size() != 3 || !t.Method((*info)[0], "CanonicalizationMethod") ||
      t.Algorithm((*info)[0]) != kC14n || !t.Method((*info)[1], "SignatureMethod") ||
      !t.Is((*info)[2], "Reference"))
    return std::nullopt;
  t.SignatureMd = SignatureDigest(t.Algorithm((*info)[1]));
  const int reference = (*info)[2];
  const std::string_view uri = t.Doc.Attribute(t.E(reference), "URI").value_or(std::string_view());
  if (!t.SignatureMd || uri.size() < 2 || uri[0] != '#' || uri.find_first_of("&(") != uri.npos)
    return std::nullopt;

  const auto steps = t.Doc.ChildElements(reference);
  if (!steps || steps->empty()) return std::nullopt;
  std::size_t next = 0;
  if (t.Is((*steps)[0], "Transforms")) {
    const auto transforms = t.Doc.ChildElements((*steps)[0]);
    if (!transforms) return std::nullopt;
    bool enveloped = false, c14n = false;
    for (const int transform : *transforms) {
      if (!t.Method(transform, "Transform") || c14n) return std::nullopt;
      const std::string_view algorithm = t.Algorithm(transform);
      if (algorithm == kEnveloped && !enveloped)
        enveloped = true;
      else if (algorithm == kC14n)
        c14n = true;
      else
        return std::nullopt;
    }
    ++next;
  }
  if (steps->size() != next + 2 || !t.Method((*steps)[next], "DigestMethod") ||
      !t.Is((*steps)[next + 1], "DigestValue") || !t.HoldsNoElement((*steps)[next + 1]))
    return std::nullopt;
  t.ReferenceMd = ReferenceDigest(t.Algorithm((*steps)[next]));
  t.DigestValue = (*steps)[next + 1];
  if (!t.ReferenceMd) return std::nullopt;

  // The element named: the first whose Id is the name (as the tree's IDs are registered),
  // outside the signature and holding none of it.
  for (int i = 0; i < count && t.Apex < 0; ++i) {
    const std::optional<std::string_view> id = t.Doc.Attribute(t.E(i), "Id");
    if (!id) continue;
    if (id->find('&') != std::string_view::npos) return std::nullopt;
    if (*id == uri.substr(1)) t.Apex = i;
  }
  if (t.Apex < 0 || t.Doc.Within(t.Apex, t.Signature) || t.Doc.Within(t.Signature, t.Apex))
    return std::nullopt;

  // An empty element written as a pair of tags is written back as one tag that ends itself
  // (notes hold such elements: an item without its EAN); in the signature, only in what
  // signing replaces.
  for (int i = 0; i < count; ++i) {
    if (!t.E(i).EmptyPair || i == t.DigestValue || i == t.SignatureValue ||
        (t.KeyInfo >= 0 && t.Doc.Within(i, t.KeyInfo)))
      continue;
    if (t.Doc.Within(i, t.Signature)) return std::nullopt;
    t.EmptyPairs.push_back(i);
  }
  return t;
}

// A change of the text: [Begin, End) becomes Text.
struct Splice {
  std::size_t Begin = 0, End = 0;
  std::string Text;
};

// The element holding aContent alone, as the writer writes it.
Splice WithContent(const PlainText& aDoc, const PlainElement& aElement, std::string aContent) {
  if (!aElement.SelfClosed()) return {aElement.OpenEnd, aElement.Close, std::move(aContent)};
  std::string text(aDoc.Text.substr(aElement.Open, aElement.OpenEnd - 2 - aElement.Open));
  text += '>';
  text += aContent;
  text += "</";
  text.append(aElement.Name);
  text += '>';
  return {aElement.Open, aElement.End, std::move(text)};
}

// [aBegin, aEnd) of the text with the splices in it (in order, each inside the range).
std::string Spliced(std::string_view aText, std::size_t aBegin, std::size_t aEnd,
                    const std::vector<const Splice*>& aSplices, std::size_t aReserve = 0) {
  std::string r;
  r.reserve(aEnd - aBegin + aReserve);
  std::size_t at = aBegin;
  for (const Splice* s : aSplices) {
    r.append(aText.substr(at, s->Begin - at));
    r += s->Text;
    at = s->End;
  }
  r.append(aText.substr(at, aEnd - at));
  return r;
}

}  // namespace

DigitalSignature::DigitalSignature() : FImpl(std::make_unique<Impl>()) { StartSigningEngine(); }

DigitalSignature::~DigitalSignature() = default;

void DigitalSignature::SetSignature(const XmlNode& aSignature) {
  auto* node = static_cast<xmlNodePtr>(aSignature.Handle());
  FImpl->Signature = node && node->doc && IsDSig(node, "Signature") ? node : nullptr;
}

XmlNode DigitalSignature::Signature() const { return XmlNode::FromHandle(FImpl->Signature); }

void DigitalSignature::SetStore(const certstore::Store* aStore) { FImpl->Store = aStore; }

std::shared_ptr<const certstore::PrivateKey> DigitalSignature::CreateKeyFromCSP(
    int aProviderType, std::string_view aProviderName, std::string_view aContainer) {
  return certstore::AcquireKey(aProviderType, aProviderName, aContainer);
}

std::shared_ptr<const certstore::PrivateKey> DigitalSignature::Sign(
    const std::shared_ptr<const certstore::PrivateKey>& aKey, int aWriteKeyInfo) {
  ReportScope reports;
  FError.clear();
  try {
    const xmlNodePtr signature = FImpl->Signature;
    if (!signature) throw Exception("no signature element to sign");
    if (!aKey || !aKey->Handle()) return nullptr;
    FImpl->SetKey(aKey);
    auto* publicKey = static_cast<EVP_PKEY*>(aKey->Handle());
    std::string certificate;
    if (aWriteKeyInfo & (wkiCertificates | wkiKeyValue)) {
      const certstore::Certificate& owner = FImpl->CertificateOf(*aKey);
      if (!owner.IsNull()) {
        publicKey = X509_get0_pubkey(static_cast<X509*>(owner.Handle()));
        certificate = owner.Export();
      } else if (aWriteKeyInfo & wkiCertificates) {
        throw Exception("no certificate of the signing key for the key information");
      }
    }
    RegisterIds(signature->doc);
    TemplateEdit edit(signature->doc);
    EmptyValues(signature, edit);
    WriteKeyInformation(signature, aWriteKeyInfo, publicKey, certificate, edit);

    if (const std::optional<UsualSignedInfo> usual = UsualSignedInfo::Of(signature)) {
      ProcessReferences(signature, usual->References, xmlSecTransformOperationSign);
      const std::string value = usual->Sign(static_cast<EVP_PKEY*>(aKey->SigningHandle()));
      xmlNodeAddContentLen(usual->SignatureValue, X(value.c_str()), static_cast<int>(value.size()));
    } else {
      DSigContext ctx(nullptr);
      // The key information is written above; xmlsec's own writers are all left out but one
      // that writes nothing (an empty list would enable them all).
      if (xmlSecPtrListAdd(&ctx->keyInfoWriteCtx.enabledKeyData,
                           const_cast<void*>(static_cast<const void*>(xmlSecKeyDataRetrievalMethodId))) < 0)
        throw Exception(ReportScope::Reason("xmlsec signature context"));
      ctx.Lend(FImpl->SigningKey());
      if (xmlSecDSigCtxSign(ctx.Get(), signature) < 0 || ctx->status != xmlSecDSigStatusSucceeded)
        throw Exception(ReportScope::Reason("the signature could not be made"));
    }
    edit.Commit();
    return aKey;
  } catch (const Exception& e) {
    FError = e.Message();
    throw;
  }
}

std::optional<std::string> DigitalSignature::SignText(
    std::string_view aXml, const std::function<std::shared_ptr<const certstore::PrivateKey>()>& aKey,
    int aWriteKeyInfo) {
  if (aWriteKeyInfo != (wkiCertificates | wkiPurge)) return std::nullopt;
  std::optional<TextTemplate> t = TextTemplate::Of(aXml);
  if (!t) return std::nullopt;
  const std::shared_ptr<const certstore::PrivateKey> key = aKey();
  FError.clear();
  try {
    if (!key || !key->Handle()) throw Exception("no key to sign with");
    FImpl->SetKey(key);
    const certstore::Certificate& owner = FImpl->CertificateOf(*key);
    if (owner.IsNull()) throw Exception("no certificate of the signing key for the key information");
    if (FImpl->CertificateText.empty()) FImpl->CertificateText = owner.Export();
    const std::string& certificate = FImpl->CertificateText;

    // The referenced element's canonical form goes into the digest as it is written, without
    // a copy of it.
    PieceDigest referenced(t->ReferenceMd);
    t->Doc.Canonical(t->Apex, [&referenced](std::string_view aPiece) { referenced.Update(aPiece); });
    const Splice digest = WithContent(t->Doc, t->E(t->DigestValue), referenced.Base64());
    const PlainElement& info = t->E(t->SignedInfo);
    const std::string signedInfo = Spliced(aXml, info.Open, info.End, {&digest}, digest.Text.size());
    const std::optional<PlainText> infoDoc = PlainText::Read(signedInfo, info.Ns);
    if (!infoDoc) throw Exception("the signed information cannot be canonicalised");
    // A key held in memory signs by its thread's context, set up once for the digest.
    auto* context = static_cast<EVP_PKEY_CTX*>(key->SigningContext(t->SignatureMd));
    const std::string canonicalInfo = infoDoc->Canonical(0);
    const Splice value = WithContent(
        t->Doc, t->E(t->SignatureValue),
        context ? SignBase64(context, t->SignatureMd, canonicalInfo)
                : SignBase64(static_cast<EVP_PKEY*>(key->SigningHandle()), t->SignatureMd, canonicalInfo));
    const std::string data = "<X509Data><X509Certificate>" + certificate + "</X509Certificate></X509Data>";
    const Splice keyInfo = t->KeyInfo >= 0
                               ? WithContent(t->Doc, t->E(t->KeyInfo), data)
                               : Splice{t->E(t->SignatureValue).End, t->E(t->SignatureValue).End,
                                        "<KeyInfo>" + data + "</KeyInfo>"};
    // The splices in order: the empty pairs before the signature, its own, the pairs after.
    std::vector<Splice> pairs;
    pairs.reserve(t->EmptyPairs.size());  // the splices point into it
    std::vector<const Splice*> splices;
    splices.reserve(t->EmptyPairs.size() + 3);
    bool placed = false;
    for (const int i : t->EmptyPairs) {
      const PlainElement& e = t->E(i);
      if (!placed && e.Open > t->E(t->Signature).Open) {
        splices.insert(splices.end(), {&digest, &value, &keyInfo});
        placed = true;
      }
      std::string tag(aXml.substr(e.Open, e.OpenEnd - 1 - e.Open));
      tag += "/>";
      pairs.push_back({e.Open, e.End, std::move(tag)});
      splices.push_back(&pairs.back());
    }
    if (!placed) splices.insert(splices.end(), {&digest, &value, &keyInfo});
    // The writer ends the document with a line break.
    std::string r = Spliced(aXml, 0, t->E(0).End, splices,
                            digest.Text.size() + value.Text.size() + keyInfo.Text.size() + 1);
    r += '\n';
    return r;
  } catch (const Exception& e) {
    FError = e.Message();
    throw;
  }
}

bool DigitalSignature::Verify() {
  ReportScope reports;
  FError.clear();
  try {
    const xmlNodePtr signature = FImpl->Signature;
    if (!signature) {
      FError = "no signature element to verify";
      return false;
    }
    RegisterIds(signature->doc);
    // The key is the one the signature carries; its certificate is not checked against any
    // trust store.
    EVP_PKEY* const key = FImpl->KeyOfKeyInfo(signature);
    if (const std::optional<UsualSignedInfo> usual = UsualSignedInfo::Of(signature)) {
      if (const auto uri = ProcessReferences(signature, usual->References, xmlSecTransformOperationVerify)) {
        FError = DigestMismatch(*uri);
        return false;
      }
      if (usual->Verify(key)) return true;
      FError = kValueMismatch;
      return false;
    }
    DSigContext ctx(nullptr);
    ctx.Lend(FImpl->VerifyingSecKey());
    if (xmlSecDSigCtxVerify(ctx.Get(), signature) < 0) {
      FError = ReportScope::Reason("the signature cannot be verified");
      return false;
    }
    if (ctx->status == xmlSecDSigStatusSucceeded) return true;
    xmlSecPtrListPtr references = &ctx->signedInfoReferences;
    for (xmlSecSize i = 0; i < xmlSecPtrListGetSize(references); ++i) {
      auto* reference = static_cast<xmlSecDSigReferenceCtxPtr>(xmlSecPtrListGetItem(references, i));
      if (reference && reference->status != xmlSecDSigStatusSucceeded) {
        FError = DigestMismatch(reference->uri ? reinterpret_cast<const char*>(reference->uri) : "");
        return false;
      }
    }
    FError = kValueMismatch;
    return false;
  } catch (const Exception& e) {
    FError = e.Message();
    return false;
  }
}

}  // namespace kel::xml
