// The third class of the component chain: the environment and its servers file, the issuer's
// CNPJ and state, the transaction log directory and the writing of logs, the time-out and the
// request callback handed to the transport, the mail and print settings. It owns the
// configuration file object it opens. One thread per component.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "component/kelComponentSettings.h"
#include "security/kelXMLExtension.h"
#include "transport/kelNFeData.h"

namespace kel {

namespace mail {
class Mailer;
}

// A configuration file's bytes, false when it cannot be read (missing, no regular file); a
// file that stayed as it was since it was last read is looked at, not read again. Any thread.
bool ReadConfigBytes(const std::string& aFileName, std::string& aBytes);

// Raised after each log file is written: its kind, identifier and full file name.
using TOnLogEvent = std::function<void(const std::string& aNome, const std::string& aID,
                                       const std::string& aFileName)>;

class TkelCustomGov : public TkelXMLExtension {
 public:
  TkelCustomGov();
  ~TkelCustomGov() override;

  // The state table: "UF=code" lines, names looked up without regard to letter case.
  virtual const rtl::StringList& GetLocalList() const { return fLocalList; }
  virtual void SetLocalList(const rtl::StringList& aValue) { fLocalList = aValue; }
  // The stored names resolved: a file below the program directory is found there; a
  // directory setting without drive names a folder below the program directory.
  virtual std::string GetArquivoServidoresHom() const;
  virtual std::string GetArquivoServidoresProd() const;
  virtual std::string GetDiretorioLog() const;
  // The servers file of the environment, opened when the environment names one.
  virtual rtl::IniFile* GetServersIni();
  virtual std::string GetDiretorioAplicacao() const;
  // "YYYY-MM-DD-HH-NN-SS-Z[-ID]-KIND.xml" from the local time now.
  virtual std::string GerarNomeLog(const std::string& aNome, const std::string& aID) const;
  virtual std::string GetLocal() const { return fLocal; }
  // "1" production, "2" homologation, "" for any other value.
  virtual std::string GetAmbienteStr() const;
  virtual std::string GetCNPJ() const { return fCNPJ; }
  virtual TAmbienteKind GetAmbiente() const { return fAmbiente; }
  virtual bool GetValidarEsquemaAntesEnvio() const { return fValidarEsquemaAntesEnvio; }
  virtual const TOnLogEvent& GetOnLog() const { return FOnLog; }
  virtual int GetTimeOut() const { return FTimeOut; }
  // The most bytes of an answer a web-service call reads (key TamanhoMaximoResposta).
  int64_t GetTamanhoMaximoResposta() const { return FTamanhoMaximoResposta; }
  void SetTamanhoMaximoResposta(int64_t aValue) { FTamanhoMaximoResposta = aValue; }
  virtual bool GetIgnoreInvalidCertificates() const { return FIgnoreInvalidCertificates; }
  virtual rtl::StringList& GetErrosValidador() { return fErrosValidador; }
  virtual TkelEmailSettings& GetEmailSettings() { return fEmailSettings; }
  virtual TkelPrintSettings& GetPrintSettings() { return fPrintSettings; }
  virtual void SetDiretorioLog(const std::string& aValue) { fDiretorioLog = aValue; }
  virtual void SetErrosValidador(const rtl::StringList& aValue) { fErrosValidador = aValue; }
  virtual void SetOnLog(TOnLogEvent aValue) { FOnLog = std::move(aValue); }
  virtual void SetArquivoServidoresHom(const std::string& aValue) { fArquivoServidoresHom = aValue; }
  virtual void SetArquivoServidoresProd(const std::string& aValue) { fArquivoServidoresProd = aValue; }
  virtual void SetPrintSettings(const TkelPrintSettings& aValue) { fPrintSettings = aValue; }
  virtual void SetValidarEsquemaAntesEnvio(bool aValue) { fValidarEsquemaAntesEnvio = aValue; }
  virtual void SetIgnoreInvalidCertificates(bool aValue) { FIgnoreInvalidCertificates = aValue; }
  virtual void SetTimeOut(int aValue) { FTimeOut = aValue; }
  virtual void SetEmailSettings(const TkelEmailSettings& aValue) { fEmailSettings = aValue; }
  // An abbreviation that names no state of the table: EkelException.
  virtual void SetLocal(const std::string& aValue);
  virtual void SetCNPJ(const std::string& aValue) { fCNPJ = aValue; }
  virtual void SetAmbiente(TAmbienteKind aValue) { fAmbiente = aValue; }
  // Opens the servers file (its folder made absolute); reopened only for another name.
  virtual void AbrirServidores(const std::string& aFileName);
  // The servers file of the environment resolved as its getter resolves it, and whether it
  // was seen as a file on the way.
  std::string ArquivoServidoresResolvido(TAmbienteKind aAmbiente, bool& aIsFile) const;
  // AbrirServidores' second half, for an absolute name known to exist.
  rtl::IniFile* AbrirServidoresExistente(const std::string& aName);
  virtual void CarregarServidores();
  virtual std::string GetLocalCode() const;
  virtual std::string GetDefaultConfigFile() const = 0;
  // Opens a configuration file as ConfigINI; an empty name is the program's default file.
  virtual void AbrirConfig(const std::string& aFileName, bool aCreate);
  virtual void FecharConfig();
  // The request callback: time-outs, proxy, client certificate, certificate-error policy.
  virtual void DoGetValidCertificate(THTTPReqResp* aTransport, inet::Request* aRequest);
  virtual void CarregarUFs() = 0;
  virtual void SetupProxy(THTTPReqResp* aTransport);
  // Schema validation of a document, only when ValidarEsquemaAntesEnvio is set: through the
  // schema location the document names (in the schemas folder), or against one schema file
  // and namespace. The whole error text ("" when valid) lands in ErrosValidador, also when
  // the validation raises.
  virtual void ValidarEsquema(const std::string& aXml);
  virtual void ValidarEsquemaArquivo(const std::string& aXml, const std::string& aURI,
                                     const std::string& aSchemaFile);
  // Appends the document and CR LF to the log file (named by GerarNomeLog when aFileName is
  // empty) in the log directory, then raises OnLog. Returns the full file name.
  virtual std::string SalvarLog(const std::string& aConteudo, const std::string& aNome,
                                const std::string& aID, const std::string& aFileName = {});
  virtual void DoLog(const std::string& aNome, const std::string& aID, const std::string& aFileName);
  // Text in the ANSI code page decoded as UTF-8: on this platform both are UTF-8.
  virtual std::string DecodificarUTF8(const std::string& aText) const { return aText; }
  // Entity escaping and unescaping of text written into XML.
  virtual std::string EscaparXml(const std::string& aText) const;
  virtual std::string DesescaparXml(const std::string& aText) const;
  // The 14 characters after the first ":" of the certificate name, "" without one.
  virtual std::string GetCNPJCertificado();
  // Mails the attachments (one path a line of the list) through the mailer set up from the
  // mail settings (src/component/kelCustomGovEmail.cpp).
  virtual bool EnviarEmail(const std::string& aDestinatarios, const rtl::StringList* aAnexos);
  virtual void ConfigurarMailer(mail::Mailer& aMailer);

