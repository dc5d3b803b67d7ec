// The fourth class of the component chain: the manual version with its web-service
// interface and version folders, the state abbreviation and its table, the settings record
// the interface reads, the DANFE settings, the configuration file's name rules and the
// consistency check. One thread per component.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "component/kelCustomGov.h"
#include "foundation/kelNFeType.h"
#include "transport/kelNFEInterface.h"

namespace kel {

class TkelCustomNFe : public TkelCustomGov {
 public:
  TkelCustomNFe();
  ~TkelCustomNFe() override;

  // The configuration file LoadConfig reads: an empty name is the program directory's
  // nfeConfig.ini; an existing file is taken as given; an existing directory gives the
  // nfeConfig.ini of its directory part (with a trailing separator, the directory itself;
  // without, its parent); otherwise the program directory's file of that name when it
  // exists, else its nfeConfig.ini.
  static std::string ResolveConfigFile(const std::string& aConfigFile);
  // The file SaveConfig writes: empty or without folder, below the program directory.
  static std::string ResolveSaveFile(const std::string& aConfigFile);

  // The configuration file resolved and read once, then every layer's keys (kelNFeCarga.cpp).
  // Raises EkelConfigINIException when the resolved file does not exist or is no INI file.
  void LoadConfig(const std::string& aConfigFile) override;
  // Writes every key into a copy beside the file that replaces it when all are in, so a
  // failure leaves the file as it was (EkelConfigINIException with the reason). A file that
  // holds a password is left readable by its owner only.
  void SaveConfig(const std::string& aConfigFile) override;
  // The inherited folders with the manual version's subfolder (vm30/, vm40/ or vm70/).
  std::string GetDiretorioTemplates() const override;
  std::string GetDiretorioEsquemas() const override;
  void CarregarUFs() override;
  // An entity already in the text ("&quot;") is kept as the entity, not escaped again.
  std::string EscaparXml(const std::string& aText) const override;
  std::string GetDefaultConfigFile() const override { return "nfeConfig.ini"; }

  virtual std::string GetNamespace() const;
  // The folder part of aPath, cut before a vm30, vm40 or vm70 folder of it, with the version's
  // folder appended; an unknown version: EkelNFeVersaoManualException.
  virtual std::string AjustarDiretorioVersao(const std::string& aPath) const;
  virtual void SetVersaoManual(TVersaoManual aValue) { AplicarVersaoManual(aValue); }
  // The checks of the settings an operation needs; the first that fails raises.
  virtual void CheckConfig();
  // The print settings' lines joined by CR LF to the driver library (kelDanfeDriver.h).
  void ChamarDriver(const std::string& aDriverFile, const std::string& aCommand,
                    const std::string& aXml) override;
  // Empties the print parameters and adds the eleven lines of the DANFE settings.
  virtual void MontarParametrosDanfe();

  // The DANFE of the invoices through the print driver (kelCustomNFeDanfe.cpp). A model file
  // given replaces both configured models; aNumLote and aFormato are not used.
  void VisualizarDanfe(const std::string& aNumLote, const std::string& aLoteNotas,
                       const std::string& aArquivoModelo);
  void ImprimirDanfe(const std::string& aNumLote, const std::string& aLoteNotas,
                     const std::string& aArquivoModelo, const std::string& aImpressora);
  void EditarModeloDanfe(const std::string& aNumLote, const std::string& aLoteNotas,
                         const std::string& aArquivoModelo);
  void ExportarDanfe(const std::string& aNumLote, const std::string& aLoteNotas,
                     const std::string& aArquivoModelo, int aFormato,
                     const std::string& aExportarParaArquivo);
  // A preview of invoices not yet sent: no business-rule check, the invoices in one root.
  void PreverDanfe(const std::string& aLoteNotas, const std::string& aArquivoModelo);
  // Obsolete: always EkelNFeException.
  [[noreturn]] void EmailDanfe(const std::string& aNumLote, const std::string& aLoteNotas,
                               const std::string& aArquivoModelo);

  // A request document checked against the schemas before it is sent: through its own
  // schemaLocation when it names one, else against the schema Mapping.txt gives the command.
  void ValidarXmlEnvio(const std::string& aXml, const std::string& aComando);
  // The schemas folder and the file Mapping.txt maps the command to; read whatever the
  // validation switch says, so a broken installation shows before anything is sent.
  std::string GetArquivoEsquema(const std::string& aComando);
  // After every signing: blanks doubled inside KeyInfo and SignatureValue dropped, the bare
  // version declaration and every CR LF removed.
  static void LimparXmlAssinado(std::string& aXml);
  // Under the second manual, an invoice's emission type against its contingency fields.
  void ValidarTipoEmissao(const std::string& aNota) const;

