#include "component/kelCustomNFe.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "foundation/kelNFeUtils.h"
#include "foundation/kelUtils.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/PrivateFolder.h"
#include "platform/rtl/SysUtils.h"

namespace kel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kConfigFile = "nfeConfig.ini";

// The version folders as whole names: a folder that merely begins with "vm40" is kept.
std::size_t FindVersionFolder(const std::string& aPath) {
  const std::string upper = rtl::UpperCase(aPath);
  std::size_t best = std::string::npos;
  for (const char* folder : {"/VM30/", "/VM40/", "/VM70/"}) {
    const std::size_t at = upper.find(folder);
    if (at != std::string::npos && (best == std::string::npos || at < best)) best = at;
  }
  return best;
}

// The copy SaveConfig writes beside the file it replaces.
std::string TemporaryName(const std::string& aTarget) {
  // The suffix is drawn anew on each call, so two saves of one target are unlikely to share a
  // copy. The name stays in the target's folder, which keeps the later rename within one file
  // system.
  std::random_device random;
  return aTarget + ".kelnfe-" + std::to_string(random()) + ".tmp";
}

// The shipped models and their keys, portrait then landscape; installed below the program
// directory in this letter case.
constexpr const char* kModelosPadrao[2] = {"Templates\\vm40\\Danfe\\retrato.rtm",
                                           "Templates\\vm40\\Danfe\\paisagem.rtm"};
constexpr const char* kChavesModelo[2] = {"ModeloRetrato", "ModeloPaisagem"};

}  // namespace

TkelCustomNFe::TkelCustomNFe() {
  for (int i : {0, 1}) FModeloPorResolver[i] = kModelosPadrao[i];
  GetPrintSettings().DriverDLL = "DanfeKelDriver.dll";
  CarregarUFs();
}

std::string& TkelCustomNFe::Modelo(int aIndice) {
  return aIndice == 0 ? FDanfeSettings.ModeloRetrato : FDanfeSettings.ModeloPaisagem;
}

// A model resolved now is what resolving it when it was named gave, the version applied since
// included: the version only swaps the shipped models' folder.
void TkelCustomNFe::ResolverModelos() {
  for (int i : {0, 1}) {
    if (!FModeloPorResolver[i]) continue;
    const std::string nome = std::move(*FModeloPorResolver[i]);
    FModeloPorResolver[i].reset();
    ResolverModelosPadrao();
    Modelo(i) = ModeloDaVersao(nome != kModelosPadrao[i] ? ResolvePath(nome)
                               : i == 0                  ? FModeloPadraoRetrato
                                                         : FModeloPadraoPaisagem);
  }
}

TDanfeSettings& TkelCustomNFe::GetDanfeSettings() {
  ResolverModelos();
  return FDanfeSettings;
}

void TkelCustomNFe::AplicarVersaoManual(TVersaoManual aValue) {
  fVersaoManual = aValue;
  // A model not yet resolved takes the version when it is.
  for (int i : {0, 1})
    if (!FModeloPorResolver[i]) Modelo(i) = ModeloDaVersao(Modelo(i));
}

void TkelCustomNFe::ResolverModelosPadrao() {
  if (FModelosPadraoResolvidos) return;
  FModeloPadraoRetrato = ResolvePath(kModelosPadrao[0]);
  FModeloPadraoPaisagem = ResolvePath(kModelosPadrao[1]);
  FModelosPadraoResolvidos = true;
}

std::string TkelCustomNFe::ModeloDaVersao(const std::string& aModelo) {
  ResolverModelosPadrao();
  // The shipped models are the program directory's Templates/vm40/Danfe ones; vm70's are
  // beside them, so the folder is swapped without a look at the disk.
  for (const std::string* padrao : {&FModeloPadraoRetrato, &FModeloPadraoPaisagem}) {
    const std::size_t at = padrao->rfind("vm40/Danfe/");
    if (at == std::string::npos || aModelo.size() != padrao->size() ||
        aModelo.compare(0, at, *padrao, 0, at) != 0 ||
        aModelo.compare(at + 4, std::string::npos, *padrao, at + 4) != 0)
      continue;
    const std::string pasta = aModelo.substr(at, 4);
    if (pasta != "vm40" && pasta != "vm70") continue;
    std::string out = aModelo;
    out.replace(at, 4, fVersaoManual == TVersaoManual::vm70 ? "vm70" : "vm40");
    return out;
  }
  return aModelo;
}

