// The web-service interface of one version of the integration manual: request documents
// from the state's templates, the endpoint of each service from the servers file, and the
// seven service calls that the manual's transport makes. The component owns one and replaces
// it when the manual version changes. One thread per component.
#pragma once

#include <string>
#include <string_view>

#include "transport/kelNFeData.h"

namespace kel {

class TkelNFEInterface {
 public:
  // Stores the settings record (not owned; the component keeps it alive and current).
  explicit TkelNFEInterface(const TNFeData* aNFEData);
  virtual ~TkelNFEInterface();
  TkelNFEInterface(const TkelNFEInterface&) = delete;
  TkelNFEInterface& operator=(const TkelNFEInterface&) = delete;

  virtual std::string GetPedido_Status();
  virtual std::string GetPedido_CancelarNF(const std::string& aCancelamentoAssinado);
  virtual std::string GetPedido_ConsultarNF(const std::string& aNotaID);
  virtual std::string GetPedido_ConsultaRecibo(const std::string& aNumRecibo);
  virtual std::string GetPedido_InutilizarNF(const std::string& aInutilizacaoAssinado);
  virtual std::string GetPedido_ConsultaCadastro(const std::string& aUF,
                                                 const std::string& aXmlDocumento);
  virtual std::string CalculaChaveNFe(const std::string& aDtEmissao, const std::string& aUF,
                                      const std::string& aCNPJ, const std::string& aModelo,
                                      const std::string& aSerie, const std::string& aNRNota,
                                      const std::string& aCodSistema,
                                      const std::string& aTpEmis) = 0;
  virtual std::string StatusDoServico() = 0;
  virtual std::string CancelarNF(const std::string& aCancelamentoAssinado) = 0;
  virtual std::string ConsultarNF(const std::string& aNotaID) = 0;
  virtual std::string InutilizarNF(const std::string& aInutilizacaoAssinada) = 0;
  virtual std::string EnviarNF(const std::string& aNumLote, const std::string& aLoteNotas) = 0;
  virtual std::string ConsultarRecibo(const std::string& aNumRecibo) = 0;
  virtual std::string ConsultarCadastro(const std::string& aUF,
                                        const std::string& aXmlDocumento) = 0;

  const TOnGetValidCertificate& OnGetValidCertificate() const { return FOnGetValidCertificate; }
  void SetOnGetValidCertificate(TOnGetValidCertificate aEvent) {
    FOnGetValidCertificate = std::move(aEvent);
  }
  const TNFeData& NFEData() const { return *FNFEData; }

  // The template's text from the state's folder of the templates directory (or aFolder's),
  // accents replaced; EkelTemplateNotFoundException when the file is missing.
  std::string LoadWsTemplate(const std::string& aFileName, const std::string& aFolder = {}) const;
  // The service's address in the state's section of the servers file (or aSection);
  // EkelNFeAddressException when there is none.
  std::string GetServerUrl(const std::string& aServiceKey, const std::string& aSection = {}) const;
  // Drops the first bare `<?xml version="1.0"?>` and every CR LF pair.
  static std::string StripXmlDeclaration(std::string_view aText);
  // Letters above 127 as numeric references, a stray ampersand as &amp;, markup as it is.
  static std::string EscapeXml(std::string_view aText);

 protected:
  const TNFeData* FNFEData;
  TOnGetValidCertificate FOnGetValidCertificate;
};

}  // namespace kel
