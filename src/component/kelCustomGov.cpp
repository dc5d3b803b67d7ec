#include "component/kelCustomGov.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "foundation/kelEscUn.h"
#include "foundation/kelException.h"
#include "foundation/kelLogWriter.h"
#include "foundation/kelUtils.h"
#include "platform/inet/InetRequest.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FileStamp.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"
#include "transport/kelHTTPReqResp.h"

namespace kel {

namespace {

// WinINet's security flags that ignore revocation, an unknown authority, a wrong common name
// and an invalid date, with the keep-connection, secure and no-cache-write bits of a request.
constexpr uint32_t kIgnoreCertErrorFlags = 0x04C03180;

// A name for a file: the identifier comes from the host or from an answer of the web
// service, and a separator in it would put the log outside the log directory.
std::string FileNamePart(std::string_view aText) {
  std::string out(aText);
  // The unsigned cast matters: where char is signed, the bytes of accented UTF-8 letters are
  // negative and would be taken for control characters. For example "a/b" becomes "a_b", while
  // "ção" stays as it is.
  for (char& c : out)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
  return out;
}

// A configuration read as empty would run every operation on the defaults (homologation, São
// Paulo) without a word: a file with binary bytes, or with a line before the first section that
// is neither a setting nor a comment (another kind of file: XML, JSON), is refused. Settings before the
// first section are ignored with a warning, as are repeated keys.
bool LooksLikeIni(std::string_view aBytes) {
  if (aBytes.find('\0') != std::string_view::npos) return false;
  std::size_t at = 0;
  while (at < aBytes.size()) {
    std::size_t end = aBytes.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = aBytes.size();
    std::string_view line = aBytes.substr(at, end - at);
    at = end + 1;
    // A byte-order mark and blanks before the first character.
    if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    const std::size_t first = line.find_first_not_of(" \t\f\v");
    if (first == std::string_view::npos) continue;
    const char c = line[first];
    if (c == '[') return true;
    if (c == ';' || c == '#') continue;
    // A setting: a name (a letter, digit or "_" first: not "<?xml", not "{") and "=".
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_') ||
        line.find('=') == std::string_view::npos)
      return false;
  }
  return true;
}

// A value as a warning may show it: never that of a password, a PIN or the NFC-e's CSC and its
// id (CSC, IdCSC).
std::string ValorParaAviso(const std::string& aKey, const std::string& aValue) {
  const std::string key = rtl::UpperCase(aKey);
  for (const char* secret : {"SENHA", "PIN", "PASSWORD", "CSC"})
    if (key.find(secret) != std::string::npos) return "(omitido)";
  return "\"" + aValue + "\"";
}

// A setting the load did not take goes to the exception log, one line each: the file still
// works, and the line says why a setting had no effect.
void AvisoDeConfiguracao(const std::string& aTexto) {
  AppendExceptionLog("EkelConfigINIException", aTexto);
}

}  // namespace

// The configuration's bytes. A file that stays as it was (settled, its stamp the one it was
// read at) is looked at, not read: a host names the same configuration on every call. A file
// changed just now, missing or no regular file is read as before. Any thread.
bool ReadConfigBytes(const std::string& aFileName, std::string& aBytes) {
  static rtl::StampedCache<std::string> kept(16);
  rtl::FileStamp stamp;
  if (!rtl::StampOfFile(aFileName, stamp)) return rtl::ReadFileBytes(aFileName, aBytes);
  const auto bytes = kept.Get(aFileName, stamp, [&]() -> std::shared_ptr<const std::string> {
    std::string read;
    if (!rtl::ReadFileBytes(aFileName, read)) return nullptr;
    return std::make_shared<const std::string>(std::move(read));
  });
  if (!bytes) return false;
  aBytes = *bytes;
  return true;
}

// The servers' file is named by the configuration: until then an empty one, with no open of
// an empty name on each component built.
TkelCustomGov::TkelCustomGov()
    : fServersIni(std::make_unique<rtl::IniFile>(std::string(), rtl::IniFile::ReadOnFirstUse{})) {}

