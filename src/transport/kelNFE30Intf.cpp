#include "transport/kelNFE30Intf.h"

#include "foundation/kelNFeCodes.h"
#include "kelNFELib.hpp"
#include "platform/inet/InetRequest.h"
#include "transport/kelHTTPReqResp.h"
#include "transport/kelSoapAnswer.h"

namespace kel {

std::string TkelNFE30Intf::Call(const char* aHeader, const char* aKey, const char* aInterface,
                                const std::function<std::string()>& aData, TCallKind aKind) {
  const std::string header = LoadWsTemplate(aHeader);
  THTTPReqResp transport;
  if (!FOnGetValidCertificate) throw EkelException("OnGetValidCertificate not assigned");
  const TOnGetValidCertificate callback = FOnGetValidCertificate;
  transport.OnBeforePost = [callback](THTTPReqResp* aTransport, inet::Request* aRequest) {
    callback(aTransport, aRequest);
    if (!aTransport->UserName.empty() && !aTransport->Password.empty()) {
      aRequest->SetOption(inet::ioProxyUserName, aTransport->UserName);
      aRequest->SetOption(inet::ioProxyPassword, aTransport->Password);
    }
  };
  const std::string url = GetServerUrl(aKey);
  const TkelRegisteredService* service = FindRegisteredService(aInterface);
  // One post for every call; a request that changes the authority's state and left before
  // its answer was lost says so.
  try {
    return InvokeDocumentService(transport, *service, url, header, aData());
  } catch (const ETransferFailure& e) {
    if (aKind == ckChangesState && e.Sent()) throw EAnswerLost(e.Message());
    if (aKind == ckPassFailures) throw;
    throw EkelSoapException(e.Message());
  } catch (const EkelSoapException&) {
    throw;  // a fault, or an answer lost
  } catch (const Exception& e) {
    if (aKind == ckPassFailures) throw;
    throw EkelSoapException(e.Message());
  }
}

std::string TkelNFE30Intf::CalculaChaveNFe(const std::string& aDtEmissao, const std::string& aUF,
                                           const std::string& aCNPJ, const std::string& aModelo,
                                           const std::string& aSerie, const std::string& aNRNota,
                                           const std::string& aCodSistema, const std::string&) {
  // The key routine takes the arguments in another order, with the series after the note number
  // and the model last. All are strings, so the compiler would not notice a swap. The last
  // parameter plays no part in this key.
  return GerarChaveNFe1(aDtEmissao, aUF, aCNPJ, aCodSistema, aNRNota, aSerie, aModelo);
}

std::string TkelNFE30Intf::StatusDoServico() {
  return Call("cabec_status.xml", "NfeStatusServico", "NfeStatusServicoSoap",
              [this] { return GetPedido_Status(); });
}

std::string TkelNFE30Intf::EnviarNF(const std::string&, const std::string& aLoteNotas) {
  return Call("cabec_enviarnota.xml", "NfeRecepcao", "NfeRecepcaoSoap",
              [&aLoteNotas] { return aLoteNotas; }, ckChangesState);
}

std::string TkelNFE30Intf::ConsultarRecibo(const std::string& aNumRecibo) {
  return Call("cabec_consultarecibo.xml", "NfeRetRecepcao", "NfeRetRecepcaoSoap",
              [&] { return GetPedido_ConsultaRecibo(aNumRecibo); });
}

std::string TkelNFE30Intf::CancelarNF(const std::string& aCancelamentoAssinado) {
  return Call("cabec_cancelarnf.xml", "NfeCancelamento", "NfeCancelamentoSoap",
              [&] { return GetPedido_CancelarNF(aCancelamentoAssinado); }, ckChangesState);
}

std::string TkelNFE30Intf::InutilizarNF(const std::string& aInutilizacaoAssinada) {
  return Call("cabec_inutilizarnf.xml", "NfeInutilizacao", "NfeInutilizacaoSoap",
              [&] { return GetPedido_InutilizarNF(aInutilizacaoAssinada); }, ckChangesState);
}

std::string TkelNFE30Intf::ConsultarNF(const std::string& aNotaID) {
  return Call("cabec_consultanf.xml", "NfeConsulta", "NfeConsultaSoap",
              [&] { return GetPedido_ConsultarNF(aNotaID); });
}

// The taxpayer register lets its failures pass with their own class.
std::string TkelNFE30Intf::ConsultarCadastro(const std::string& aUF,
                                             const std::string& aXmlDocumento) {
  return Call("cabec_consultacadastro.xml", "CadConsulta", "CadConsultaCadastroSoap",
              [&] { return GetPedido_ConsultaCadastro(aUF, aXmlDocumento); }, ckPassFailures);
}

}  // namespace kel
