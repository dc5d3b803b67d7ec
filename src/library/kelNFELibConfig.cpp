// The configuration as the operations see it: loaded and checked, with what it resolves to.
#include <utility>
#include <vector>

#include "component/kelCustomGov.h"
#include "data/kelNFCeQRCode.h"
#include "foundation/kelException.h"
#include "platform/rtl/Files.h"
#include "foundation/kelNFeType.h"
#include "library/kelNFELibrary.h"
#include "transport/kelNFE30Intf.h"
#include "transport/kelNFE40Intf.h"
#include "transport/kelNFE70Intf.h"

using namespace kel;
using namespace kel::library;

namespace {

std::string InterfaceName(const TkelNFe& aNFe) {
  if (!aNFe.HasNFeInterface()) return "nenhuma";
  const TkelNFEInterface& intf = aNFe.GetNFeInterface();
  if (dynamic_cast<const TkelNFE70Intf*>(&intf)) return "TkelNFE70Intf";
  if (dynamic_cast<const TkelNFE40Intf*>(&intf)) return "TkelNFE40Intf";
  if (dynamic_cast<const TkelNFE30Intf*>(&intf)) return "TkelNFE30Intf";
  return "desconhecida";
}

std::string AmbienteName(TAmbienteKind aAmbiente) {
  switch (aAmbiente) {
    case TAmbienteKind::akProducao: return "1 (produção)";
    case TAmbienteKind::akHomologacao: return "2 (homologação)";
  }
  return "nenhum";
}

// The consumer invoice's settings under manual 7.0: the addresses file, the QR code version
// it gives (the configured one or the state's), whether a CSC is set (never its value or id),
// the offline contingency's folder.
std::vector<std::pair<std::string, std::string>> LinhasNFCe(const TkelNFe& aNFe) {
  const TNFCeSettings& s = aNFe.NFCeSettings();
  const std::string arquivo = aNFe.ArquivoEnderecosNFCe();
  std::string versao;
  if (s.VersaoQRCode != 0) {
    versao = std::to_string(s.VersaoQRCode) + " (VersaoQRCode)";
  } else if (!rtl::FileExists(arquivo)) {
    versao = "arquivo de endereços não encontrado";
  } else {
    try {
      versao = std::to_string(TkelNFCeQRCode::Endereco(arquivo, aNFe.GetUF(), aNFe.GetAmbienteStr()).Versao) +
               " (da UF)";
    } catch (const EkelException& e) {
      versao = e.Message();
    }
  }
  return {{"Endereços da NFC-e", arquivo},
          {"Versão do QR Code da NFC-e", versao},
          {"CSC da NFC-e", s.CSC.empty() ? "não configurado" : "configurado"},
          {"Contingência off-line da NFC-e", aNFe.DiretorioContingencia()}};
}

}  // namespace

extern "C" {

// Loads as every operation does, then checks as they do before calling a service; the
// folders, servers file and interface it resolves to, one "Name: value" a line. No password.
KELNFE_API kelBSTR VerificarConfiguracao(kelPCWSTR aConfigFile) {
  return ComConfiguracao(aConfigFile, [&](TkelNFe& nfe) {
    nfe.AtualizarNFeData();
    nfe.CheckConfig();
    const TNFeData& d = nfe.NFeData();
    const TAmbienteKind ambiente = nfe.GetAmbiente();
    const std::string servidores = ambiente == TAmbienteKind::akProducao ||
                                           ambiente == TAmbienteKind::akHomologacao
                                       ? d.ArquivoServidores
                                       : "nenhum";
    const std::pair<const char*, std::string> lines[] = {
        {"Arquivo de configuração", nfe.GetConfigFileName()},
        {"Versão do manual", VersaoManualToStr(nfe.GetVersaoManual())},
        {"Interface", InterfaceName(nfe)},
        {"UF", d.UF + " (" + d.LocalCode + ")"},
        {"CNPJ", d.CNPJ},
        {"Ambiente", AmbienteName(ambiente)},
        {"Arquivo de servidores", servidores},
        {"Servidores de homologação", nfe.GetArquivoServidoresHom()},
        {"Servidores de produção", nfe.GetArquivoServidoresProd()},
        {"Diretório de templates", d.DiretorioTemplates},
        {"Templates da UF", nfe.GetDiretorioTemplatesUF()},
        {"Diretório de esquemas", nfe.GetDiretorioEsquemas()},
        {"Diretório de log", nfe.GetDiretorioLog()},
        {"Diretório XML do destinatário",
         TkelCustomGov::ResolveDirectory(nfe.GetDiretorioXmlDestinatario())},
        {"Certificado", d.NomeCeritificado.empty() ? std::string("nenhum") : d.NomeCeritificado},
    };
    std::string text;
    for (const auto& [name, value] : lines) text.append(name).append(": ").append(value).append("\r\n");
    if (nfe.GetVersaoManual() == TVersaoManual::vm70)
      for (const auto& [name, value] : LinhasNFCe(nfe))
        text.append(name).append(": ").append(value).append("\r\n");
    return Result(text);
  });
}

}  // extern "C"
