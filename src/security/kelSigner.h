// The XML signer: fills in an XML-DSig signature that stands as a template inside a document
// (digest values, signature value, the signer's certificate), with the key of a provider
// container, then trims the key information to the signer's one certificate. Created with
// its component and reused for each of its signatures; one thread.
#pragma once

#include <memory>
#include <string>

#include "platform/certstore/CertStore.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlSignature.h"

namespace kel {

// Removes line breaks, then turns every other character below 32 or from 127 to 255 into a
// blank (code points).
std::string CleanXml(std::string_view aText);

class TkelXmlSigner {
 public:
  TkelXmlSigner();
  virtual ~TkelXmlSigner();
  TkelXmlSigner(const TkelXmlSigner&) = delete;
  TkelXmlSigner& operator=(const TkelXmlSigner&) = delete;

  virtual int GetCurrentStore() const { return FCurrentStore; }
  virtual std::string GetProviderName() const { return FProviderName; }
  virtual std::string GetRSAKey() const { return FRSAKey; }
  // Opens the store again at that location; EkelCertStoreException when it cannot.
  virtual void SetCurrentStore(int aValue);
  virtual void SetProviderName(const std::string& aValue) { FProviderName = aValue; }
  virtual void SetRSAKey(const std::string& aValue) { FRSAKey = aValue; }
  void SetCertificateData(const std::string& aValue) { FCertificateData = aValue; }
  const std::string& CertificateData() const { return FCertificateData; }

  // Sign the first signature template of the text (or the last one whose Id is aId) and
  // replace the text with the signed document; on failure the text is left as it was.
  virtual void SignXML(std::string& aXml);
  virtual void SignXML(std::string& aXml, const std::string& aId);
  // Signs the first signature template of the file and rewrites the file.
  virtual void SignFile(const std::string& aFileName);

 protected:
  virtual void InitializeObjects();
  virtual void CheckObjectsInitialized();
  virtual void SelectSignature();
  virtual void SelectSignatureById(const std::string& aId);
  virtual void RemoveExtraCertificates();
  virtual void RemoveExtraKeyData();
  virtual void RemoveExtraKeyDataById(const std::string& aId);
  virtual void Sign();
  virtual void SignById(const std::string& aId);
  virtual void SaveXmlToFile(const std::string& aFileName, const std::string& aXml);
  virtual int FindKeyIndex();

 private:
  void SignTemplate();
  // The key of the provider and container, the store set for its certificate;
  // EkelSignatureException when there is none.
  std::shared_ptr<const certstore::PrivateKey> SigningKey();
  void KeepKeyDataAt(const xml::XmlNode& aSignature, int aPosition);
  // The store of CurrentStore, read again when the number changed since.
  certstore::Store* SigningStore();

  std::string FRSAKey;
  std::unique_ptr<xml::XmlDocument> FXmlDoc;
  std::unique_ptr<xml::DigitalSignature> FXmlDSig;
  std::unique_ptr<certstore::Store> FCertStore;
  bool FObjectsAreInitialized = false;
  std::string FProviderName;
  int FCurrentStore = 0;
  bool FStoreToOpen = false;  // the number changed since the store was read
  std::string FCertificateData;
};

}  // namespace kel