TkelCustomGov::~TkelCustomGov() {
  // The holder keeps a plain pointer to the configuration object this class owns.
  SetConfigINI(nullptr);
}

// An empty name or one with a drive goes to ResolvePath as it stands; other names are made
// absolute first.
std::string TkelCustomGov::ResolveDirectory(const std::string& aName) {
  if (aName.empty() || rtl::HasDrive(aName)) return ResolvePath(aName);
  return ResolvePath(AbsolutePath(aName));
}

std::string TkelCustomGov::GetArquivoServidoresHom() const { return ResolvePath(fArquivoServidoresHom); }
std::string TkelCustomGov::GetArquivoServidoresProd() const { return ResolvePath(fArquivoServidoresProd); }
std::string TkelCustomGov::GetDiretorioLog() const { return ResolveDirectory(fDiretorioLog); }
std::string TkelCustomGov::GetDiretorioAplicacao() const { return GetProgramDir(); }

// Reselects the file on each call, so a change of environment takes effect at the next lookup. The
// pointer stays owned by this object and dies when another servers file replaces the current one.
rtl::IniFile* TkelCustomGov::GetServersIni() {
  CarregarServidores();
  return fServersIni.get();
}

std::string TkelCustomGov::GerarNomeLog(const std::string& aNome, const std::string& aID) const {
  std::string nome = rtl::FormatDateTime("yyyy-mm-dd-hh-nn-ss-z", rtl::Now());
  if (!aID.empty()) nome.append(1, '-').append(FileNamePart(aID));
  nome.append(1, '-').append(FileNamePart(aNome)).append(".xml");
  return nome;
}

std::string TkelCustomGov::GetAmbienteStr() const {
  switch (fAmbiente) {
    case TAmbienteKind::akProducao: return "1";
    case TAmbienteKind::akHomologacao: return "2";
  }
  // Reached when the configuration held a number other than 1 or 2, because LoadConfig casts it to
  // the enumeration without a range check.
  return std::string();
}

void TkelCustomGov::SetLocal(const std::string& aValue) {
  // The check comes before the assignment, so a refused value leaves the previous one in place and
  // GetLocalCode always looks up a name that was once accepted.
  if (fLocalList.IndexOfName(aValue) < 0)
    throw CreateFmt<EkelException>("Valor inválido para Local: %s", {aValue});
  fLocal = aValue;
}

std::string TkelCustomGov::GetLocalCode() const { return fLocalList.Value(fLocal); }

void TkelCustomGov::AbrirServidores(const std::string& aFileName) {
  // Makes only the directory part absolute and puts the file name back, so that the existence
  // test, the error message and the name comparison that follows use the same full path.
  const std::string name =
      AbsolutePath(rtl::ExtractFilePath(aFileName)) + rtl::ExtractFileName(aFileName);
  if (!rtl::FileExists(name))
    throw CreateFmt<EkelFileNotFoundException>("O arquivo de servidores informado não existe: %s",
                                               {name});
  AbrirServidoresExistente(name);
}

// Goes by the argument, not by the current environment, and opens nothing. Any value other than
// production selects the homologation file, whereas CarregarServidores ignores unknown values.
std::string TkelCustomGov::ArquivoServidoresResolvido(TAmbienteKind aAmbiente, bool& aIsFile) const {
  return ResolvePath(aAmbiente == TAmbienteKind::akProducao ? fArquivoServidoresProd
                                                            : fArquivoServidoresHom,
                     aIsFile);
}

// Read on the first address looked up: the access key, conversions and signing never ask.
rtl::IniFile* TkelCustomGov::AbrirServidoresExistente(const std::string& aName) {
  // The same normalized name keeps the current object; a different one destroys it, along with any
  // pointer GetServersIni returned earlier.
  if (fServersIni->FileName() != rtl::NormalizePath(aName))
    fServersIni = std::make_unique<rtl::IniFile>(aName, rtl::IniFile::ReadOnFirstUse{});
  return fServersIni.get();
}