  // Runs the print driver's entry of the command with the print settings' parameter lines.
  virtual void ChamarDriver(const std::string& aDriverFile, const std::string& aCommand,
                            const std::string& aXml) = 0;
  virtual void DriverImprimir(const std::string& aXml) {
    ChamarDriver(fPrintSettings.DriverDLL, "Imprimir", aXml);
  }
  virtual void DriverVisualizar(const std::string& aXml) {
    ChamarDriver(fPrintSettings.DriverDLL, "Visualizar", aXml);
  }
  virtual void DriverEditar(const std::string& aXml) {
    ChamarDriver(fPrintSettings.DriverDLL, "Editar", aXml);
  }
  virtual void DriverExportar(const std::string& aXml) {
    ChamarDriver(fPrintSettings.DriverDLL, "Exportar", aXml);
  }

  void SaveConfig(const std::string& aFileName) override;

  // A directory setting resolved: without drive it lies below the program directory.
  static std::string ResolveDirectory(const std::string& aName);

  // The stored names, as SaveConfig writes them back.
  const std::string& ArquivoServidoresHomField() const { return fArquivoServidoresHom; }
  const std::string& ArquivoServidoresProdField() const { return fArquivoServidoresProd; }
  const std::string& DiretorioLogField() const { return fDiretorioLog; }

 protected:
  // The issuer, the servers files' and log folder's names, the environment, the schema check,
  // the proxy and the mail settings.
  void ReadConfigKeys() override;
  // Opens the file as the configuration object. A file that is no INI file (binary bytes,
  // or settings outside any section) or holds a key twice: EkelConfigINIException.
  // aBytes: the file's bytes when the caller has just read them.
  void OpenConfigINI(const std::string& aFileName, const std::string* aBytes = nullptr);
  // Takes the configuration object the component will read or write.
  void AdoptConfigINI(std::unique_ptr<rtl::IniFile> aIni);
  // Integer keys: a missing or blank value gives the default; so does any other text that is
  // not an integer, with a line in the exception log naming file, section, key and value.
  int ReadNumber(const std::string& aSection, const std::string& aKey, int aDefault) const;
  bool ReadFlag(const std::string& aSection, const std::string& aKey, bool aDefault) const;

 private:
  std::string fArquivoServidoresHom = "nfeServidoresHom.ini";
  std::string fArquivoServidoresProd = "nfeServidoresProd.ini";
  TkelPrintSettings fPrintSettings;
  TkelEmailSettings fEmailSettings;
  rtl::StringList fErrosValidador;
  std::unique_ptr<rtl::IniFile> fServersIni;
  TAmbienteKind fAmbiente = TAmbienteKind::akHomologacao;
  std::string fDiretorioLog = "Log\\";
  bool fValidarEsquemaAntesEnvio = false;
  TOnLogEvent FOnLog;
  bool FIgnoreInvalidCertificates = false;
  int FTimeOut = 0;
  int64_t FTamanhoMaximoResposta = 32 << 20;
  std::string fCNPJ;
  std::string fLocal = "SP";
  rtl::StringList fLocalList;
  std::unique_ptr<rtl::IniFile> FConfig;
};

}  // namespace kel
