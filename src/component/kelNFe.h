// The NF-e component: the class a host's operation creates, loads from its configuration
// file and runs one operation on. It adds the recipient folder, the lot size limit, the
// converter, the settings record refresh, the request templates of the state, and the
// listing and reading of transaction logs. One thread per component.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "component/kelCustomNFe.h"
#include "conversion/kelNFeConverter.h"
#include "foundation/kelNFeUtils.h"

namespace kel {

using TOnXmlDestinatarioEvent = std::function<void(const std::string& aFileName)>;
using TOnXmlCanDestinatarioEvent = std::function<void(const std::string& aFileName)>;

// The wildcard of a log kind: "*-rec.xml" for lfRec and so on; lfCustom is the caller's text
// as given; an ordinal outside the enumeration lists every ".xml" file.
std::string LogFilterPattern(TLogFilter aFilter);

class TkelNFe : public TkelCustomNFe {
 public:
  TkelNFe();
  ~TkelNFe() override;

  void LoadConfig(const std::string& aConfigFile) override;
  // Also hands the folder to the converter.
  void SetDiretorioTemplates(const std::string& aValue) override;
  // Stores the version and replaces the web-service interface: the first manual's for
  // 2.0.2a and 3.0, the second's for 4.0, with the settings record and the request callback.
  void SetVersaoManual(TVersaoManual aValue) override;
  void CheckConfig() override;
  // The template from the state's folder of the templates directory.
  std::string LoadTemplate(const std::string& aFileName) override;

  // The templates directory, the state's abbreviation and a separator.
  virtual std::string GetDiretorioTemplatesUF() const;
  // Fills the settings record from the current settings, in its field order.
  virtual void AtualizarNFeData();

  // The entries of the log directory whose names match the filter, as full names sorted by
  // name, in one pass over the directory. A custom text with another filter must appear in
  // the name before the kind. The pattern is matched against names only, so no text of the
  // caller reaches another folder.
  void ListarLogs(rtl::StringList* aList, TLogFilter aFilter, const std::string& aCustomFilter);
  // The log's lines, each ended by CR LF; a name found below the program directory is read
  // there. A missing log (or one that is no regular file): EkelNFeCheckParams.
  std::string LerLog(const std::string& aPathArquivoLog);
  // The DANFE of the first invoice of a lot log (kind env-lot), with the configured models
  // (kelNFeDanfeLog.cpp). A missing file: EkelNFeCheckParams; a log without idLote or NFe
  // below its root: EkelNFeLogException.
  void VisualizarDanfeLog(const std::string& aPathArquivoLog);

  std::string GetDiretorioXmlDestinatario() const { return fDiretorioXmlDestinatario; }
  void SetDiretorioXmlDestinatario(const std::string& aValue) { fDiretorioXmlDestinatario = aValue; }
  int GetMaxSizeLoteEnvio() const { return fMaxSizeLoteEnvio; }
  void SetMaxSizeLoteEnvio(int aValue) { fMaxSizeLoteEnvio = aValue; }
  const TOnXmlDestinatarioEvent& GetOnXmlDestinatario() const { return fOnXmlDestinatario; }
  void SetOnXmlDestinatario(TOnXmlDestinatarioEvent aValue) { fOnXmlDestinatario = std::move(aValue); }
  const TOnXmlCanDestinatarioEvent& GetOnXmlCanDestinatario() const { return fOnXmlCanDestinatario; }
  void SetOnXmlCanDestinatario(TOnXmlCanDestinatarioEvent aValue) {
    fOnXmlCanDestinatario = std::move(aValue);
  }
  TkelNFeConverter& Conversor() { return *FConversor; }
  TkelNFeXmlUtils& XmlUtil() { return *FXmlUtil; }

 protected:
  void WriteConfigKeys(const std::string& aConfigFile) override;

 private:
  std::unique_ptr<TkelNFeConverter> FConversor;
  std::unique_ptr<TkelNFeXmlUtils> FXmlUtil;
  std::string fDiretorioXmlDestinatario = "XmlDestinatario\\";
  int fMaxSizeLoteEnvio = 500;
  TOnXmlDestinatarioEvent fOnXmlDestinatario;
  TOnXmlCanDestinatarioEvent fOnXmlCanDestinatario;
};

}  // namespace kel
