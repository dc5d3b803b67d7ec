// The consumer invoice (model 65) of the NF-e component: the supplement infNFeSupl of a signed
// note under manual 7.0. One thread per component.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "component/kelNFe.h"
#include "data/kelNFCeQRCode.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "foundation/kelUtils.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"

namespace kel {

namespace {

constexpr std::string_view kAssinatura = "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"";
constexpr int kMaxNotasLote = 50;

// A key names a file of the contingency folder: 44 digits or capitals (the alphanumeric CNPJ),
// nothing that could name another folder.
bool ChaveDeArquivo(std::string_view aChave) {
  if (aChave.size() != 44) return false;
  for (char c : aChave)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

// The answers that end a note's way: authorised (100, 150 out of time) or denied.
bool StatusFinal(std::string_view aCStat) {
  for (const char* s : {"100", "150", "110", "205", "301", "302", "303"})
    if (aCStat == s) return true;
  return false;
}

}  // namespace

bool TkelNFe::NotaNFCe(std::string_view aNota) const {
  return GetVersaoManual() == TVersaoManual::vm70 && TagValue("mod", aNota) == "65";
}

std::string TkelNFe::ArquivoEnderecosNFCe() const {
  return AbsolutePath(ResolvePath(NFCeSettings().ArquivoEnderecos));
}

void TkelNFe::AdicionarInfNFeSupl(std::string& aNFeAssinada) {
  const TNFCeSettings& s = NFCeSettings();
  const TNFCeNota nota = TNFCeNota::Of(aNFeAssinada);
  const std::string arquivo = ArquivoEnderecosNFCe();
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
  // The signature after the note (a search from the end compares at every byte of the note).
  const std::size_t fim = aNFeAssinada.find("</infNFe>");
  const std::size_t at =
      fim == std::string::npos ? std::string::npos : aNFeAssinada.find(kAssinatura, fim);
  if (at == std::string::npos) throw EkelSignatureException("A nota não possui assinatura");
  aNFeAssinada.insert(at, TkelNFCeQRCode::InfNFeSupl(qrCode, endereco.UrlChave));
}

std::string TkelNFe::DiretorioContingencia() const {
  return rtl::IncludeTrailingPathDelimiter(
      AbsolutePath(ResolveDirectory(NFCeSettings().DiretorioContingencia)));
}

void TkelNFe::GuardarContingencia(const std::string& aNFeAssinada) {
  const std::string chave = ChaveDoLote(aNFeAssinada);
  if (!ChaveDeArquivo(chave))
    throw CreateFmt<EkelNFeCheckParams>("NFC-e com chave de acesso inválida: %s", {chave});
  const std::string dir = DiretorioContingencia();
  if (!rtl::ForceDirectories(dir))
    throw CreateFmt<EkelNFeException>(
        "Não foi possível criar a pasta da contingência off-line da NFC-e %s: %s",
        {dir, std::strerror(errno)});
  // A note signed offline exists nowhere else once the host has printed it: it is on the disk
  // before the signed text is returned.
  if (!rtl::ReplaceFileBytesDurable(dir + chave + ".xml", aNFeAssinada))
    throw CreateFmt<EkelNFeException>(
        "Não foi possível guardar a NFC-e %s da contingência off-line em %s: %s",
        {chave, dir, std::strerror(errno)});
}

std::string TkelNFe::LoteDaContingencia() {
  const std::string dir = DiretorioContingencia();
  std::vector<std::string> nomes;
  for (const std::string& nome : rtl::FindFiles(dir, "*.xml"))
    if (const std::string n = rtl::ExtractFileName(nome); ChaveDeArquivo(n.substr(0, n.size() - 4)))
      nomes.push_back(n);
  std::sort(nomes.begin(), nomes.end());
  std::string lote;
  std::size_t caracteres = 0, notas = 0;
  const std::size_t limite = static_cast<std::size_t>(GetMaxSizeLoteEnvio()) * 1000;
  for (const std::string& nome : nomes) {
    std::string nota;
    if (!rtl::ReadFileBytes(dir + nome, nota))
      throw CreateFmt<EkelNFeException>("Não foi possível ler a NFC-e guardada %s: %s",
                                        {dir + nome, std::strerror(errno)});
    const std::size_t tamanho = rtl::Utf16Length(nota);
    // The first note goes whatever its size, so that the size check names it.
    if (notas == kMaxNotasLote || (notas > 0 && caracteres + tamanho > limite)) break;
    lote += nota;
    caracteres += tamanho;
    ++notas;
  }
  if (lote.empty())
    throw CreateFmt<EkelNFeCheckParams>(
        "Nenhuma NFC-e da contingência off-line aguarda envio em %s.", {dir});
  return lote;
}

void TkelNFe::BaixarContingencia(const std::string& aRetorno) {
  if (GetVersaoManual() != TVersaoManual::vm70) return;
  const std::string dir = DiretorioContingencia();
  for (std::size_t at = FindStartTag(aRetorno, "protNFe"); at != std::string::npos;
       at = FindStartTag(aRetorno, "protNFe", at + 1)) {
    const std::size_t fim = aRetorno.find("</protNFe>", at);
    const std::string_view prot = std::string_view(aRetorno).substr(
        at, fim == std::string::npos ? std::string::npos : fim - at);
    const std::string chave = TagValue("chNFe", prot);
    if (!ChaveDeArquivo(chave) || !StatusFinal(TagValue("cStat", prot))) continue;
    std::error_code ec;
    std::filesystem::remove(dir + chave + ".xml", ec);
  }
}

}  // namespace kel