std::string TkelCustomNFe::DirTemp() const {
  return fDirTemp.empty() ? rtl::TemporaryFolder() : fDirTemp;
}

// The interface reads the settings record: it goes first.
TkelCustomNFe::~TkelCustomNFe() { fNFe.reset(); }

void TkelCustomNFe::CarregarUFs() {
  // The table is fixed: it is split into lines once per process, and each component copies it.
  static const rtl::StringList kUFs = [] {
    rtl::StringList list;
    list.SetText(TabelaUF());
    return list;
  }();
  SetLocalList(kUFs);
}

std::string TkelCustomNFe::ResolveConfigFile(const std::string& aConfigFile) {
  const std::string dir = GetProgramDir();
  if (aConfigFile.empty()) return dir + kConfigFile;
  if (rtl::FileExists(aConfigFile)) return aConfigFile;
  if (rtl::DirectoryExists(aConfigFile)) return rtl::ExtractFilePath(aConfigFile) + kConfigFile;
  const std::string name = rtl::ExtractFileName(aConfigFile);
  if (!name.empty() && rtl::FileExists(dir + name)) return dir + name;
  // This last name is returned without testing that it exists; LoadConfig makes that test and
  // raises.
  return dir + kConfigFile;
}

std::string TkelCustomNFe::ResolveSaveFile(const std::string& aConfigFile) {
  if (aConfigFile.empty()) return GetProgramDir() + kConfigFile;
  // Unlike ResolveConfigFile, the disk is not consulted: "x.ini" goes to the program directory
  // even when the current directory holds a file of that name.
  if (rtl::ExtractFilePath(aConfigFile).empty()) return GetProgramDir() + aConfigFile;
  return aConfigFile;
}

void TkelCustomNFe::ReadConfigKeys() {
  FDanfeSection = "DANFE";
  TkelCustomGov::ReadConfigKeys();

  const rtl::IniFile* ini = GetConfigINI();
  const std::string s = GetSectionINI();
  SetConexaoSegura(ReadFlag(s, "ConexaoSegura", true));
  SetTimeOut(ReadNumber(s, "TimeOut", 0));
  SetTamanhoMaximoResposta(ReadNumber(s, "TamanhoMaximoResposta", 32 << 20));
  AplicarVersaoManual(StrToVersaoManual(ini->ReadString(s, "VersaoManual",
                                                        VersaoManualToStr(fVersaoManual))));
  SetUF(ini->ReadString(s, "UF", "SP"));
  TNFCeSettings& nfce = FNFCeSettings;
  nfce.CSC = ini->ReadString(s, "CSC", "");
  nfce.IdCSC = ini->ReadString(s, "IdCSC", "");
  nfce.VersaoQRCode = ReadNumber(s, "VersaoQRCode", 0);
  nfce.ArquivoEnderecos = ini->ReadString(s, "ArquivoEnderecosNFCe", nfce.ArquivoEnderecos);
  nfce.DiretorioContingencia =
      ini->ReadString(s, "DiretorioContingenciaNFCe", nfce.DiretorioContingencia);

  TDanfeSettings& d = FDanfeSettings;
  const std::string& ds = FDanfeSection;
  d.LogotipoEmitente = ini->ReadString(ds, "LogotipoEmitente", "");
  d.FraseContingencia = ini->ReadString(ds, "FraseContingencia", d.FraseContingencia);
  d.FraseHomologacao = ini->ReadString(ds, "FraseHomologacao", d.FraseHomologacao);
  // A model named below the program directory is found there, as the shipped models are,
  // when the settings are first read.
  for (int i : {0, 1}) {
    const std::string& atual = FModeloPorResolver[i] ? *FModeloPorResolver[i] : Modelo(i);
    if (std::string name = ini->ReadString(ds, kChavesModelo[i], atual); name != atual)
      FModeloPorResolver[i] = std::move(name);
  }
  d.LineDelimiter = ini->ReadString(ds, "LineDelimiter", d.LineDelimiter);
  d.QtdeCopias = ReadNumber(ds, "QtdeCopias", 1);
  d.InfCplMaxCol = ReadNumber(ds, "InfCplMaxCol", 68);
  d.InfCplMaxRow = ReadNumber(ds, "InfCplMaxRow", 7);
}

