#include "security/kelSigner.h"

#include <cerrno>
#include <cstring>
#include <exception>

#include "foundation/kelException.h"
#include "foundation/kelUtils.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"
#include "platform/xml/XPath.h"

namespace kel {

namespace {

// The nodes ".//na:Signature" and its kin select, na being the XML-DSig namespace.
constexpr std::string_view kDSig = "http://www.w3.org/2000/09/xmldsig#";

// An empty list gives a null node, so callers test IsNull instead of the list's size.
xml::XmlNode First(const std::vector<xml::XmlNode>& aNodes) {
  return aNodes.empty() ? xml::XmlNode() : aNodes.front();
}
constexpr int kProvRsaFull = 1;
// Certificates in the key information, and what it held before purged.
constexpr int kWriteKeyInfo = xml::wkiCertificates | xml::wkiPurge;

}  // namespace

// The slice from start to i copies a character with all its bytes, since NextCodePoint moves i
// past the whole of it. "a\r\n\tb" becomes "a b": the two line breaks vanish and the tab turns
// into a blank. An accented letter such as é (233) also becomes one blank.
std::string CleanXml(std::string_view aText) {
  std::string out;
  out.reserve(aText.size());
  std::size_t i = 0;
  while (i < aText.size()) {
    const std::size_t start = i;
    const char32_t c = rtl::NextCodePoint(aText, i);
    if (c == '\r' || c == '\n') continue;
    if (c < 32 || (c >= 127 && c <= 255))
      out += ' ';
    else
      out.append(aText.substr(start, i - start));
  }
  return out;
}

TkelXmlSigner::TkelXmlSigner() { InitializeObjects(); }

TkelXmlSigner::~TkelXmlSigner() = default;

// Called from the constructor, where a derived class's override does not run. The store opened
// here serves until SetCurrentStore is called, and a failure to open it keeps the signer from
// being constructed.
void TkelXmlSigner::InitializeObjects() {
  FXmlDSig = std::make_unique<xml::DigitalSignature>();
  FXmlDoc = std::make_unique<xml::XmlDocument>();
  FCertStore = std::make_unique<certstore::Store>();
  try {
    FCertStore->Open(FCurrentStore, "MY", certstore::omReadOnly);
  } catch (const Exception&) {
    throw CreateFmt<EkelDependencyException>("CertStore Open failed %d", {FCurrentStore});
  }
  FObjectsAreInitialized = true;
}

void TkelXmlSigner::CheckObjectsInitialized() {
  if (!FObjectsAreInitialized)
    throw EkelSignatureException("Must initialize objects before loading signature.");
}

// The store is read when a signature needs it: a component sets the number several times
// while it loads, and most operations never sign.
void TkelXmlSigner::SetCurrentStore(int aValue) {
  // The range is checked before anything is stored, so a refused number leaves the previous store
  // in use.
  if (aValue < certstore::slMemory || aValue > certstore::slSmartCard)
    throw CreateFmt<EkelCertStoreException>("CertStore Open failed, %d", {aValue});
  FCurrentStore = aValue;
  FStoreToOpen = true;
}

// The flag is cleared after a successful Open, so a store that failed to open is tried again at
// the next signature.
certstore::Store* TkelXmlSigner::SigningStore() {
  if (FStoreToOpen) {
    try {
      FCertStore->Open(FCurrentStore, "MY", certstore::omReadOnly);
    } catch (const Exception&) {
      throw CreateFmt<EkelCertStoreException>("CertStore Open failed, %d", {FCurrentStore});
    }
    FStoreToOpen = false;
  }
  return FCertStore.get();
}

void TkelXmlSigner::SignXML(std::string& aXml) {
  CheckObjectsInitialized();
  // A note in plain text is signed as text: the same bytes as the tree's round trip gives,
  // without it (parsing, writing and freeing the tree cost a third of a signature).
  if (std::optional<std::string> text = FXmlDSig->SignText(aXml, [this] { return SigningKey(); },
                                                           kWriteKeyInfo)) {
    aXml = std::move(*text);
    return;
  }
  if (!FXmlDoc->LoadXml(aXml))
    throw EkelSignatureException("Could not load xml. The Xml could be invalid.");
  SelectSignature();
  Sign();
  aXml = FXmlDoc->Xml();
}

void TkelXmlSigner::SignXML(std::string& aXml, const std::string& aId) {
  CheckObjectsInitialized();
  if (!FXmlDoc->LoadXml(aXml))
    throw EkelSignatureException("Could not load xml. The Xml could be invalid.");
  SelectSignatureById(aId);
  SignById(aId);
  aXml = FXmlDoc->Xml();
}

void TkelXmlSigner::SignFile(const std::string& aFileName) {
  CheckObjectsInitialized();
  if (!rtl::FileExists(aFileName))
    throw CreateFmt<EkelSignatureException>("Cannot find the file: %s.", {aFileName});
  if (!FXmlDoc->LoadFile(aFileName))
    throw CreateFmt<EkelSignatureException>("Could not load file: %s", {aFileName});
  SelectSignature();
  Sign();
  SaveXmlToFile(aFileName, FXmlDoc->Xml());
}

void TkelXmlSigner::SelectSignature() {
  // The engine may still point into the previous document.
  FXmlDSig->SetSignature(xml::XmlNode());
  FXmlDSig->SetSignature(First(xml::DescendantElements(*FXmlDoc, kDSig, "Signature", true)));
  if (FXmlDSig->Signature().IsNull())
    throw EkelSignatureException("Failed to set the signature property");
}

void TkelXmlSigner::SelectSignatureById(const std::string& aId) {
  FXmlDSig->SetSignature(xml::XmlNode());
  for (const auto& node : xml::DescendantElements(*FXmlDoc, kDSig, "Signature"))
    if (node.HasAttribute("Id") && node.Attribute("Id") == aId) FXmlDSig->SetSignature(node);
  if (FXmlDSig->Signature().IsNull())
    throw EkelSignatureException("Failed to set the signature property");
}

void TkelXmlSigner::SignTemplate() {
  if (FXmlDSig->Signature().IsNull()) throw EkelSignatureException("Invalid signature template");
  if (!FXmlDSig->Sign(SigningKey(), kWriteKeyInfo)) throw EkelSignatureException("Sign failed.");
}

std::shared_ptr<const certstore::PrivateKey> TkelXmlSigner::SigningKey() {
  std::shared_ptr<const certstore::PrivateKey> key;
  try {
    key = FXmlDSig->CreateKeyFromCSP(kProvRsaFull, FProviderName, FRSAKey);
  } catch (const std::exception& e) {
    throw CreateFmt<EkelSignatureException>(
        "Erro ao assinar documento [ProviderName %s, RSAKey %s]\r\nMensagem %s",
        {FProviderName, FRSAKey, std::string(e.what())});
  }
  if (!key)
    throw CreateFmt<EkelSignatureException>("Invalid key: %s. Check your certified information.",
                                            {FRSAKey});
  // The store is looked in only for a key whose provider does not know its certificate: the
  // engine takes a key's own certificate without it, and listing the store on every note
  // cost as much as parsing the note.
  FXmlDSig->SetStore(key->Owner().IsNull() ? SigningStore() : nullptr);
  return key;
}

// Trimming after signing leaves the signature value valid: XML-DSig computes it over SignedInfo,
// and KeyInfo stands outside that element.
void TkelXmlSigner::Sign() {
  SignTemplate();
  RemoveExtraCertificates();
}

void TkelXmlSigner::SignById(const std::string& aId) {
  SignTemplate();
  RemoveExtraKeyDataById(aId);
}

// Keeps the first X509Data whose certificate is the signer's, and those without any
// certificate; every other X509Data of the key information goes.
void TkelXmlSigner::RemoveExtraCertificates() {
  const xml::XmlNode keyInfo = First(xml::DescendantElements(*FXmlDoc, kDSig, "KeyInfo", true));
  if (keyInfo.IsNull()) return;
  const std::vector<xml::XmlNode> data = xml::DescendantElements(keyInfo, kDSig, "X509Data");
  // A single X509Data stays, whatever certificate it holds.
  if (data.size() <= 1) return;
  bool kept = false;
  for (const auto& x509 : data) {
    for (const auto& child : x509.ChildNodes()) {
      if (rtl::UpperCase(child.NodeName()) != "X509CERTIFICATE") continue;
      // The text is compared without blanks because Base64 in XML may be wrapped over lines;
      // FCertificateData must therefore hold none itself. With certificates A, S, S and S the
      // signer's, the first block is removed as different, the second is kept, and the third goes
      // because kept is already true.
      if (RemoveBlanks(child.Text()) != FCertificateData || kept) {
        x509.Remove();
        break;
      }
      kept = true;
    }
  }
}

// Gives the 1-based position of the certificate whose key container is FRSAKey, or 0 when the name
// is blank or no item matches. A match on the second item gives 2. It opens a store of its own,
// apart from the one handed to the engine.
int TkelXmlSigner::FindKeyIndex() {
  if (rtl::Trim(FRSAKey).empty()) return 0;
  certstore::Store store;
  store.Open(FCurrentStore, "MY", certstore::omMaximumAllowed);
  for (int i = 1; i <= store.Count(); ++i) {
    try {
      if (store.Item(i).PrivateKey().ContainerName == FRSAKey) return i;
    } catch (const Exception&) {
      // a certificate whose key cannot be read is no candidate
    }
  }
  return 0;
}

void TkelXmlSigner::KeepKeyDataAt(const xml::XmlNode& aSignature, int aPosition) {
  const xml::XmlNode keyInfo = First(xml::DescendantElements(aSignature, kDSig, "KeyInfo", true));
  if (keyInfo.IsNull()) return;
  const std::vector<xml::XmlNode> data = xml::DescendantElements(keyInfo, kDSig, "X509Data");
  if (data.size() <= 1) return;
  // aPosition counts from 1 and the vector from 0: with three blocks and position 2, indexes 0 and
  // 2 are removed. The vector was filled beforehand, so removing nodes does not disturb the loop.
  for (std::size_t i = 0; i < data.size(); ++i)
    if (static_cast<int>(i) != aPosition - 1) data[i].Remove();
}

// Nothing calls the Id-less form; it keeps the key data of the first signature.
void TkelXmlSigner::RemoveExtraKeyData() {
  const int p = FindKeyIndex();
  if (p == 0) return;
  const xml::XmlNode signature = First(xml::DescendantElements(*FXmlDoc, kDSig, "Signature", true));
  if (!signature.IsNull()) KeepKeyDataAt(signature, p);
}

void TkelXmlSigner::RemoveExtraKeyDataById(const std::string& aId) {
  const int p = FindKeyIndex();
  // Without a matching container the key information stays as the engine wrote it.
  if (p == 0) return;
  xml::XmlNode signature;
  for (const auto& node : xml::DescendantElements(*FXmlDoc, kDSig, "Signature"))
    if (node.HasAttribute("Id") && node.Attribute("Id") == aId) signature = node;
  if (!signature.IsNull()) KeepKeyDataAt(signature, p);
}

// The signed document is written as serialised: one line (no indentation) and a line break.
// Cleaning it as CleanXml does would change signed text (an accented letter, a line break
// inside a value) and break the signature it just made.
void TkelXmlSigner::SaveXmlToFile(const std::string& aFileName, const std::string& aXml) {
  std::string text = aXml;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!rtl::ReplaceFileBytes(aFileName, text + "\n"))
    throw CreateFmt<EkelSignatureException>("Could not write file: %s: %s",
                                            {aFileName, std::strerror(errno)});
}

}  // namespace kel