void TkelCustomGov::CarregarServidores() {
  // There is no default branch: an environment outside the two leaves the table opened before, or
  // the unnamed one from the constructor.
  switch (fAmbiente) {
    case TAmbienteKind::akProducao: AbrirServidores(GetArquivoServidoresProd()); break;
    case TAmbienteKind::akHomologacao: AbrirServidores(GetArquivoServidoresHom()); break;
  }
}

void TkelCustomGov::AdoptConfigINI(std::unique_ptr<rtl::IniFile> aIni) {
  // The order matters: the shared pointer is cleared before the move destroys the old object, and
  // set again once the new one is in place, so it never points at a deleted configuration.
  SetConfigINI(nullptr);
  FConfig = std::move(aIni);
  SetConfigINI(FConfig.get());
}

void TkelCustomGov::OpenConfigINI(const std::string& aFileName, const std::string* aBytes) {
  SetConfigINI(nullptr);
  FConfig.reset();
  std::string own;
  // The bytes checked are the bytes parsed: the file is read once.
  const bool read = aBytes || ReadConfigBytes(aFileName, own);  // false for a missing file
  const std::string& bytes = aBytes ? *aBytes : own;
  // A UTF-16 file (its byte-order mark says so) is checked as the text it holds.
  if (read && !LooksLikeIni(bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")
                                ? rtl::DecodeText(bytes)
                                : bytes))
    throw CreateFmt<EkelConfigINIException>(
        "O arquivo %s não é um arquivo de configuração INI válido.", {aFileName});
  try {
    AdoptConfigINI(read ? std::make_unique<rtl::IniFile>(aFileName, bytes,
                                                         rtl::IniFile::Duplicates::FirstCounts)
                        : std::make_unique<rtl::IniFile>(aFileName));
  } catch (const EIniFileException& e) {
    throw EkelConfigINIException(e.Message());
  }
  if (!read) return;
  for (const rtl::IniFile::IgnoredKey& k : FConfig->IgnoredKeys()) {
    const std::string valor = ValorParaAviso(k.Key, k.Value);
    if (k.Repeated)
      AvisoDeConfiguracao(Format(
          "A chave %s da seção [%s] de %s aparece de novo na linha %d, com o valor %s, que foi "
          "ignorado: vale a primeira.",
          {k.Key, k.Section, FConfig->FileName(), k.LineNumber, valor}));
    else
      AvisoDeConfiguracao(Format(
          "A chave %s de %s, na linha %d com o valor %s, está antes de qualquer seção e foi "
          "ignorada.",
          {k.Key, FConfig->FileName(), k.LineNumber, valor}));
  }
}

void TkelCustomGov::AbrirConfig(const std::string& aFileName, bool aCreate) {
  // Closes the current configuration even if the new file then proves missing and the call throws.
  FecharConfig();
  std::string name = rtl::Trim(aFileName);
  // A blank name means the default configuration file in the program directory.
  if (name.empty()) name = GetProgramDir() + GetDefaultConfigFile();
  if (!aCreate && !rtl::FileExists(name))
    throw CreateFmt<EkelException>("Arquivo de configuração \"%s\" não foi encontrado", {name});
  OpenConfigINI(name);
}

void TkelCustomGov::FecharConfig() {
  SetConfigINI(nullptr);
  FConfig.reset();
}

void TkelCustomGov::SetupProxy(THTTPReqResp* aTransport) {
  // Without a proxy the transport is left untouched, so the user name and password are handed over
  // only together with a proxy.
  if (!aTransport || GetProxy().empty()) return;
  aTransport->Agent = "Brivanta SOAP 1.2";
  aTransport->Proxy = GetProxy();
  aTransport->UserName = GetUsuario();
  aTransport->Password = GetSenha();
}

