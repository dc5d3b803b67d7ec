// The buyer's file of an authorised invoice: the signed NFe of the lot log joined with the
// authority's infProt of a receipt or situation answer, after checking that the protocol's
// digVal is the invoice's DigestValue. Also the markers of the recipient directory (one file
// per access key or receipt number naming the lot log) that say which invoices still wait for
// their file. One object per call and thread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kel {

using TOnXmlDestinatarioEvent = std::function<void(const std::string& aFileName)>;

class TkelNFeXmlDestinatario {
 public:
  TkelNFeXmlDestinatario();
  ~TkelNFeXmlDestinatario();
  TkelNFeXmlDestinatario(const TkelNFeXmlDestinatario&) = delete;
  TkelNFeXmlDestinatario& operator=(const TkelNFeXmlDestinatario&) = delete;

  // The receipt-consult log (name, path or text); when set, the protocol is taken from it.
  const std::string& LogConsRec() const { return fLogConsRec; }
  void SetLogConsRec(const std::string& aValue) { fLogConsRec = aValue; }
  // The lot-sending log: name, path or the log's text.
  const std::string& LogEnvio() const { return fLogEnvio; }
  void SetLogEnvio(const std::string& aValue) { fLogEnvio = aValue; }
  // The file to write; empty: nothing is written.
  const std::string& SalvarComo() const { return fSalvarComo; }
  void SetSalvarComo(const std::string& aValue) { fSalvarComo = aValue; }
  // The situation-consult log, used when LogConsRec is empty.
  const std::string& LogConsChave() const { return fLogConsChave; }
  void SetLogConsChave(const std::string& aValue) { fLogConsChave = aValue; }
  // Absolute folders with their trailing separator.
  const std::string& DiretorioXmlDestinatario() const { return fDiretorioXmlDestinatario; }
  void SetDiretorioXmlDestinatario(const std::string& aValue) { fDiretorioXmlDestinatario = aValue; }
  const std::string& DiretorioLog() const { return fDiretorioLog; }
  void SetDiretorioLog(const std::string& aValue) { fDiretorioLog = aValue; }
  const std::string& ChaveNFe() const { return fChaveNFe; }
  void SetChaveNFe(const std::string& aValue) { fChaveNFe = aValue; }
  // The text of "envioxml_dest.xml": "%s" for the NFe, then "%s" for the infProt.
  const std::string& Template() const { return fTemplate; }
  void SetTemplate(const std::string& aValue) { fTemplate = aValue; }
  const TOnXmlDestinatarioEvent& OnXmlDestinatario() const { return fOnXmlDestinatario; }
  void SetOnXmlDestinatario(TOnXmlDestinatarioEvent aValue) { fOnXmlDestinatario = std::move(aValue); }

  // Builds the file of ChaveNFe; writes it when SalvarComo is set and removes the key's marker.
  // A digest mismatch writes the "Erro-" file with the mismatch text instead and returns that
  // text. An empty protocol (a situation other than 100) gives "" and keeps the marker.
  std::string GerarXmlDestinatario();
  // By receipt number (15 digits: every key of the receipt log authorised with cStat 100) or
  // by access key (44 digits), each through its marker; nothing happens without the marker.
  // Always returns "".
  std::string GerarXmlDestinatario(const std::string& aNumDoc);

  // Every key that the answer log LogConsRec authorises (a synchronous lot's answer, which
  // has no receipt), each through its key's marker as GerarXmlDestinatario(key). Returns "".
  std::string GerarXmlDestinatarioAutorizadas();

  // DiretorioXmlDestinatario + aNome read as a marker: DiretorioLog + its "env-lot" value;
  // "" when there is no such marker.
  std::string LerMarcador(const std::string& aNome) const;
  void ApagarMarcador(const std::string& aNome) const;

 private:
  // A log parsed once for every key of a call: the markup of its NFe children (lot log) or of
  // its infProt elements (receipt log), in document order; for a receipt log also the chNFe
  // of every protNFe whose cStat is 100.
  struct ParsedLog {
    std::vector<std::string> Parts;
    std::vector<std::string> Autorizadas;
  };
  const ParsedLog& Lote(const std::string& aLog);
  const ParsedLog& Recibo(const std::string& aLog);
  std::string MontarXml();

  std::string fLogConsRec;
  std::string fLogEnvio;
  std::string fSalvarComo;
  std::string fLogConsChave;
  std::string fDiretorioXmlDestinatario;
  std::string fDiretorioLog;
  std::string fChaveNFe;
  std::string fTemplate;
  TOnXmlDestinatarioEvent fOnXmlDestinatario;
  // Keyed by the log as given (name, path or text) and the log directory.
  std::map<std::string, ParsedLog> FLotes, FRecibos;
};

// The start tag of infNFe re-assembled as "... Id="NFe<44>" versao="x.yz"...": whatever stood
// between the two attributes is dropped. Text whose Id does not come first, before versao, is
// left as it is.
std::string AjustarInfNFe(const std::string& aNFe);

}  // namespace kel