  TVersaoManual GetVersaoManual() const { return fVersaoManual; }
  // The interface object; none: EkelNFeConfigException "Versão do Manual não definida".
  TkelNFEInterface& GetNFeInterface() const;
  bool HasNFeInterface() const { return fNFe != nullptr; }
  // Checked against the state table (EkelCheckParams), stored in capitals.
  void SetUF(const std::string& aValue);
  std::string GetUF() const { return GetLocal(); }
  std::string GetVersao() const { return "3.5.22.4259"; }
  void SetVersao(const std::string&) {}
  bool GetAnexarDanfePDF() const { return fAnexarDanfe; }
  void SetAnexarDanfePDF(bool aValue) { fAnexarDanfe = aValue; }
  // The DANFE settings, their models looked up first if they were not yet.
  TDanfeSettings& GetDanfeSettings();
  TNFCeSettings& NFCeSettings() { return FNFCeSettings; }
  const TNFCeSettings& NFCeSettings() const { return FNFCeSettings; }
  const TNFeData& NFeData() const { return fNFeData; }
  // The working directory: the folder in which each mail call makes its private staging
  // folder (rtl::PrivateFolder); the system's temporary folder until set. The Windows design's
  // shared application-data folder would hold other users' invoices under guessable names.
  std::string DirTemp() const;
  void SetDirTemp(const std::string& aValue) { fDirTemp = aValue; }
  // "PRINT" until the component loads or saves a configuration, then "DANFE".
  const std::string& DanfeSection() const { return FDanfeSection; }

 protected:
  // The configuration file of the name resolved, read once and opened as the configuration
  // object: a file that cannot be read is looked at only to tell whether it is missing.
  void LerArquivoConfig(const std::string& aConfigFile);
  // The connection keys, the manual version and state, the DANFE section.
  void ReadConfigKeys() override;
  // Every key of the chain into the open configuration object, in the file's order; each
  // layer writes its own after its ancestor's.
  virtual void WriteConfigKeys(const std::string& aConfigFile);
  // Stores the version; what depends on it is replaced by the layers that have it. The load
  // goes through here, a host's change through SetVersaoManual.
  // The shipped DANFE models follow it: vm70's under manual 7.0, vm40's under the others.
  virtual void AplicarVersaoManual(TVersaoManual aValue);
  // A model that is one of the shipped ones (of any version's folder) as the version's own.
  std::string ModeloDaVersao(const std::string& aModelo);
  void SetNFeInterface(std::unique_ptr<TkelNFEInterface> aValue) { fNFe = std::move(aValue); }
  // An argument that must not hold accented letters: EkelNFeCheckParams with the message, its
  // "%s" receiving the argument, when accent replacement changes it.
  static void ChecarAcento(const std::string& aValue, std::string_view aMensagem);
  TNFeData& MutableNFeData() { return fNFeData; }
  // The parameter lines of the DANFE settings, then both model lines when a model is given.
  void PrepararParametrosDanfe(const std::string& aArquivoModelo);
  // Both model lines set to the model file given; none given leaves the configured ones.
  void SetModeloDanfe(const std::string& aArquivoModelo);
  // Sets one parameter line; an empty value adds none. A value holding a line break would
  // split into lines of its own: EkelCheckParams.
  void SetParametroDanfe(const std::string& aNome, const std::string& aValor);
  // The invoices of a preview in one root of the NF-e namespace, without a declaration of
  // their own.
  std::string RaizPrevia(const std::string& aLoteNotas) const;

 private:
  std::string fDirTemp;
  bool fAnexarDanfe = false;
  std::unique_ptr<TkelNFEInterface> fNFe;
  TVersaoManual fVersaoManual = TVersaoManual::vm40;
  TNFeData fNFeData;
  TDanfeSettings FDanfeSettings;
  TNFCeSettings FNFCeSettings;
  // The models named (portrait, landscape) and not yet looked up, resolved on the first read
  // of the settings: an operation that prints nothing looks at no model.
  std::optional<std::string> FModeloPorResolver[2];
  // The shipped models of vm40 below the program directory, resolved on first use.
  bool FModelosPadraoResolvidos = false;
  std::string FModeloPadraoRetrato, FModeloPadraoPaisagem;
  std::string& Modelo(int aIndice);
  void ResolverModelos();
  void ResolverModelosPadrao();
  std::string FDanfeSection = "PRINT";
};

}  // namespace kel