void TkelCustomNFe::WriteConfigKeys(const std::string& aConfigFile) {
  TkelCustomGov::SaveConfig(aConfigFile);
  rtl::IniFile* ini = GetConfigINI();
  const std::string s = GetSectionINI();
  ini->WriteString(s, "VersaoManual", VersaoManualToStr(fVersaoManual));
  ini->WriteString(s, "UF", GetLocal());
  const TNFCeSettings& nfce = FNFCeSettings;
  ini->WriteInteger(s, "VersaoQRCode", nfce.VersaoQRCode);
  ini->WriteString(s, "CSC", nfce.CSC);
  ini->WriteString(s, "IdCSC", nfce.IdCSC);
  ini->WriteString(s, "ArquivoEnderecosNFCe", nfce.ArquivoEnderecos);
  ini->WriteString(s, "DiretorioContingenciaNFCe", nfce.DiretorioContingencia);
  const TDanfeSettings& d = GetDanfeSettings();
  const std::string& ds = FDanfeSection;
  ini->WriteString(ds, "LogotipoEmitente", d.LogotipoEmitente);
  ini->WriteString(ds, "FraseContingencia", d.FraseContingencia);
  ini->WriteString(ds, "FraseHomologacao", d.FraseHomologacao);
  ini->WriteString(ds, "ModeloRetrato", d.ModeloRetrato);
  ini->WriteString(ds, "ModeloPaisagem", d.ModeloPaisagem);
  ini->WriteString(ds, "LineDelimiter", d.LineDelimiter);
  ini->WriteInteger(ds, "QtdeCopias", d.QtdeCopias);
  ini->WriteInteger(ds, "InfCplMaxCol", d.InfCplMaxCol);
  ini->WriteInteger(ds, "InfCplMaxRow", d.InfCplMaxRow);
}

void TkelCustomNFe::SaveConfig(const std::string& aConfigFile) {
  std::string target = ResolveSaveFile(aConfigFile);
  std::error_code ec;
  // A link is followed, so the file it names is the one replaced.
  if (const fs::path real = fs::weakly_canonical(rtl::NormalizePath(target), ec); !ec)
    target = real.string();
  const bool exists = rtl::FileExists(target);
  std::string bytes;
  if (exists && !rtl::ReadFileBytes(target, bytes))
    throw CreateFmt<EkelConfigINIException>("Não foi possível ler o arquivo %s: %s",
                                            {target, std::strerror(errno)});
  const std::string temp = TemporaryName(target);
  if (!rtl::WriteFileBytes(temp, bytes))
    throw CreateFmt<EkelConfigINIException>("Não foi possível gravar o arquivo %s: %s",
                                            {target, std::strerror(errno)});
  // The passwords and the CSC are plain text in the file, as users write them: only its owner
  // reads it.
  const bool secrets = !GetSenha().empty() || !GetEmailSettings().Senha.empty() ||
                       !PinCode().empty() || !FNFCeSettings.CSC.empty();
  if (secrets)
    fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, ec);
  else if (exists)
    fs::permissions(temp, fs::status(target, ec).permissions(), ec);
  FDanfeSection = "DANFE";
  try {
    AdoptConfigINI(std::make_unique<rtl::IniFile>(temp));
    WriteConfigKeys(target);
    fs::rename(temp, target);
  } catch (const EIniFileException& e) {
    FecharConfig();
    fs::remove(temp, ec);
    throw CreateFmt<EkelConfigINIException>("Não foi possível gravar o arquivo %s: %s",
                                            {target, e.Message()});
  } catch (const fs::filesystem_error& e) {
    FecharConfig();
    fs::remove(temp, ec);
    throw CreateFmt<EkelConfigINIException>("Não foi possível gravar o arquivo %s: %s",
                                            {target, e.code().message()});
  } catch (...) {
    FecharConfig();
    fs::remove(temp, ec);
    throw;
  }
  OpenConfigINI(target);
}

