// The second manual's interface: each service call loads the state's SOAP 1.2 envelope
// template, fills it with the state code and the escaped request document and posts it with
// the SOAP client: a query retried once, a request that changes the authority's state sent
// again only when it certainly never left.
#pragma once

#include "transport/kelNFEInterface.h"

namespace kel {

class TkelNFE40Intf : public TkelNFEInterface {
 public:
  using TkelNFEInterface::TkelNFEInterface;

  std::string CalculaChaveNFe(const std::string& aDtEmissao, const std::string& aUF,
                              const std::string& aCNPJ, const std::string& aModelo,
                              const std::string& aSerie, const std::string& aNRNota,
                              const std::string& aCodSistema, const std::string& aTpEmis) override;
  std::string StatusDoServico() override;
  std::string CancelarNF(const std::string& aCancelamentoAssinado) override;
  std::string ConsultarNF(const std::string& aNotaID) override;
  std::string InutilizarNF(const std::string& aInutilizacaoAssinada) override;
  std::string EnviarNF(const std::string& aNumLote, const std::string& aLoteNotas) override;
  std::string ConsultarRecibo(const std::string& aNumRecibo) override;
  std::string ConsultarCadastro(const std::string& aUF, const std::string& aXmlDocumento) override;

  // A service of the second manual: its servers-file key, action, namespace, result element
  // and envelope template.
  struct Service {
    const char* Key;
    const char* SoapAction;
    const char* TargetNamespace;
    const char* ResultTag;
    const char* Envelope;
  };
  static const Service kStatus, kRecepcao, kRetRecepcao, kCancelamento, kInutilizacao,
      kConsulta, kCadastro;

 private:
  std::string Call(const Service& aService, const std::string& aDocument, bool aChangesState = false);
};

}  // namespace kel
