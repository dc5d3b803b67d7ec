// The interface of manual 7.0 (layout 4.00): each service call loads the state's SOAP 1.2
// envelope template (no header: the version travels in the data message's versao), puts the
// escaped request document into its nfeDadosMsg and posts it with the action in the content
// type; the answer is the child of nfeResultMsg. A query is asked again after any failure, a
// request that changes the authority's state only when it certainly never left. The servers
// file holds model 55's addresses under the service's key and model 65's under the key with
// "_65" (NFeAutorizacao4_65).
#pragma once

#include <string_view>

#include "transport/kelNFEInterface.h"

namespace kel {

class TkelNFE70Intf : public TkelNFEInterface {
 public:
  using TkelNFEInterface::TkelNFEInterface;

  // A service of layout 4.00: its servers-file key, WSDL operation (the body's namespace is
  // ".../wsdl/" + operation), method (the action is namespace + "/" + method), the element
  // whose child is the answer, the envelope template, and whether the national authority
  // serves it (section AN of the servers file, templates of the AN folder) for every state.
  struct Service {
    const char* Key;
    const char* Operation;
    const char* Method;
    const char* ResultTag;
    const char* Envelope;
    bool Nacional = false;
  };
  static const Service kStatus, kAutorizacao, kRetAutorizacao, kConsultaProtocolo, kInutilizacao,
      kRecepcaoEvento, kCadastro, kDistribuicaoDFe;
  // The event service of the national authority (EPEC), for every state.
  static const Service kRecepcaoEventoAN;

  std::string CalculaChaveNFe(const std::string& aDtEmissao, const std::string& aUF,
                              const std::string& aCNPJ, const std::string& aModelo,
                              const std::string& aSerie, const std::string& aNRNota,
                              const std::string& aCodSistema, const std::string& aTpEmis) override;
  std::string StatusDoServico() override;
  // The cancellation of this layout is an event (110111), not a service of its own.
  std::string CancelarNF(const std::string& aCancelamentoAssinado) override;
  std::string ConsultarNF(const std::string& aNotaID) override;
  std::string InutilizarNF(const std::string& aInutilizacaoAssinada) override;
  std::string EnviarNF(const std::string& aNumLote, const std::string& aLoteNotas) override;
  std::string ConsultarRecibo(const std::string& aNumRecibo) override;
  std::string ConsultarCadastro(const std::string& aUF, const std::string& aXmlDocumento) override;

  // One call of aService with the request document aDocument, at the address of aModelo ("55"
  // or "65"; empty: the configured model). aChangesState: posted once (see above).
  std::string Chamar(const Service& aService, const std::string& aDocument, bool aChangesState,
                     const std::string& aModelo = {});
  // The servers-file key of aService for aModelo.
  static std::string ChaveServidor(const Service& aService, std::string_view aModelo);
  // The SOAP envelope of aService around aDocument, as it is posted.
  std::string Envelope(const Service& aService, const std::string& aDocument) const;
  // The content type that carries aService's action.
  static std::string ContentType(const Service& aService);
  // The model of the first <mod> of a document ("" when it has none).
  static std::string ModeloDoDocumento(std::string_view aDocumento);
};

}  // namespace kel