std::string TkelCustomNFe::AjustarDiretorioVersao(const std::string& aPath) const {
  std::string dir = rtl::ExtractFilePath(aPath);
  if (const std::size_t at = FindVersionFolder(dir); at != std::string::npos) dir.erase(at);
  dir = IncludeTrailingBackslash(dir);
  switch (fVersaoManual) {
    case TVersaoManual::vm202a:
    case TVersaoManual::vm30: return dir + "vm30/";
    case TVersaoManual::vm40: return dir + "vm40/";
    case TVersaoManual::vm70: return dir + "vm70/";
  }
  throw EkelNFeVersaoManualException(
      "Não foi possível completar o processo. A versão do manual não é válida.");
}

std::string TkelCustomNFe::GetDiretorioTemplates() const {
  return AjustarDiretorioVersao(TkelXMLExtension::GetDiretorioTemplates());
}

std::string TkelCustomNFe::GetDiretorioEsquemas() const {
  return AjustarDiretorioVersao(AbsolutePath(TkelXMLExtension::GetDiretorioEsquemas()));
}

std::string TkelCustomNFe::EscaparXml(const std::string& aText) const {
  std::string text = TkelCustomGov::EscaparXml(aText);
  // Input "&quot;" leaves the ancestor as "&amp;quot;" once its ampersand is escaped; those 10
  // characters shrink back to 6 and the search resumes behind them. Other entities, such as
  // "&lt;", are not restored.
  for (std::size_t at = text.find("&amp;quot;"); at != std::string::npos;
       at = text.find("&amp;quot;", at + 6))
    text.replace(at, 10, "&quot;");
  return text;
}

std::string TkelCustomNFe::GetNamespace() const { return std::string(kNFeNamespace); }

// The component keeps ownership; the reference is valid only until SetNFeInterface replaces the
// object or the component is destroyed.
TkelNFEInterface& TkelCustomNFe::GetNFeInterface() const {
  if (!fNFe) throw EkelNFeConfigException("Versão do Manual não definida");
  return *fNFe;
}

void TkelCustomNFe::SetUF(const std::string& aValue) {
  // The lookup ignores letter case, so "sp" passes and is stored as "SP". Testing here first gives
  // callers EkelCheckParams instead of SetLocal's own exception.
  if (GetLocalList().IndexOfName(aValue) < 0)
    throw CreateFmt<EkelCheckParams>("a sigla da UF %s, é inválida.", {aValue});
  SetLocal(rtl::UpperCase(aValue));
}

void TkelCustomNFe::CheckConfig() {
  if (GetLocal().empty()) throw EkelNFeException("O campo UF está vazio.");
  if (GetCNPJ().empty()) throw EkelNFeException("O campo CNPJ está vazio.");
  // Only the length is tested, so a punctuated number such as "00.000.000/0000-00", 18 characters
  // long, is refused.
  if (GetCNPJ().size() != 14)
    throw CreateFmt<EkelNFeException>("O CNPJ não possui 14 digitos. %s", {GetCNPJ()});
  // This check can change the disk: a missing log folder is created. create_directory returns true
  // only when it makes the folder, hence the existence test before it.
  const std::string log = GetDiretorioLog();
  std::error_code ec;
  // One level, as the log folder is checked: its parent must exist.
  if (!rtl::DirectoryExists(log) &&
      (log.empty() || !fs::create_directory(rtl::ExcludeTrailingPathDelimiter(log), ec)))
    throw CreateFmt<EkelNFeException>("O diretório para salvar os Logs, é inválido. %s", {log});
  // The homologation file is required in both environments, the production file only when
  // production is selected.
  if (!rtl::FileExists(GetArquivoServidoresHom()))
    throw CreateFmt<EkelNFeException>("Caminho dos servidores de Homologação inválido. %s",
                                      {GetArquivoServidoresHom()});
  if (GetAmbiente() == TAmbienteKind::akProducao && !rtl::FileExists(GetArquivoServidoresProd()))
    throw CreateFmt<EkelNFeException>("Caminho dos servidores de Produção inválido. %s",
                                      {GetArquivoServidoresProd()});
}

}  // namespace kel
