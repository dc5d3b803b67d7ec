#include "component/kelNFe.h"

#include <algorithm>
#include <filesystem>

#include "foundation/kelException.h"
#include "foundation/kelUtils.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "transport/kelNFE30Intf.h"
#include "transport/kelNFE40Intf.h"
#include "transport/kelNFE70Intf.h"

namespace kel {

namespace fs = std::filesystem;

std::string LogFilterPattern(TLogFilter aFilter) {
  switch (aFilter) {
    case TLogFilter::lfXml: return "*.xml";
    case TLogFilter::lfNFe: return "*-nfe.xml";
    case TLogFilter::lfEnvLot: return "*-env-lot.xml";
    case TLogFilter::lfRec: return "*-rec.xml";
    case TLogFilter::lfPedRec: return "*-ped-rec.xml";
    case TLogFilter::lfProRec: return "*-pro-rec.xml";
    case TLogFilter::lfDen: return "*-den.xml";
    case TLogFilter::lfPedCan: return "*-ped-can.xml";
    case TLogFilter::lfCan: return "*-can.xml";
    case TLogFilter::lfPedInu: return "*-ped-inu.xml";
    case TLogFilter::lfInu: return "*-inu.xml";
    case TLogFilter::lfPedSit: return "*-ped-sit.xml";
    case TLogFilter::lfSit: return "*-sit.xml";
    case TLogFilter::lfPedSta: return "*-ped-sta.xml";
    case TLogFilter::lfSta: return "*-sta.xml";
    // ListarLogs uses the caller's text for this kind and does not ask for a pattern, so the empty
    // result never reaches its matching.
    case TLogFilter::lfCustom: return std::string();
  }
  return "*.xml";
}

// No web-service interface is made here; SetVersaoManual creates it, so a version must be set
// before an operation can call the service.
TkelNFe::TkelNFe()
    : FConversor(std::make_unique<TkelNFeConverter>()), FXmlUtil(std::make_unique<TkelNFeXmlUtils>()) {
  SetIgnoreInvalidCertificates(false);
  SetTipoCertificado(TCertificadoKind::ckFile);
  SetAnexarDanfePDF(true);
}

// The interface goes before the converter and the utilities, as the chain frees them.
TkelNFe::~TkelNFe() { SetNFeInterface(nullptr); }

void TkelNFe::SetVersaoManual(TVersaoManual aValue) {
  AplicarVersaoManual(aValue);
  AtualizarNFeData();
}

void TkelNFe::AplicarVersaoManual(TVersaoManual aValue) {
  TkelCustomNFe::AplicarVersaoManual(aValue);
  SetNFeInterface(nullptr);
  if (aValue == TVersaoManual::vm70)
    SetNFeInterface(std::make_unique<TkelNFE70Intf>(&NFeData()));
  else if (aValue == TVersaoManual::vm40)
    SetNFeInterface(std::make_unique<TkelNFE40Intf>(&NFeData()));
  else
    SetNFeInterface(std::make_unique<TkelNFE30Intf>(&NFeData()));
  GetNFeInterface().SetOnGetValidCertificate(
      [this](THTTPReqResp* aTransport, inet::Request* aRequest) {
        DoGetValidCertificate(aTransport, aRequest);
      });
}

std::string TkelNFe::GetDiretorioTemplatesUF() const {
  return IncludeTrailingBackslash(GetDiretorioTemplates()) + GetLocal() + "/";
}

std::string TkelNFe::LoadTemplate(const std::string& aFileName) {
  std::string file =
      IncludeTrailingBackslash(FTemplatesUFResolvido.Of(GetDiretorioTemplatesUF())) + aFileName;
  if (!FGuardarModelos) return TkelCustomNFe::LoadTemplate(file);
  if (const auto it = FModelosGuardados.find(file); it != FModelosGuardados.end())
    return it->second;
  std::string texto = TkelCustomNFe::LoadTemplate(file);
  FModelosGuardados.emplace(std::move(file), texto);
  return texto;
}

void TkelNFe::ReadConfigKeys() {
  if (GetSectionINI().empty()) SetSectionINI("NFE");
  TkelCustomNFe::ReadConfigKeys();
  const std::string s = GetSectionINI();
  SetMaxSizeLoteEnvio(ReadNumber(s, "MaxSizeLoteEnvio", 500));
  SetDiretorioXmlDestinatario(GetConfigINI()->ReadString(s, "DiretorioXmlDestinatario",
                                                         "XmlDestinatario\\"));
  SetAnexarDanfePDF(ReadFlag(s, "AnexarDanfePDF", true));
  SetDiretorioDistribuicao(GetConfigINI()->ReadString(s, "DiretorioDistribuicao", "Distribuicao\\"));
  // The conversion's rule switches: off unless the configuration asks for them.
  FConversor->ValidaRegrasNegocio = ReadFlag(s, "ValidaRegrasNegocio", false);
  FConversor->ValidaRegrasNegocioHalden = ReadFlag(s, "ValidaRegrasNegocioHalden", false);
  FConversor->ExcecoesDeRegras = GetConfigINI()->ReadString(s, "ExcecoesDeRegras", "");
  // Manual 7.0's model of the status query and the synchronous lot's switch.
  fModelo = rtl::Trim(GetConfigINI()->ReadString(s, "Modelo", "55"));
  if (fModelo != "65") fModelo = "55";
  const std::string sincrono = rtl::Trim(GetConfigINI()->ReadString(s, "EnvioSincrono", ""));
  fEnvioSincrono = sincrono.empty() ? -1 : ReadFlag(s, "EnvioSincrono", false) ? 1 : 0;
}

void TkelNFe::SetRegrasDaConversao(bool aValidaRegrasNegocio, bool aValidaRegrasNegocioHalden) {
  FConversor->ValidaRegrasNegocio = aValidaRegrasNegocio;
  FConversor->ValidaRegrasNegocioHalden = aValidaRegrasNegocioHalden;
}

void TkelNFe::WriteConfigKeys(const std::string& aConfigFile) {
  if (GetSectionINI().empty()) SetSectionINI("NFE");
  TkelCustomNFe::WriteConfigKeys(aConfigFile);
  rtl::IniFile* ini = GetConfigINI();
  const std::string s = GetSectionINI();
  ini->WriteInteger(s, "MaxSizeLoteEnvio", fMaxSizeLoteEnvio);
  ini->WriteString(s, "DiretorioXmlDestinatario", fDiretorioXmlDestinatario);
  ini->WriteBool(s, "AnexarDanfePDF", GetAnexarDanfePDF());
  ini->WriteString(s, "DiretorioDistribuicao", fDiretorioDistribuicao);
  // Manual 7.0's keys only when they differ from their defaults: files saved before stay as
  // they were.
  if (fModelo != "55") ini->WriteString(s, "Modelo", fModelo);
  if (fEnvioSincrono >= 0) ini->WriteInteger(s, "EnvioSincrono", fEnvioSincrono);
}

void TkelNFe::CheckConfig() {
  TkelCustomNFe::CheckConfig();
  const std::string dir = ResolveDirectory(fDiretorioXmlDestinatario);
  // A missing folder is created, so the check can change the disk; it fails only when creation
  // fails.
  if (!rtl::DirectoryExists(dir) && !rtl::ForceDirectories(dir))
    throw CreateFmt<EkelNFeCheckParams>(
        "O caminho configurado para salvar o XMLDestinatario é inválido. %s", {dir});
  if (fMaxSizeLoteEnvio < 1)
    throw EkelNFeCheckParams("O tamanho máximo para o lote está com valor menor que um.");
}

void TkelNFe::ListarLogs(rtl::StringList* aList, TLogFilter aFilter,
                         const std::string& aCustomFilter) {
  if (!aList) throw EkelNFeCheckParams("Parâmetro aList não foi instanciado (nil).");
  const std::string dir = rtl::IncludeTrailingPathDelimiter(AbsolutePath(GetDiretorioLog()));
  // The configured value is tested, not dir, which already has a separator added. The test comes
  // first, so an empty setting creates no folder.
  if (GetDiretorioLog().empty() || !rtl::ForceDirectories(dir))
    throw CreateFmt<EkelNFeLogException>("Diretório de log não pode ser criado ou está vazio: %s",
                                         {dir});
  std::string pattern = aFilter == TLogFilter::lfCustom ? aCustomFilter : LogFilterPattern(aFilter);
  // For lfRec with the custom text "123" the pattern becomes "*123*-rec.xml". A text of blanks
  // alone leaves the kind's own pattern.
  if (aFilter != TLogFilter::lfCustom && !rtl::Trim(aCustomFilter).empty())
    pattern = "*" + aCustomFilter + pattern;

  std::vector<std::string> names;
  // With an error_code the iterator does not throw on a directory error: it ends the loop, and the
  // names gathered so far are still returned.
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (rtl::MatchesMask(name, pattern)) names.push_back(std::move(name));
  }
  // The directory iterator promises no order, so the names are sorted here.
  std::sort(names.begin(), names.end());
  // The caller's list is cleared only now, so a failed check above leaves its contents untouched.
  aList->Clear();
  for (const auto& name : names) aList->Add(dir + name);
}

std::string TkelNFe::LerLog(const std::string& aPathArquivoLog) {
  AtualizarNFeData();
  const std::string file = ResolvePath(aPathArquivoLog);
  if (!rtl::FileExists(file))
    throw CreateFmt<EkelNFeCheckParams>("Arquivo de log %s não encontrado.", {file});
  rtl::StringList lines;
  lines.SetText(ReadTextFile(file));
  std::string text;
  // Joining the lines again gives every one the same ending, the last included; a log without
  // lines returns an empty text.
  for (const auto& line : lines.Items()) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace kel
