// The consumer invoice (model 65) of the NF-e component: the supplement infNFeSupl of a signed
// note under manual 7.0. One thread per component.
#include "component/kelNFe.h"
#include "data/kelNFCeQRCode.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "foundation/kelUtils.h"
#include "platform/rtl/Files.h"

namespace kel {

namespace {

constexpr std::string_view kAssinatura = "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"";

}  // namespace

bool TkelNFe::NotaNFCe(std::string_view aNota) const {
  return GetVersaoManual() == TVersaoManual::vm70 && TagValue("mod", aNota) == "65";
}

void TkelNFe::AdicionarInfNFeSupl(std::string& aNFeAssinada) {
  const TNFCeSettings& s = NFCeSettings();
  const TNFCeNota nota = TNFCeNota::Of(aNFeAssinada);
  const std::string arquivo = AbsolutePath(ResolvePath(s.ArquivoEnderecos));
  if (!rtl::FileExists(arquivo))
    throw CreateFmt<EkelNFeConfigException>("Arquivo de endereços da NFC-e não encontrado: %s",
                                            {arquivo});
  const TNFCeEndereco endereco = TkelNFCeQRCode::Endereco(arquivo, GetLocal(), nota.TpAmb);
  const int versao = s.VersaoQRCode != 0 ? s.VersaoQRCode : endereco.Versao;
  std::string qrCode;
  if (versao == 2)
    qrCode = TkelNFCeQRCode::VersaoDois(nota, endereco.QRCode, s.IdCSC, s.CSC,
                                        TagValue("DigestValue", aNFeAssinada));
  else if (versao == 3)
    qrCode = TkelNFCeQRCode::VersaoTres(nota, endereco.QRCode,
                                        [this](const std::string& t) { return AssinarTexto(t); });
  else
    throw CreateFmt<EkelNFeConfigException>(
        "Versão do QR Code da NFC-e inválida: %s (informe 2 ou 3 em VersaoQRCode).",
        {std::to_string(versao)});
  const std::size_t at = aNFeAssinada.rfind(kAssinatura);
  if (at == std::string::npos) throw EkelSignatureException("A nota não possui assinatura");
  aNFeAssinada.insert(at, TkelNFCeQRCode::InfNFeSupl(qrCode, endereco.UrlChave));
}

}  // namespace kel
