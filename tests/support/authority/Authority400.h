// The services of layout 4.00 in the test authority: the data messages of NFeStatusServico4,
// NFeAutorizacao4, NFeRetAutorizacao4, NFeConsultaProtocolo4, NFeInutilizacao4,
// NFeRecepcaoEvento4, CadConsultaCadastro4 and the national NFeDistribuicaoDFe, answered from
// state kept for the life of the process (lots, invoices with their events, voided ranges,
// EPECs, the documents each party may download). The SOAP 1.2 envelope is the caller's.
// Thread safety: every call takes the lock handed to the constructor (the one that guards the
// document checks it shares with the 2.00 services).
#pragma once

#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "DocumentChecks.h"
#include "Endpoint.h"

namespace authority {

// What the first segment of a request's path asks of a 4.00 answer (see the program's Handle).
struct Asked400 {
  int Pending = 0;      // a lot is answered 105 for that many receipt queries (a synchronous
                        // lot is then answered as an asynchronous one, 103 and a receipt)
  int AgedMinutes = 0;  // the invoices of a lot are authorised as that many minutes ago
  std::string Status;   // the cStat of a status answer: 107 (default), 108 or 109
  bool NotGzip = false;  // the distribution's documents come Base64 but not gzipped (broken)
};

class Authority400 {
 public:
  // aSchemasDir: the folder of the PL_010 schemas (enviNFe_v4.00.xsd ...), with a trailing "/".
  Authority400(DocumentChecks& aChecks, std::mutex& aLock, std::string aSchemasDir,
               int aPendingQueries);

  // Whether the endpoint offers the operation (WSDL name, "NFeAutorizacao4" ...) at all: a
  // state's endpoint all but the distribution, an SVC's all but the distribution (the taxpayer
  // register is answered 586 there), the national one events and the distribution.
  static bool Offers(const std::string& aOperation, const Endpoint& aWhere);

  // The answer message (the child of nfeResultMsg) to the data message aData (the content of
  // nfeDadosMsg) of aOperation that reached aWhere. aZipped: aData is the content of
  // nfeDadosMsgZip, the lot compressed with gzip and encoded in Base64 (416 when it is not).
  std::string Answer(const std::string& aOperation, const std::string& aData,
                     const Endpoint& aWhere, const Asked400& aAsked, bool aZipped = false);

 private:
  struct Invoice {
    std::string Status = "100";  // "100" authorised, "101" cancelled
    std::string Receipt;         // the lot that brought it
    std::string Nfe;             // the NFe element as received
    std::string Protocol;        // its protNFe
    std::time_t Authorised = 0;
    InvoiceFields Fields;
    std::map<std::string, std::string> Events;  // procEventoNFe by event Id
  };
  struct Lot {
    std::string UF, TpAmb, Received, Data;
    Endpoint Where;
    int Pending = 0;
    int AgedMinutes = 0;
    bool Processed = false;
    std::string Protocols;
  };
  // One authority: a state's (every state's endpoint shares it: keys do not collide), SVC-AN's,
  // SVC-RS's, the national one's.
  struct State {
    std::map<std::string, Lot> Lots;  // by receipt
    std::vector<std::string> Waiting;  // receipts in the order of reception
    std::map<std::string, Invoice> Invoices;  // by key
    std::vector<std::tuple<std::string, long long, long long>> Voided;
  };
  struct Download {
    std::string Schema;  // the schema file of the document, as docZip names it
    std::string Xml;
    std::string Key;
  };

  State& StateOf(const Endpoint& aWhere);
  std::string Status(const std::string& aData, const Endpoint& aWhere, const Asked400& aAsked);
  std::string Authorise(const std::string& aData, const Endpoint& aWhere, const Asked400& aAsked);
  std::string Receipt(const std::string& aData, const Endpoint& aWhere);
  std::string Situation(const std::string& aData, const Endpoint& aWhere);
  std::string Voiding(const std::string& aData, const Endpoint& aWhere);
  std::string Events(const std::string& aData, const Endpoint& aWhere);
  std::string Register(const std::string& aData, const Endpoint& aWhere);
  std::string Distribution(const std::string& aData, const Endpoint& aWhere, bool aNotGzip);
  // The lots of aState received and not yet processed, in order, but for those still pending.
  void ProcessWaiting(State& aState);
  // The protNFe elements of a lot's invoices, each checked and authorised or refused.
  std::string ProcessLot(State& aState, const std::string& aReceipt, const Lot& aLot);
  void Offer(const std::string& aParty, const std::string& aSchema, const std::string& aXml,
             const std::string& aKey);
  std::string VerAplic(const Endpoint& aWhere) const;
  // The refusal of a message as a whole: 404 a prefixed root, 588 editing characters at its
  // ends or between its tags, 243 a declaration or a text that does not parse, then aCode
  // (215, or 225 for a lot) when the schema aFile refuses it. Empty when it passes.
  Verdict MessageVerdict(const std::string& aXml, const std::string& aFile,
                         const std::string& aCode) const;

  DocumentChecks& FChecks;
  std::mutex& FLock;
  std::string FSchemas;
  int FPendingQueries;
  std::map<std::string, State> FStates;  // "SEFAZ", "SVC-AN", "SVC-RS", "AN"
  std::map<std::string, std::string> FEpec;  // the EPEC's procEventoNFe by key (national)
  std::map<std::string, std::vector<Download>> FDownloads;  // by CNPJ or CPF; NSU = place + 1
  long long FSequence = 0;
};

}  // namespace authority
