// The second class of the component chain: the certificate holder plus its signer, the
// request templates and XML schemas directories, and the loading of template files.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/kelUtils.h"
#include "security/kelCertificateHolder.h"
#include "security/kelSigner.h"

namespace kel {

class TkelXMLExtension : public TkelCertificateHolder {
 public:
  TkelXMLExtension();
  ~TkelXMLExtension() override;

  // A non-empty value is resolved with the path rule first, when the folder is first asked
  // for (an operation that validates nothing looks at no schemas folder).
  virtual void SetDiretorioEsquemas(const std::string& aValue);
  // The stored values resolved with the path rule.
  virtual std::string GetDiretorioTemplates() const;
  virtual std::string GetDiretorioEsquemas() const;
  virtual std::string LoadSignatureTemplate();
  // A non-empty value gets a trailing separator.
  virtual void SetDiretorioTemplates(const std::string& aValue);
  // Sign with the holder's key data: the first signature template, or the one with that Id.
  virtual void AssinarXml(std::string& aXml);
  virtual void AssinarXml(std::string& aXml, const std::string& aId);
  // The holder's key's RSA-SHA1 signature of a plain text, in Base64 (the offline QR code of
  // the consumer invoice); EkelSignatureException when the key cannot be had or sign.
  std::string AssinarTexto(const std::string& aTexto);
  // The file's text with its accented letters replaced; EkelTemplateNotFoundException when
  // the file does not exist.
  virtual std::string LoadTemplate(const std::string& aFileName);

  void SetTipoCertificado(TCertificadoKind aValue) override;
  void SaveConfig(const std::string& aFileName) override;
  int CheckNomeCertificado() override;

  TkelXmlSigner& XmlSigner() { return *FXmlSigner; }
  // The stored values, as written back by SaveConfig.
  const std::string& DiretorioTemplatesField() const { return FDiretorioTemplates; }
  const std::string& DiretorioEsquemasField() const;

 protected:
  // The templates and schemas folders.
  void ReadConfigKeys() override;

 private:
  void PassKeyData();

  mutable std::string FDiretorioEsquemas = "Esquemas\\";
  // The value set and not yet resolved.
  mutable std::optional<std::string> FEsquemasPorResolver;
  std::string FDiretorioTemplates;
  // Each folder resolved once while its value stays (a call reads many templates).
  mutable TResolvedPath FTemplatesResolvido, FEsquemasResolvido;
  std::unique_ptr<TkelXmlSigner> FXmlSigner;
};

}  // namespace kel
