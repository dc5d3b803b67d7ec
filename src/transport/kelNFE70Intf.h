// The interface of manual 7.0 (layout 4.00): keys as the second manual's with the alphanumeric
// CNPJ; its web services are not built yet, so every call raises the same clear error.
#pragma once

#include "transport/kelNFE40Intf.h"

namespace kel {

// The "not yet" error of manual 7.0's web services (EkelNFeVersaoManualException); the
// contingency components raise it too.
[[noreturn]] void ErroServicosWebManual70();

class TkelNFE70Intf : public TkelNFE40Intf {
 public:
  using TkelNFE40Intf::TkelNFE40Intf;

  void VerificarServicosWeb() const override;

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
};

}  // namespace kel