void TkelCustomGov::DoGetValidCertificate(THTTPReqResp* aTransport, inet::Request* aRequest) {
  if (GetTimeOut() != 0 && aRequest) {
    const auto ms = static_cast<uint32_t>(GetTimeOut());
    aRequest->SetOption(inet::ioConnectTimeout, ms);
    aRequest->SetOption(inet::ioSendTimeout, ms);
    aRequest->SetOption(inet::ioReceiveTimeout, ms);
  }
  if (aRequest && FTamanhoMaximoResposta > 0)
    aRequest->SetOption(inet::ioMaxResponseSize,
                        static_cast<uint32_t>(std::min<int64_t>(FTamanhoMaximoResposta, UINT32_MAX)));
  if (aTransport) SetupProxy(aTransport);
  AtribuirCertificadoConexao(aRequest);
  if (GetIgnoreInvalidCertificates() && aRequest)
    aRequest->SetOption(inet::ioSecurityFlags, kIgnoreCertErrorFlags);
}

std::string TkelCustomGov::SalvarLog(const std::string& aConteudo, const std::string& aNome,
                                     const std::string& aID, const std::string& aFileName) {
  const std::string dir = ResolvePath(AbsolutePath(fDiretorioLog));
  // A name given by the caller is used unchanged, below the log directory; only generated names
  // pass through FileNamePart.
  const std::string file = aFileName.empty() ? GerarNomeLog(aNome, aID) : aFileName;
  if (dir.empty() || !rtl::ForceDirectories(dir))
    throw CreateFmt<EkelLogException>("Diretório de log não pode ser criado ou está vazio: %s",
                                      {dir});
  const std::string full = rtl::IncludeTrailingPathDelimiter(dir) + file;
  AppendLog(aConteudo, full);
  // The handler is told after the content has been written, so it receives the path of a log
  // already stored.
  DoLog(aNome, aID, full);
  return full;
}

void TkelCustomGov::DoLog(const std::string& aNome, const std::string& aID,
                          const std::string& aFileName) {
  if (FOnLog) FOnLog(aNome, aID, aFileName);
}

std::string TkelCustomGov::EscaparXml(const std::string& aText) const { return TkelEscUn::Escape(aText); }
std::string TkelCustomGov::DesescaparXml(const std::string& aText) const {
  return TkelEscUn::Unescape(aText);
}

std::string TkelCustomGov::GetCNPJCertificado() {
  const std::string name = GetNomeCertificado().Text();
  // Takes up to 14 characters after the first colon: "EMPRESA:12345678000199" gives
  // "12345678000199". The characters are not checked to be digits, and a name without a colon
  // gives an empty string.
  const std::size_t colon = name.find(':');
  return colon == std::string::npos ? std::string() : name.substr(colon + 1, 14);
}

int TkelCustomGov::ReadNumber(const std::string& aSection, const std::string& aKey,
                              int aDefault) const {
  const rtl::IniFile* ini = GetConfigINI();
  const std::string text = rtl::Trim(ini->ReadString(aSection, aKey));
  if (text.empty()) return aDefault;
  int64_t value = 0;
  if (!rtl::TryStrToInt64(text, value) || value < INT32_MIN || value > INT32_MAX) {
    AvisoDeConfiguracao(Format(
        "Valor inválido para %s na seção [%s] de %s: %s não é um número; vale o padrão %d.",
        {aKey, aSection, ini->FileName(), ValorParaAviso(aKey, text), aDefault}));
    return aDefault;
  }
  return static_cast<int>(value);
}

bool TkelCustomGov::ReadFlag(const std::string& aSection, const std::string& aKey,
                             bool aDefault) const {
  // Any number but zero is true, so 2 and -1 both switch a flag on; a word such as "true" throws
  // in ReadNumber.
  return ReadNumber(aSection, aKey, aDefault ? 1 : 0) != 0;
}

