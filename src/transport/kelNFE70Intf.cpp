#include "transport/kelNFE70Intf.h"

#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"

namespace kel {

void ErroServicosWebManual70() {
  throw EkelNFeVersaoManualException(
      "Os serviços web do Manual 7.0 (leiaute 4.00) ainda não estão disponíveis nesta versão da "
      "biblioteca. \rUtilize o Manual 4.0 para comunicar com a SEFAZ; conversão, chave de acesso "
      "e assinatura funcionam no Manual 7.0.");
}

void TkelNFE70Intf::VerificarServicosWeb() const { ErroServicosWebManual70(); }

std::string TkelNFE70Intf::CalculaChaveNFe(const std::string& aDtEmissao, const std::string& aUF,
                                           const std::string& aCNPJ, const std::string& aModelo,
                                           const std::string& aSerie, const std::string& aNRNota,
                                           const std::string& aCodSistema,
                                           const std::string& aTpEmis) {
  return GerarChaveNFe2(aDtEmissao, aUF, aCNPJ, aCodSistema, aTpEmis, aNRNota, aSerie, aModelo,
                        true);
}

// Each call refuses, so nothing of the second manual's transport is ever sent under 7.0.
std::string TkelNFE70Intf::StatusDoServico() { VerificarServicosWeb(); return {}; }
std::string TkelNFE70Intf::CancelarNF(const std::string&) { VerificarServicosWeb(); return {}; }
std::string TkelNFE70Intf::ConsultarNF(const std::string&) { VerificarServicosWeb(); return {}; }
std::string TkelNFE70Intf::InutilizarNF(const std::string&) { VerificarServicosWeb(); return {}; }
std::string TkelNFE70Intf::EnviarNF(const std::string&, const std::string&) {
  VerificarServicosWeb();
  return {};
}
std::string TkelNFE70Intf::ConsultarRecibo(const std::string&) {
  VerificarServicosWeb();
  return {};
}
std::string TkelNFE70Intf::ConsultarCadastro(const std::string&, const std::string&) {
  VerificarServicosWeb();
  return {};
}

}  // namespace kel
