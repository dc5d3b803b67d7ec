#include "transport/kelNFE40Intf.h"

#include "foundation/kelNFeCodes.h"
#include "platform/rtl/Format.h"
#include "transport/kelSOAPClient.h"

namespace kel {

// The prefix is joined to the literals at compile time and the macro is dropped after the last
// record. Every record follows one pattern: the action is the namespace, a slash and the
// operation, and the result element is the operation with Result added, as nfeRecepcaoLote2 gives
// nfeRecepcaoLote2Result. A change to one of these fields usually means changing the others.
#define KEL_NFE_NS "http://www.portalfiscal.inf.br/nfe"

// The taxpayer register is posted with its published operation: a service that dispatches
// on the action refuses the bare namespace, and its answer sits in consultaCadastro2Result.
const TkelNFE40Intf::Service TkelNFE40Intf::kStatus = {
    "NfeStatusServico2", KEL_NFE_NS "/wsdl/NfeStatusServico2/nfeStatusServicoNF2",
    KEL_NFE_NS "/wsdl/NfeStatusServico2", "nfeStatusServicoNF2Result", "pedido_status.soap"};
const TkelNFE40Intf::Service TkelNFE40Intf::kRecepcao = {
    "NfeRecepcao2", KEL_NFE_NS "/wsdl/NfeRecepcao2/nfeRecepcaoLote2",
    KEL_NFE_NS "/wsdl/NfeRecepcao2", "nfeRecepcaoLote2Result", "pedido_enviarnfe.soap"};
const TkelNFE40Intf::Service TkelNFE40Intf::kRetRecepcao = {
    "NfeRetRecepcao2", KEL_NFE_NS "/wsdl/NfeRetRecepcao2/nfeRetRecepcao2",
    KEL_NFE_NS "/wsdl/NfeRetRecepcao2", "nfeRetRecepcao2Result", "pedido_consultarecibo.soap"};
const TkelNFE40Intf::Service TkelNFE40Intf::kCancelamento = {
    "NfeCancelamento2", KEL_NFE_NS "/wsdl/NfeCancelamento2/nfeCancelamentoNF2",
    KEL_NFE_NS "/wsdl/NfeCancelamento2", "nfeCancelamentoNF2Result", "pedido_cancelarnf.soap"};
const TkelNFE40Intf::Service TkelNFE40Intf::kInutilizacao = {
    "NfeInutilizacao2", KEL_NFE_NS "/wsdl/NfeInutilizacao2/nfeInutilizacaoNF2",
    KEL_NFE_NS "/wsdl/NfeInutilizacao2", "nfeInutilizacaoNF2Result", "pedido_inutilizarnf.soap"};
const TkelNFE40Intf::Service TkelNFE40Intf::kConsulta = {
    "NfeConsulta2", KEL_NFE_NS "/wsdl/NfeConsulta2/nfeConsultaNF2",
    KEL_NFE_NS "/wsdl/NfeConsulta2", "nfeConsultaNF2Result", "pedido_consultanf.soap"};
// The key cannot be derived from the namespace here: the servers file is asked for CadConsulta2,
// while the namespace ends in CadConsultaCadastro2.
const TkelNFE40Intf::Service TkelNFE40Intf::kCadastro = {
    "CadConsulta2", KEL_NFE_NS "/wsdl/CadConsultaCadastro2/consultaCadastro2",
    KEL_NFE_NS "/wsdl/CadConsultaCadastro2", "consultaCadastro2Result",
    "pedido_consultacadastro.soap"};

#undef KEL_NFE_NS

std::string TkelNFE40Intf::Call(const Service& aService, const std::string& aDocument,
                                bool aChangesState) {
  TkelSOAPClient client;
  client.SetURL(GetServerUrl(aService.Key));
  client.SetSoapAction(aService.SoapAction);
  if (FOnGetValidCertificate) client.SetOnGetCertificate(FOnGetValidCertificate);
  client.SetTargetNamespace(aService.TargetNamespace);
  client.SetResultTag(aService.ResultTag);
  const std::string envelope =
      Format(LoadWsTemplate(aService.Envelope), {FNFEData->LocalCode, EscapeXml(aDocument)});
  // A query is asked again after any failure; a request that changes the authority's state is
  // sent again only when it certainly never left (a second lot would come back as duplicates).
  return aChangesState ? client.PostOnce(envelope) : client.Post(envelope, true);
}

std::string TkelNFE40Intf::CalculaChaveNFe(const std::string& aDtEmissao, const std::string& aUF,
                                           const std::string& aCNPJ, const std::string& aModelo,
                                           const std::string& aSerie, const std::string& aNRNota,
                                           const std::string& aCodSistema,
                                           const std::string& aTpEmis) {
  // The emission type goes between the system code and the note number, not last as in this
  // method's own parameters.
  return GerarChaveNFe2(aDtEmissao, aUF, aCNPJ, aCodSistema, aTpEmis, aNRNota, aSerie, aModelo);
}

std::string TkelNFE40Intf::StatusDoServico() { return Call(kStatus, GetPedido_Status()); }

std::string TkelNFE40Intf::CancelarNF(const std::string& aCancelamentoAssinado) {
  return Call(kCancelamento, GetPedido_CancelarNF(aCancelamentoAssinado), true);
}

std::string TkelNFE40Intf::ConsultarNF(const std::string& aNotaID) {
  return Call(kConsulta, GetPedido_ConsultarNF(aNotaID));
}

std::string TkelNFE40Intf::InutilizarNF(const std::string& aInutilizacaoAssinada) {
  return Call(kInutilizacao, GetPedido_InutilizarNF(aInutilizacaoAssinada), true);
}

// The lot number travels inside the lot the component built.
std::string TkelNFE40Intf::EnviarNF(const std::string&, const std::string& aLoteNotas) {
  return Call(kRecepcao, aLoteNotas, true);
}

std::string TkelNFE40Intf::ConsultarRecibo(const std::string& aNumRecibo) {
  return Call(kRetRecepcao, GetPedido_ConsultaRecibo(aNumRecibo));
}

std::string TkelNFE40Intf::ConsultarCadastro(const std::string& aUF,
                                             const std::string& aXmlDocumento) {
  // aUF only fills the request document. The endpoint, the template folder and the state code in
  // the envelope still come from the settings, so a query about another state goes to the
  // configured state's service.
  return Call(kCadastro, GetPedido_ConsultaCadastro(aUF, aXmlDocumento));
}

}  // namespace kel