void TkelCustomGov::ReadConfigKeys() {
  TkelXMLExtension::ReadConfigKeys();
  const rtl::IniFile* ini = GetConfigINI();
  const std::string s = GetSectionINI();
  SetCNPJ(ini->ReadString(s, "CNPJ", ""));
  SetArquivoServidoresHom(ini->ReadString(s, "ArquivoServidoresHom", "nfeServidoresHom.ini"));
  SetArquivoServidoresProd(ini->ReadString(s, "ArquivoServidoresProd", "nfeServidoresProd.ini"));
  SetDiretorioLog(ini->ReadString(s, "DiretorioLog", "\\Log"));
  // 1 production, 2 homologation; other numbers select neither environment.
  SetAmbiente(static_cast<TAmbienteKind>(ReadNumber(s, "Ambiente", 2) - 1));
  SetValidarEsquemaAntesEnvio(ReadFlag(s, "ValidarEsquema", false));
  SetProxy(ini->ReadString(s, "Proxy", ""));
  SetUsuario(ini->ReadString(s, "Usuario", ""));
  SetSenha(ini->ReadString(s, "Senha", ""));

  TkelEmailSettings& mail = fEmailSettings;
  mail.ServidorSmtp = ini->ReadString("MAIL", "Servidor", "");
  mail.EmailRemetente = ini->ReadString("MAIL", "EmailRemetente", "");
  mail.EmailDestinatario = ini->ReadString("MAIL", "EmailDestinatario", "");
  mail.Assunto = ini->ReadString("MAIL", "Assunto", "");
  mail.Mensagem = ini->ReadString("MAIL", "Mensagem", "");
  mail.Usuario = ini->ReadString("MAIL", "Usuario", "");
  mail.Senha = ini->ReadString("MAIL", "Senha", "");
  mail.Porta = ReadNumber("MAIL", "Porta", 0);
  mail.Autenticacao = ReadFlag("MAIL", "Autenticacao", false);
  mail.TimeOut = ReadNumber("MAIL", "TimeOut", 30000);
  mail.CCo = ini->ReadString("MAIL", "CCo", "");
  mail.CC = ini->ReadString("MAIL", "CC", "");
}

// The connection keys follow the certificate and directory keys, then the environment and the
// mail settings.
void TkelCustomGov::SaveConfig(const std::string& aFileName) {
  TkelXMLExtension::SaveConfig(aFileName);
  rtl::IniFile* ini = GetConfigINI();
  const std::string s = GetSectionINI();
  ini->WriteBool(s, "ConexaoSegura", GetConexaoSegura());
  ini->WriteString(s, "Proxy", GetProxy());
  ini->WriteString(s, "Senha", GetSenha());
  ini->WriteString(s, "Usuario", GetUsuario());
  ini->WriteInteger(s, "TimeOut", FTimeOut);
  ini->WriteString(s, "CNPJ", fCNPJ);
  // The raw fields are written, not the getters' resolved paths, so a relative name stays relative
  // in the file.
  ini->WriteString(s, "ArquivoServidoresHom", fArquivoServidoresHom);
  ini->WriteString(s, "ArquivoServidoresProd", fArquivoServidoresProd);
  // Undoes the subtraction in LoadConfig: homologation is 1 in memory and 2 in the file. An
  // unknown number such as 5 is held as 4 and written back as 5.
  ini->WriteInteger(s, "Ambiente", static_cast<int>(fAmbiente) + 1);
  ini->WriteString(s, "DiretorioLog", fDiretorioLog);
  ini->WriteBool(s, "ValidarEsquema", fValidarEsquemaAntesEnvio);
  ini->WriteString(s, "DiretorioEsquemas", DiretorioEsquemasField());

  const TkelEmailSettings& mail = fEmailSettings;
  ini->WriteString("MAIL", "Servidor", mail.ServidorSmtp);
  ini->WriteString("MAIL", "EmailRemetente", mail.EmailRemetente);
  ini->WriteString("MAIL", "Assunto", mail.Assunto);
  ini->WriteString("MAIL", "Mensagem", mail.Mensagem);
  ini->WriteString("MAIL", "Usuario", mail.Usuario);
  ini->WriteString("MAIL", "Senha", mail.Senha);
  ini->WriteInteger("MAIL", "TimeOut", mail.TimeOut);
  ini->WriteString("MAIL", "EmailDestinatario", mail.EmailDestinatario);
  ini->WriteString("MAIL", "CCo", mail.CCo);
  ini->WriteString("MAIL", "CC", mail.CC);
  ini->WriteBool("MAIL", "Autenticacao", mail.Autenticacao);
  ini->WriteInteger("MAIL", "Porta", mail.Porta);
}

}  // namespace kel
