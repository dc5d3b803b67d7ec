// The first manual's interface (manual versions 2.0.2a and 3.0): each service call sends the
// state's header template and the request document as the two string parameters of the
// registered SOAP 1.1 operation.
#pragma once

#include "transport/kelNFEInterface.h"

namespace kel {

struct TkelRegisteredService;

class TkelNFE30Intf : public TkelNFEInterface {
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

 private:
  // How a call reports its failures: as EkelSoapException (a query), the same but an answer
  // lost after the request left as EAnswerLost (a request that changes the authority's
  // state), or with their own class (the taxpayer register).
  enum TCallKind { ckQuery, ckChangesState, ckPassFailures };
  // One call: header template, endpoint key, registered interface, and the request document
  // made inside the call (so a failure there is reported as the call's).
  std::string Call(const char* aHeader, const char* aKey, const char* aInterface,
                   const std::function<std::string()>& aData, TCallKind aKind = ckQuery);
};

}  // namespace kel
