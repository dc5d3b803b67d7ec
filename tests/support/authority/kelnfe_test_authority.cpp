// The tax authority of the tests: HTTPS on 127.0.0.1 that requires a client certificate of the
// test CA and answers the NF-e services of layout 4.00 (below), the seven of both older
// generations (SOAP 1.1 document style with string parameters, SOAP 1.2 with the request as
// XML) and the two of the national contingency (DPEC) the way the published services answer.
// It dispatches on the SOAP action, as those services do, refuses an action the endpoint's
// path does not serve, and refuses a second-generation request whose header lacks
// nfeCabecMsg, cUF or versaoDados.
// The first path segment may ask for a misbehaviour ("/_fault/...", see Handle below).
//
// Every request is checked against the endpoint it reached (its environment and state, from
// the path, see Endpoint.h) and the client certificate: a tpAmb of the other environment gets
// 252, a header cUF of another state 410, a status query's cUF 289.
//
// It keeps state for the life of the process, apart for the state's services and for the
// national contingency (paths under "/SCAN/"): a lot gets 103 and a receipt; it is processed
// before the next question (or after the receipt queries it was asked to stay in processing
// for, answered 105), each invoice refused with the services' code (225 schema,
// 290/291/293 certificate, 297 signature value, 298 signature profile; then 252 tpAmb, 226
// cUF, 213 issuer's CNPJ base not the client certificate's, 236 key check digit, 502/561/562
// key not made of the invoice's fields; 204 key already authorised) or authorised with a
// protocol whose digVal is its signature's DigestValue. The situation query answers 100 or 101
// (after a cancellation) for a known key, 217 otherwise; cancellation, voiding and the
// contingency declaration are refused when their signature does not verify against the
// signing CA; a cancellation of an unknown key gets 217, of a cancelled one 218, under another
// protocol than the authorisation's 222; a voiding of another state gets 226, of another
// CNPJ base than the certificate's 213, of a range that overlaps one voided before (same
// state, year, CNPJ, model and series) 256. The taxpayer register answers from a small table
// (Taxpayers.cpp), 259 for an unknown CNPJ.
//
// Layout 4.00 (Authority400.h) as the services of manual 7.0 speak it:
// - SOAP 1.2 without header; the action only in the Content-Type, application/soap+xml;
//   charset=utf-8; action="http://www.portalfiscal.inf.br/nfe/wsdl/OPERATION/METHOD"; the body's
//   nfeDadosMsg in the namespace ".../wsdl/OPERATION", holding the data message; the answer in
//   nfeResultMsg of that namespace. The distribution wraps it: nfeDistDFeInteresse/nfeDadosMsg,
//   answered in nfeDistDFeInteresseResponse/nfeDistDFeInteresseResult. A SOAPAction header
//   alone, SOAP 1.1, a body element in another namespace or an operation the endpoint does not
//   offer get a SOAP 1.2 fault with status 500.
// - OPERATION/METHOD: NFeStatusServico4/nfeStatusServicoNF, NFeAutorizacao4/nfeAutorizacaoLote
//   (or nfeAutorizacaoLoteZip with nfeDadosMsgZip: the lot gzipped then Base64, 416 when it is
//   not), NFeRetAutorizacao4/nfeRetAutorizacaoLote, NFeConsultaProtocolo4/nfeConsultaNF,
//   NFeInutilizacao4/nfeInutilizacaoNF, NFeRecepcaoEvento4/nfeRecepcaoEvento,
//   CadConsultaCadastro4/consultaCadastro (or consultaCadastro4),
//   NFeDistribuicaoDFe/nfeDistDFeInteresse.
// - Paths as for 2.00 (Endpoint.h): "/SP/...", "/producao/RJ/..."; "SVC-AN" and "SVC-RS" are the
//   contingency authorities (tpEmis 6 and 7 only, 584 another, 582 a state they do not serve,
//   586 for the taxpayer register; each keeps its own invoices); "AN" is the national one, which
//   offers only events (EPEC) and the distribution. A last segment naming a 4.00 operation (any
//   case, ".asmx" or not; NfeConsulta4 and RecepcaoEvento4 too) serves only it; any other serves
//   every operation of its endpoint, so a servers file of "https://127.0.0.1:PORT/SP/" + key
//   works. Every state's endpoint shares one base of invoices.
// - The data message: no XML declaration (243), no prefix on its root (404), no line break or
//   tab between its tags nor white space at its ends (588: a signed text's final line break
//   too), valid against its PL_010 schema (215; a lot 225 with the first error; a lot of another
//   versao 239). Dates are Brasília's, "-03:00".
// - Lots: indSinc 0 answers 103 and a receipt, processed before the next question; indSinc 1
//   with one NFe answers 104 with its protNFe at once; with more, 764. Each invoice: signature
//   (290/291/293/297/298), 570 tpEmis 3/6/7 at a state, 557 a contingency (tpEmis other than
//   1) without dhCont and xJust, 556 an xJust with tpEmis 1, 560 another CNPJ base than the
//   lot's first, then 252/226/213/236/502/561/562 as for 2.00, 394 a model 65 without infNFeSupl,
//   468 tpEmis 4 without an EPEC at AN, 467 one whose dhEmi, buyer, vNF or vICMS are not its
//   EPEC's, 204 a key authorised, 539 its number authorised under
//   another key; else 100 with a protocol whose digVal is its DigestValue.
// - Situation: 100, or 101 once cancelled, with the protNFe and the procEventoNFe of each event
//   of the key; 217 unknown.
// - Events (envEvento 1.00, 1 to 20 of one cOrgao, 477): 110111 cancellation (135; sequence 1,
//   594 above; 222 another protocol; 501 more than 24 h after the authorisation, 30 minutes for
//   an NFC-e; 218 already cancelled), 110110 correction letter (135; sequences 1 to 20, 594
//   above; 784 for an NFC-e; 580 of a cancelled invoice), 110140 EPEC at AN, cOrgao 91 (136).
//   Before those, in order: 491 another type, 493 the type's own schema, the signature, 572 Id,
//   252, 582, 250 cOrgao not the endpoint's, 236, 249 the key of another state, 574 an author
//   who is not the key's issuer, 213 the certificate's CNPJ base, 578 dhEvento more than 5
//   minutes ahead, 494 unknown key, 573 the same type, key and sequence again, 577 before dhEmi,
//   579 before the authorisation.
// - Voiding: 102, 226, 213, 453 a year ahead, 201 more than 10,000 numbers, 256 overlap.
// - Distribution (AN; distDFeInt 1.01) for the CNPJ of the client certificate only (593
//   otherwise, a CPF too): the invoices it issued (procNFe_v4.00.xsd) and their events
//   (procEventoNFe_v1.00.xsd), the summaries of those addressed to it (resNFe_v1.01.xsd,
//   resEvento_v1.01.xsd), each a docZip of the document gzipped then Base64, numbered per party
//   from NSU 1; distNSU gives up to 50 after ultNSU, consNSU one, consChNFe those of the key;
//   138 found, 137 nothing (ultNSU then maxNSU), 589 an ultNSU above maxNSU.
// - Path modes: _pendingN (a synchronous lot sent there is answered 103 and a receipt; --pending
//   holds asynchronous lots only), _cstat108/_cstat109,
//   _agedN (the invoices of a lot sent there are authorised as N minutes ago), _notgzip (the
//   distribution's docZip holds the document in Base64 without gzip), the faults above.
//
//   kelnfe_test_authority --cert FILE --key FILE --client-ca FILE [--port N]
//                         [--signer-ca FILE] [--schemas DIR] [--schemas70 DIR] [--pending N]
//
// --signer-ca: the CA signing certificates must chain to (default: the client CA).
// --schemas: the folder of nfe_v2.00.xsd (default: Esquemas/vm40/ beside this program).
// --schemas70: the folder of the PL_010 schemas (default: Esquemas/vm70/ beside this program).
// --pending: every lot is answered 105 for its first N receipt queries (default 0); a 4.00 lot
// sent synchronously is answered at once.
// Prints "PORT n" on a line of its own once it listens (port 0 picks a free one) and serves
// until it receives SIGTERM or its standard input closes.
#include <httplib.h>  // built with OpenSSL support (its pkg-config flags say so)

#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "Authority400.h"
#include "Codec.h"
#include "DocumentChecks.h"
#include "Endpoint.h"
#include "InvoiceRules.h"
#include "Markup.h"
#include "Taxpayers.h"

namespace {

using authority::Base64;
using authority::Element;
using authority::Escape;

const std::string kNfe = "http://www.portalfiscal.inf.br/nfe";
const std::string kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";
const std::string kSoap12 = "http://www.w3.org/2003/05/soap-envelope";

struct Service {
  std::string Name;       // NfeStatusServico2
  std::string Operation;  // nfeStatusServicoNF2
  int Generation;         // 1 or 2
};

const std::vector<Service>& Services() {
  static const std::vector<Service> s = {
      {"NfeStatusServico", "nfeStatusServicoNF", 1}, {"NfeRecepcao", "nfeRecepcaoLote", 1},
      {"NfeRetRecepcao", "nfeRetRecepcao", 1},       {"NfeCancelamento", "nfeCancelamentoNF", 1},
      {"NfeInutilizacao", "nfeInutilizacaoNF", 1},   {"NfeConsulta", "nfeConsultaNF", 1},
      {"CadConsultaCadastro", "consultaCadastro", 1},
      {"NfeStatusServico2", "nfeStatusServicoNF2", 2}, {"NfeRecepcao2", "nfeRecepcaoLote2", 2},
      {"NfeRetRecepcao2", "nfeRetRecepcao2", 2},     {"NfeCancelamento2", "nfeCancelamentoNF2", 2},
      {"NfeInutilizacao2", "nfeInutilizacaoNF2", 2}, {"NfeConsulta2", "nfeConsultaNF2", 2},
      {"CadConsultaCadastro2", "consultaCadastro2", 2},
      // The national contingency (DPEC) services: SOAP 1.2 with sceCabecMsg and sceDadosMsg.
      {"SCERecepcaoRFB", "sceRecepcaoDPEC", 3}, {"SCEConsultaRFB", "sceConsultaDPEC", 3},
      // Layout 4.00: SOAP 1.2 without header (see Authority400.h).
      {"NFeStatusServico4", "nfeStatusServicoNF", 4}, {"NFeAutorizacao4", "nfeAutorizacaoLote", 4},
      {"NFeAutorizacao4", "nfeAutorizacaoLoteZip", 4},
      {"NFeRetAutorizacao4", "nfeRetAutorizacaoLote", 4},
      {"NFeConsultaProtocolo4", "nfeConsultaNF", 4}, {"NFeInutilizacao4", "nfeInutilizacaoNF", 4},
      {"NFeRecepcaoEvento4", "nfeRecepcaoEvento", 4},
      {"CadConsultaCadastro4", "consultaCadastro", 4},
      {"CadConsultaCadastro4", "consultaCadastro4", 4},  // as several authorities spell it
      {"NFeDistribuicaoDFe", "nfeDistDFeInteresse", 4},
  };
  return s;
}

const Service* ServiceOfAction(std::string action) {
  if (action.size() >= 2 && action.front() == '"' && action.back() == '"')
    action = action.substr(1, action.size() - 2);
  for (const auto& s : Services())
    if (action == kNfe + "/wsdl/" + s.Name + "/" + s.Operation) return &s;
  return nullptr;
}

std::string Unescape(const std::string& t) {
  std::string r;
  r.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '&') {
      r += t[i];
      continue;
    }
    const size_t semi = t.find(';', i);
    if (semi == std::string::npos) {
      r += t[i];
      continue;
    }
    const std::string name = t.substr(i + 1, semi - i - 1);
    if (name == "lt") r += '<';
    else if (name == "gt") r += '>';
    else if (name == "amp") r += '&';
    else if (name == "quot") r += '"';
    else if (name == "apos") r += '\'';
    else if (!name.empty() && name[0] == '#') {
      unsigned long cp = name.size() > 1 && (name[1] == 'x' || name[1] == 'X')
                             ? std::strtoul(name.c_str() + 2, nullptr, 16)
                             : std::strtoul(name.c_str() + 1, nullptr, 10);
      if (cp < 0x80) r += static_cast<char>(cp);
      else if (cp < 0x800) { r += static_cast<char>(0xC0 | (cp >> 6)); r += static_cast<char>(0x80 | (cp & 0x3F)); }
      else if (cp < 0x10000) { r += static_cast<char>(0xE0 | (cp >> 12)); r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)); r += static_cast<char>(0x80 | (cp & 0x3F)); }
      else { r += static_cast<char>(0xF0 | (cp >> 18)); r += static_cast<char>(0x80 | ((cp >> 12) & 0x3F)); r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)); r += static_cast<char>(0x80 | (cp & 0x3F)); }
    } else {
      r += t.substr(i, semi - i + 1);
    }
    i = semi;
  }
  return r;
}

// The text of the first element <tag ...>text</tag> (any prefix) at or after aFrom.
std::string Tag(const std::string& xml, const std::string& tag, size_t aFrom = 0,
                size_t* aEnd = nullptr) {
  size_t p = aFrom;
  while ((p = xml.find(tag, p)) != std::string::npos) {
    const bool opens = p > 0 && (xml[p - 1] == '<' || xml[p - 1] == ':');
    const size_t after = p + tag.size();
    if (opens && after < xml.size() && (xml[after] == '>' || xml[after] == ' ')) {
      const size_t gt = xml.find('>', after);
      size_t close = xml.find("</", gt);
      while (close != std::string::npos) {
        const size_t name = close + 2;
        const size_t colon = xml.find(':', name);
        const size_t endName = xml.find('>', name);
        std::string n = xml.substr(name, endName - name);
        if (colon != std::string::npos && colon < endName) n = xml.substr(colon + 1, endName - colon - 1);
        if (n == tag) break;
        close = xml.find("</", close + 2);
      }
      if (gt == std::string::npos || close == std::string::npos) return {};
      if (aEnd) *aEnd = close;
      return xml.substr(gt + 1, close - gt - 1);
    }
    p = after;
  }
  return {};
}

// Handlers run on several threads: localtime's shared buffer would mix their times.
std::tm LocalNow() {
  const std::time_t t = std::time(nullptr);
  std::tm parts{};
  localtime_r(&t, &parts);
  return parts;
}

std::string Now() {
  const std::tm parts = LocalNow();
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%S", &parts);
  return b;
}

// A lot received and not yet processed holds its text; processing (before the next question
// anyone asks of that authority, so lots are processed in the order they arrived) leaves one
// protNFe per invoice.
// A lot sent to an endpoint that asked for it (see Handle) or to an authority started with
// --pending stays in processing (105) for that many receipt queries before it is processed.
struct Lot {
  std::string UF, Version, TpAmb, Received;  // Received: dhRecbto of the reception
  std::string Data;
  std::vector<std::string> Keys;  // the invoices' keys as found in the text at reception
  bool Processed = false;
  std::string Protocols;  // the protNFe elements once processed
  authority::Endpoint Where;  // the endpoint it reached, for the checks of its invoices
  int Pending = 0;            // receipt queries still answered 105
};

// What an authority knows of an invoice it authorised.
struct Invoice {
  std::string Status;        // "100" authorised, "101" cancelled
  std::string Receipt;       // the lot that brought it
  std::string Protocol;      // its protNFe
  std::string Cancellation;  // the retCancNFe of its cancellation
};

// The state of one authority: the state's own services, or the national contingency (SCAN).
struct AuthorityState {
  std::map<std::string, Lot> Lots;  // by receipt number
  std::vector<std::string> Pending;  // receipts in the order of reception
  std::map<std::string, Invoice> Invoices;  // by key
  // Voided ranges: state, year, CNPJ, model and series joined by "|", first and last number.
  std::vector<std::tuple<std::string, long long, long long>> Voided;
};

std::mutex gMutex;
std::map<std::string, AuthorityState> gAuthorities;  // "SEFAZ" and "SCAN"
std::map<std::string, int> gFlakyCalls;   // by path
std::map<std::string, std::string> gDpec;  // registration answer (retDPEC) by nRegDPEC and by key
std::unique_ptr<authority::DocumentChecks> gChecks;
std::unique_ptr<authority::Authority400> gLayout400;
std::atomic<long long> gSequence{23700470};
int gPendingQueries = 0;  // --pending: receipt queries every lot is answered 105 for

std::string Sequence12() {
  char b[16];
  std::snprintf(b, sizeof b, "%012lld", ++gSequence);
  return b;
}

std::string Ret(const std::string& root, const std::string& versao, const std::string& inner) {
  return "<" + root + " versao=\"" + versao + "\" xmlns=\"" + kNfe + "\">" + inner + "</" + root + ">";
}

// The contingency declaration's registration (retDPEC, not signed here) and its queries.
std::string AnswerDpec(const Service& svc, const std::string& data,
                       const authority::Endpoint& aWhere) {
  const std::string tpAmb = aWhere.Environment();
  const std::string verAplic = "<verAplic>KELTESTE_DPEC</verAplic>";
  const authority::Verdict env = authority::EndpointVerdict(Tag(data, "tpAmb"), "", "", aWhere);
  if (svc.Name == "SCERecepcaoRFB") {
    const size_t id = data.find("Id=\"DPEC");
    const std::string cnpj = id == std::string::npos ? "" : data.substr(id + 8, 14);
    authority::Verdict refused = env;
    if (!refused.Refused()) {
      std::lock_guard<std::mutex> g(gMutex);
      refused = gChecks->CheckSigned(data, "envDPEC", "infDPEC");
    }
    if (refused.Refused())  // a declaration whose signature fails is not registered
      return "<retDPEC versao=\"1.01\" xmlns=\"" + kNfe + "\"><infDPECReg Id=\"RETDPEC" + cnpj +
             "\"><tpAmb>" + tpAmb + "</tpAmb>" + verAplic + "<cStat>" + refused.Code +
             "</cStat><xMotivo>" + refused.Reason + "</xMotivo></infDPECReg></retDPEC>";
    char year[8];
    const std::tm parts = LocalNow();
    std::strftime(year, sizeof year, "%y", &parts);
    const std::string nReg = std::string("9") + year + Sequence12();
    const size_t env = data.find("<envDPEC");
    const std::string echoed = env == std::string::npos ? "" : data.substr(env);
    const std::string ret = "<retDPEC versao=\"1.01\" xmlns=\"" + kNfe + "\"><infDPECReg Id=\"RETDPEC" +
                            cnpj + "\"><tpAmb>" + tpAmb + "</tpAmb>" + verAplic +
                            "<cStat>124</cStat><xMotivo>DPEC recebido pelo Sistema de Contingencia "
                            "Eletronica</xMotivo><dhRegDPEC>" + Now() + "</dhRegDPEC><nRegDPEC>" +
                            nReg + "</nRegDPEC>" + echoed + "</infDPECReg></retDPEC>";
    std::lock_guard<std::mutex> g(gMutex);
    gDpec[nReg] = ret;
    size_t p = 0;
    while ((p = data.find("<chNFe>", p)) != std::string::npos) {
      gDpec[data.substr(p + 7, 44)] = ret;
      p += 7;
    }
    return ret;
  }
  if (env.Refused())
    return Ret("retConsDPEC", "1.01", Element("tpAmb", tpAmb) + verAplic + Element("cStat", env.Code) +
                                          Element("xMotivo", env.Reason));
  std::string wanted = Tag(data, "chNFe");
  if (wanted.empty()) wanted = Tag(data, "nRegDPEC");
  std::string found;
  {
    std::lock_guard<std::mutex> g(gMutex);
    auto it = gDpec.find(wanted);
    if (it != gDpec.end()) found = it->second;
  }
  if (found.empty())
    return Ret("retConsDPEC", "1.01", "<tpAmb>" + tpAmb + "</tpAmb>" + verAplic +
                                          "<cStat>126</cStat><xMotivo>DPEC nao localizada</xMotivo>");
  return Ret("retConsDPEC", "1.01", "<tpAmb>" + tpAmb + "</tpAmb>" + verAplic +
                                        "<cStat>125</cStat><xMotivo>DPEC localizada</xMotivo>" + found);
}

// The answer of a service that refuses the request as a whole, with the endpoint's tpAmb
// and cUF: the root of the service's answer (the group inside it where it has one) holding
// only what every answer carries.
std::string Refusal(const Service& svc, const authority::Verdict& aWhy,
                    const authority::Endpoint& aWhere) {
  const std::string base = svc.Name.substr(0, svc.Name.size() - (svc.Generation == 2 ? 1 : 0));
  static const std::map<std::string, std::pair<std::string, std::string>> roots = {
      {"NfeStatusServico", {"retConsStatServ", ""}}, {"NfeRecepcao", {"retEnviNFe", ""}},
      {"NfeRetRecepcao", {"retConsReciNFe", ""}},     {"NfeCancelamento", {"retCancNFe", "infCanc"}},
      {"NfeInutilizacao", {"retInutNFe", "infInut"}}, {"NfeConsulta", {"retConsSitNFe", ""}},
      {"CadConsultaCadastro", {"retConsCad", "infCons"}}};
  const auto& [root, group] = roots.at(base);
  const std::string verAplic = "<verAplic>KELTESTE_1.0</verAplic>";
  std::string inner = (base == "CadConsultaCadastro" ? "" : Element("tpAmb", aWhere.Environment())) +
                      verAplic + Element("cStat", aWhy.Code) + Element("xMotivo", aWhy.Reason) +
                      (aWhere.Code.empty() ? "" : Element("cUF", aWhere.Code));
  if (!group.empty()) inner = "<" + group + ">" + inner + "</" + group + ">";
  return Ret(root, svc.Generation == 2 ? "2.00" : "1.07", inner);
}

// The refusal of a second-generation request for its SOAP header, as the services report it
// (242 no nfeCabecMsg, 409 no cUF, 411 no versaoDados, 410 a cUF the endpoint does not serve);
// an empty verdict when it is accepted.
authority::Verdict HeaderVerdict(const std::string& body, const authority::Endpoint& aWhere) {
  const size_t header = body.find("nfeCabecMsg");
  const std::string cabec = header == std::string::npos ? "" : Tag(body, "nfeCabecMsg");
  if (header == std::string::npos)
    return {"242", "Rejeicao: Elemento nfeCabecMsg inexistente no SOAP Header"};
  if (Tag(cabec, "cUF").empty())
    return {"409", "Rejeicao: Campo cUF inexistente no elemento nfeCabecMsg do SOAP Header"};
  if (Tag(cabec, "versaoDados").empty())
    return {"411", "Rejeicao: Campo versaoDados inexistente no elemento nfeCabecMsg do SOAP Header"};
  if (!aWhere.National() && Tag(cabec, "cUF") != aWhere.Code)
    return {"410", "Rejeição: UF informada no campo cUF não é atendida pelo Web Service"};
  return {};
}

std::string Protocol15(const std::string& aUF) { return "1" + aUF + "13" + Sequence12().substr(2); }

// Processes the lots an authority received and has not processed yet, in the order they came,
// but for those still in processing: each invoice is checked (schema, signature, then its
// fields against its key and the endpoint) and authorised unless its key already is.
// Called with gMutex held.
void ProcessPending(AuthorityState& aState, const std::string& aVerAplic) {
  std::vector<std::string> waiting;
  for (const std::string& nRec : aState.Pending) {
    Lot& lot = aState.Lots[nRec];
    if (lot.Pending > 0) {
      waiting.push_back(nRec);
      continue;
    }
    std::vector<authority::CheckedInvoice> invoices = gChecks->CheckLot(lot.Data);
    if (invoices.empty())  // no well-formed XML: every invoice found in its text is refused
      for (const std::string& key : lot.Keys)
        invoices.push_back({key, "", {"225", "Rejeicao: Falha no Schema XML da NFe"}, {}});
    for (const auto& inv : invoices) {
      authority::Verdict v = inv.Result;
      if (!v.Refused()) v = authority::CheckInvoiceRules(inv.Fields, lot.Where);
      std::string code = v.Code, reason = v.Reason, nProt;
      if (code.empty()) {
        auto known = aState.Invoices.find(inv.Key);
        if (known != aState.Invoices.end()) {
          code = "204";
          reason = "Rejeicao: Duplicidade de NF-e [nRec:" + known->second.Receipt + "]";
        } else {
          code = "100";
          reason = "Autorizado o uso da NF-e";
          nProt = Protocol15(lot.UF);
        }
      }
      const std::string prot =
          "<protNFe versao=\"" + lot.Version + "\"><infProt" +
          (nProt.empty() ? std::string() : " Id=\"ID" + nProt + "\"") + ">" +
          Element("tpAmb", lot.TpAmb) + aVerAplic + Element("chNFe", inv.Key) +
          Element("dhRecbto", lot.Received) + (nProt.empty() ? "" : Element("nProt", nProt)) +
          (inv.Digest.empty() ? "" : Element("digVal", inv.Digest)) + Element("cStat", code) +
          Element("xMotivo", Escape(reason)) + "</infProt></protNFe>";
      if (code == "100") aState.Invoices[inv.Key] = {"100", nRec, prot, ""};
      lot.Protocols += prot;
    }
    lot.Processed = true;
    lot.Data.clear();
  }
  aState.Pending = std::move(waiting);
}

// What the first segment of a request's path asks of its answer (see Handle).
struct Asked {
  int Pending = -1;    // receipt queries a lot sent there is answered 105 for (-1: --pending)
  std::string Status;  // the cStat of a status answer: 107 (the default), 108 or 109
};

// The answer document to a request document (already unescaped for generation 1), from the
// state of the authority aAuthority ("SEFAZ" or "SCAN"), for a request that reached aWhere.
std::string Answer(const Service& svc, const std::string& data, const std::string& aAuthority,
                   const authority::Endpoint& aWhere, const Asked& aAsked) {
  const std::string tpAmb = aWhere.Environment();
  const std::string ver = svc.Generation == 2 ? "2.00" : "1.07";
  const std::string verAplic =
      aAuthority == "SCAN" ? "<verAplic>KELTESTE_SCAN_1.0</verAplic>" : "<verAplic>KELTESTE_1.0</verAplic>";
  const std::string base = svc.Name.substr(0, svc.Name.size() - (svc.Generation == 2 ? 1 : 0));
  // Every request but a lot (whose invoices are checked one by one) and a taxpayer query
  // states the environment it is meant for.
  if (base != "NfeRecepcao" && base != "CadConsultaCadastro") {
    const authority::Verdict env = authority::EndpointVerdict(Tag(data, "tpAmb"), "", "", aWhere);
    if (env.Refused()) return Refusal(svc, env, aWhere);
  }
  if (base == "NfeStatusServico") {
    const std::string cUF = Tag(data, "cUF");
    if (!aWhere.National() && !cUF.empty() && cUF != aWhere.Code)
      return Refusal(svc, {"289", "Rejeição: Código da UF informada diverge da UF solicitada"}, aWhere);
    static const std::map<std::string, std::string> texts = {
        {"107", "Serviço em Operação"},
        {"108", "Serviço Paralisado Momentaneamente (curto prazo)"},
        {"109", "Serviço Paralisado sem Previsão"}};
    auto text = texts.find(aAsked.Status);
    if (text == texts.end()) text = texts.find("107");
    const std::string& code = text->first;
    const std::string& reason = text->second;
    return Ret("retConsStatServ", ver,
               Element("tpAmb", tpAmb) + verAplic + Element("cStat", code) +
                   Element("xMotivo", reason) + Element("cUF", cUF.empty() ? aWhere.Code : cUF) +
                   Element("dhRecbto", Now()) + (code == "107" ? "<tMed>1</tMed>" : ""));
  }
  std::lock_guard<std::mutex> guard(gMutex);
  AuthorityState& state = gAuthorities[aAuthority];
  if (base == "NfeRecepcao") {
    // Received now, processed before the next question (the services answer 103 at once and
    // process the lot afterwards), unless it stays in processing for some receipt queries.
    Lot lot;
    size_t p = 0;
    while ((p = data.find("Id=\"NFe", p)) != std::string::npos) {
      lot.Keys.push_back(data.substr(p + 7, 44));
      p += 7;
    }
    // A national endpoint serves every state: its receipts carry the invoices' one.
    lot.UF = !aWhere.National() ? aWhere.Code : lot.Keys.empty() ? "35" : lot.Keys.front().substr(0, 2);
    lot.Received = Now();
    if (data.find("<NFe") == std::string::npos)
      return Ret("retEnviNFe", ver,
                 Element("tpAmb", tpAmb) + verAplic +
                     "<cStat>215</cStat><xMotivo>Rejeicao: Falha no schema XML</xMotivo>" +
                     Element("cUF", lot.UF) + Element("dhRecbto", lot.Received));
    lot.Version = ver;
    lot.TpAmb = tpAmb;
    lot.Data = data;
    lot.Where = aWhere;
    lot.Pending = aAsked.Pending >= 0 ? aAsked.Pending : gPendingQueries;
    const std::string nRec = lot.UF + "1" + Sequence12();
    state.Lots[nRec] = std::move(lot);
    state.Pending.push_back(nRec);
    return Ret("retEnviNFe", ver,
               "<tpAmb>" + tpAmb + "</tpAmb>" + verAplic +
                   "<cStat>103</cStat><xMotivo>Lote recebido com sucesso</xMotivo><cUF>" +
                   state.Lots[nRec].UF + "</cUF><dhRecbto>" + state.Lots[nRec].Received +
                   "</dhRecbto><infRec><nRec>" + nRec + "</nRec><tMed>1</tMed></infRec>");
  }
  ProcessPending(state, verAplic);
  if (base == "NfeRetRecepcao") {
    const std::string nRec = Tag(data, "nRec");
    const auto it = state.Lots.find(nRec);
    const std::string uf = nRec.size() >= 2 ? nRec.substr(0, 2) : "35";
    if (it == state.Lots.end())
      return Ret("retConsReciNFe", ver,
                 "<tpAmb>" + tpAmb + "</tpAmb>" + verAplic + "<nRec>" + Escape(nRec) +
                     "</nRec><cStat>106</cStat><xMotivo>Lote nao localizado</xMotivo><cUF>" +
                     Escape(uf) + "</cUF>");
    if (!it->second.Processed) {
      --it->second.Pending;
      return Ret("retConsReciNFe", ver,
                 Element("tpAmb", tpAmb) + verAplic + Element("nRec", nRec) +
                     "<cStat>105</cStat><xMotivo>Lote em processamento</xMotivo>" +
                     Element("cUF", uf));
    }
    return Ret("retConsReciNFe", ver,
               "<tpAmb>" + tpAmb + "</tpAmb>" + verAplic + "<nRec>" + nRec +
                   "</nRec><cStat>104</cStat><xMotivo>Lote processado</xMotivo><cUF>" + uf +
                   "</cUF>" + it->second.Protocols);
  }
  if (base == "NfeCancelamento") {
    const std::string ch = Tag(data, "chNFe");
    const std::string uf = ch.size() >= 2 ? ch.substr(0, 2) : "35";
    authority::Verdict v = gChecks->CheckSigned(data, "cancNFe", "infCanc");
    auto known = state.Invoices.find(ch);
    std::string nProt;
    if (v.Refused()) {
    } else if (known == state.Invoices.end()) {
      v = {"217", "Rejeicao: NF-e nao consta na base de dados da SEFAZ"};
    } else if (known->second.Status == "101") {
      v = {"218", "Rejeicao: NF-e ja esta cancelada na base de dados da SEFAZ"};
    } else if (Tag(data, "nProt") != Tag(known->second.Protocol, "nProt")) {
      v = {"222", "Rejeicao: Protocolo de Autorizacao de Uso difere do cadastrado"};
    } else {
      v = {"101", "Cancelamento de NF-e homologado"};
      nProt = Protocol15(uf);
    }
    const std::string answer = Ret(
        "retCancNFe", ver,
        std::string(nProt.empty() ? "<infCanc>" : "<infCanc Id=\"ID" + nProt + "\">") +
            Element("tpAmb", tpAmb) + verAplic + Element("cStat", v.Code) +
            Element("xMotivo", v.Reason) + Element("cUF", Escape(uf)) +
            (ch.empty() ? "" : Element("chNFe", Escape(ch))) +
            (nProt.empty() ? "" : Element("dhRecbto", Now()) + Element("nProt", nProt)) +
            "</infCanc>");
    if (!nProt.empty()) {
      known->second.Status = "101";
      known->second.Cancellation = answer;
    }
    return answer;
  }
  if (base == "NfeInutilizacao") {
    authority::Verdict v = gChecks->CheckSigned(data, "inutNFe", "infInut");
    if (!v.Refused()) v = authority::EndpointVerdict("", Tag(data, "cUF"), Tag(data, "CNPJ"), aWhere);
    const std::string series = Tag(data, "cUF") + "|" + Tag(data, "ano") + "|" + Tag(data, "CNPJ") +
                               "|" + Tag(data, "mod") + "|" + std::to_string(std::atoll(Tag(data, "serie").c_str()));
    const long long first = std::atoll(Tag(data, "nNFIni").c_str());
    const long long last = std::atoll(Tag(data, "nNFFin").c_str());
    for (const auto& [s, lo, hi] : state.Voided)
      if (!v.Refused() && s == series && first <= hi && lo <= last)
        v = {"256", "Rejeicao: Uma NF-e da faixa ja esta inutilizada na Base de dados da SEFAZ"};
    if (!v.Refused()) {
      v = {"102", "Inutilizacao de numero homologado"};
      state.Voided.emplace_back(series, first, last);
    }
    std::string inner = "<infInut><tpAmb>" + tpAmb + "</tpAmb>" + verAplic + Element("cStat", v.Code) +
                        Element("xMotivo", v.Reason);
    for (const char* t : {"cUF", "ano", "CNPJ", "mod", "serie", "nNFIni", "nNFFin"})
      inner += std::string("<") + t + ">" + Escape(Tag(data, t)) + "</" + t + ">";
    inner += "<dhRecbto>" + Now() + "</dhRecbto>" +
             (v.Code == "102" ? "<nProt>1351" + Sequence12().substr(1) + "</nProt>" : "") +
             "</infInut>";
    return Ret("retInutNFe", ver, inner);
  }
  if (base == "NfeConsulta") {
    const std::string ch = Tag(data, "chNFe");
    const std::string uf = ch.size() >= 2 ? ch.substr(0, 2) : "35";
    const auto known = state.Invoices.find(ch);
    std::string inner = Element("tpAmb", tpAmb) + verAplic;
    if (known == state.Invoices.end())
      inner += "<cStat>217</cStat><xMotivo>Rejeicao: NF-e nao consta na base de dados da SEFAZ</xMotivo>";
    else if (known->second.Status == "101")
      inner += "<cStat>101</cStat><xMotivo>Cancelamento de NF-e homologado</xMotivo>";
    else
      inner += "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>";
    inner += Element("cUF", Escape(uf)) + Element("chNFe", Escape(ch));
    if (known != state.Invoices.end())
      inner += known->second.Protocol + known->second.Cancellation;
    return Ret("retConsSitNFe", svc.Generation == 2 ? "2.01" : ver, inner);
  }
  // Taxpayer register.
  std::string field;
  for (const char* t : {"CNPJ", "IE", "CPF"})
    if (field.empty() && !Tag(data, t).empty()) field = t;
  return Ret("retConsCad", "2.00",
             authority::TaxpayerAnswer(Tag(data, "UF"), field, field.empty() ? "" : Tag(data, field),
                                       aWhere.UF, verAplic, Now()));
}

std::string Fault11(const std::string& text) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"" + kSoap11 +
         "\"><soap:Body><soap:Fault><faultcode>soap:Server</faultcode><faultstring>" +
         Escape(text) + "</faultstring><detail/></soap:Fault></soap:Body></soap:Envelope>";
}

// A SOAP 1.2 fault; without aReason its Reason element is left out (a broken fault).
std::string Fault12(const std::string& text, bool aReason = true) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"" + kSoap12 +
         "\"><soap:Body><soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value>"
         "<soap:Subcode><soap:Value>kel:Simulada</soap:Value></soap:Subcode></soap:Code>" +
         (aReason ? "<soap:Reason><soap:Text xml:lang=\"en\">" + Escape(text) +
                        "</soap:Text></soap:Reason>"
                  : std::string()) +
         "<soap:Detail/></soap:Fault></soap:Body></soap:Envelope>";
}

// Every POST received, in order: "path bytes idLote" (idLote "-" when the body has none), so a
// test can count what reached the authority (GET /_posts).
std::mutex gPostsMutex;
std::string gPosts;

// The action parameter of the Content-Type (SOAP 1.2), empty when it has none.
std::string ContentTypeAction(const httplib::Request& req) {
  const std::string ct = req.get_header_value("Content-Type");
  const size_t a = ct.find("action=");
  if (a == std::string::npos) return {};
  std::string v = ct.substr(a + 7);
  const size_t semi = v.find(';');
  if (semi != std::string::npos) v = v.substr(0, semi);
  return v;
}

std::string ActionOf(const httplib::Request& req) {
  if (req.has_header("SOAPAction")) return req.get_header_value("SOAPAction");
  return ContentTypeAction(req);
}

// Each endpoint serves its own service: a path whose last segment names a service (its
// ".asmx" file, any letter case, or the servers-file key CadConsulta[2] of the taxpayer
// register) answers only that service's action, as the real endpoints do; a path naming no
// service (the transport tests' "/ws") answers any.
bool PathServes(const std::string& aPath, const Service& aService) {
  auto lower = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  std::string segment = lower(aPath.substr(aPath.rfind('/') + 1));
  if (segment.size() > 5 && segment.compare(segment.size() - 5, 5, ".asmx") == 0)
    segment.resize(segment.size() - 5);
  if (segment == "cadconsulta" || segment == "cadconsulta2")
    segment = "cadconsultacadastro" + segment.substr(11);
  // The file names several 4.00 authorities give two of their services.
  if (segment == "nfeconsulta4") segment = "nfeconsultaprotocolo4";
  if (segment == "recepcaoevento4") segment = "nferecepcaoevento4";
  bool names = false;
  for (const auto& s : Services()) names = names || lower(s.Name) == segment;
  return !names || lower(aService.Name) == segment;
}

// Whether aBody holds the element aName (any prefix) declaring the namespace aNs on its tag.
bool Wrapped(const std::string& aBody, const std::string& aName, const std::string& aNs) {
  for (size_t p = aBody.find(aName); p != std::string::npos; p = aBody.find(aName, p + 1)) {
    const bool opens = p > 0 && (aBody[p - 1] == '<' || aBody[p - 1] == ':');
    const size_t after = p + aName.size();
    if (!opens || after >= aBody.size() || (aBody[after] != ' ' && aBody[after] != '>')) continue;
    const size_t gt = aBody.find('>', after);
    return gt != std::string::npos && aBody.substr(after, gt - after).find("\"" + aNs + "\"") != std::string::npos;
  }
  return false;
}

// The national contingency (SCAN) has its own endpoints under "/SCAN/" and its own state; every
// other path is the state's authority.
std::string AuthorityOfPath(const std::string& aPath) {
  return aPath.find("/SCAN/") != std::string::npos ? "SCAN" : "SEFAZ";
}

// Set by SIGTERM, SIGINT or the end of standard input.
std::atomic<bool> gStopAsked{false};

// Misbehaviours asked for by the first path segment:
//   _fault            SOAP fault with status 500, in the request's SOAP version
//   _fault11 _fault12 the same in the 1.1 or the 1.2 form whatever the request's version
//   _faultnoreason    a 1.2 fault without Reason      _fault200  a fault with status 200
//   _drop             the request is read whole, recorded and answered as usual (a lot is
//                     received), then the connection drops before the answer's body
//   _status404        404 Not Found            _redirect  302 to another host
//   _slowN            answers after N ms       _largeN    an answer of about N bytes
//   _close            closes the connection in the middle of the answer
//   _truncate         an answer whose XML stops in the middle (complete HTTP message)
//   _notxml           a body that is no XML    _textplain the normal answer as text/plain
//   _emptyresult      the result element without content
//   _flaky            the first request on the path is closed mid-answer, later ones answered
//   _echo             an XML document holding what arrived: action, headers and body (Base64)
// and answers asked for the same way:
//   _pendingN         a lot sent there is answered 105 for its first N receipt queries
//   _cstat108 _cstat109  the status service answers that code (stopped for a short time, or
//                     without forecast); _cstat107 is the default
// The rest of the path tells the environment and state of the endpoint (see Endpoint.h).
void Handle(const httplib::Request& req, httplib::Response& res) {
  std::string path = req.path;
  std::string mode;
  if (path.size() > 2 && path[1] == '_') {
    const size_t slash = path.find('/', 1);
    mode = path.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
  }
  const authority::Endpoint where = authority::EndpointOf(path, req.ssl);
  Asked asked;
  if (mode.rfind("pending", 0) == 0) asked.Pending = std::atoi(mode.c_str() + 7);
  if (mode.rfind("cstat", 0) == 0) asked.Status = mode.substr(5);
  const bool soap12 = req.body.find(kSoap12) != std::string::npos;
  const std::string contentType = soap12 ? "application/soap+xml; charset=utf-8"
                                         : "text/xml; charset=utf-8";
  {
    const std::string lote = Tag(Unescape(req.body), "idLote");
    std::lock_guard<std::mutex> g(gPostsMutex);
    gPosts += path + " " + std::to_string(req.body.size()) + " " + (lote.empty() ? "-" : lote) + "\n";
  }
  if (mode.rfind("slow", 0) == 0) {
    // In short steps: a stop asked for meanwhile is not held up by the slow answer.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(std::atol(mode.c_str() + 4));
    while (!gStopAsked && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (mode == "status404") {
    res.status = 404;
    res.set_content("<html><body>Not Found</body></html>", "text/html");
    return;
  }
  if (mode == "redirect") {
    res.status = 302;
    res.set_header("Location", "https://outra.autoridade.example/ws/servico.asmx");
    res.set_content("", "text/html");
    return;
  }
  if (mode == "echo") {
    std::string headers;
    for (const auto& [k, v] : req.headers) headers += k + ": " + v + "\n";
    res.set_content("<echo><action>" + Escape(ActionOf(req)) + "</action><headers>" +
                        Escape(headers) + "</headers><length>" + std::to_string(req.body.size()) +
                        "</length><body>" + Base64(req.body) + "</body></echo>",
                    "text/xml; charset=utf-8");
    return;
  }
  if (mode == "notxml") {
    res.set_content("Servico temporariamente indisponivel", contentType);
    return;
  }
  const bool closeMidway = mode == "close" || ([&] {
    if (mode != "flaky") return false;
    std::lock_guard<std::mutex> g(gMutex);
    return gFlakyCalls[path]++ == 0;
  })();
  if (closeMidway) {
    res.set_content_provider(4096, contentType, [](size_t, size_t, httplib::DataSink& sink) {
      const std::string part = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope";
      sink.write(part.data(), part.size());
      return false;  // drops the connection with the answer unfinished
    });
    return;
  }
  if (mode.rfind("fault", 0) == 0) {
    const std::string text = "Falha simulada no servidor da SEFAZ";
    const bool as12 = mode == "fault12" || mode == "faultnoreason" ||
                      (soap12 && (mode == "fault" || mode == "fault200"));
    res.status = mode == "fault200" ? 200 : 500;
    res.set_content(as12 ? Fault12(text, mode != "faultnoreason") : Fault11(text),
                    as12 ? "application/soap+xml; charset=utf-8" : "text/xml; charset=utf-8");
    return;
  }
  const std::string action = ActionOf(req);
  const Service* svc = ServiceOfAction(action);
  if (!svc || !PathServes(path, *svc)) {
    const std::string text = "Server did not recognize the value of HTTP Header SOAPAction: " +
                             action + ".";
    res.status = 500;
    res.set_content(soap12 ? Fault12(text) : Fault11(text), contentType);
    return;
  }
  std::string envelope;
  size_t padding = 0, paddingAt = 0;  // _largeN: N bytes of padding go in at paddingAt
  if (svc->Generation == 4) {
    const std::string ns = kNfe + "/wsdl/" + svc->Name;
    const bool distribution = svc->Name == "NFeDistribuicaoDFe";
    const bool zipped = svc->Operation == "nfeAutorizacaoLoteZip";
    // The body's element, in the service's WSDL namespace (the distribution wraps nfeDadosMsg
    // in its operation's element).
    const std::string wrapper = distribution ? "nfeDistDFeInteresse" : zipped ? "nfeDadosMsgZip" : "nfeDadosMsg";
    const std::string contentType = req.get_header_value("Content-Type");
    std::string refused;
    if (!soap12 || contentType.rfind("application/soap+xml", 0) != 0 ||
        ServiceOfAction(ContentTypeAction(req)) != svc)
      refused = "A 4.00 service takes SOAP 1.2 with its action in the Content-Type "
                "(application/soap+xml; charset=utf-8; action=\"...\")";
    else if (!Wrapped(req.body, wrapper, ns))
      refused = "The body holds no " + wrapper + " in the namespace " + ns;
    else if (!authority::Authority400::Offers(svc->Name, where))
      refused = "Server did not recognize the value of HTTP Header SOAPAction: " + action + ".";
    if (!refused.empty()) {
      res.status = 500;
      res.set_content(Fault12(refused), "application/soap+xml; charset=utf-8");
      return;
    }
    authority::Asked400 asked400;
    asked400.Pending = asked.Pending > 0 ? asked.Pending : 0;
    asked400.Status = asked.Status;
    if (mode.rfind("aged", 0) == 0) asked400.AgedMinutes = std::atoi(mode.c_str() + 4);
    asked400.NotGzip = mode == "notgzip";
    const std::string answer =
        gLayout400->Answer(svc->Name, Tag(req.body, zipped ? "nfeDadosMsgZip" : "nfeDadosMsg"),
                           where, asked400, zipped);
    const std::string result = distribution ? "nfeDistDFeInteresseResponse" : "nfeResultMsg";
    std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"" +
                       kSoap12 + "\">";
    if (mode.rfind("large", 0) == 0) {
      // No header in 4.00 but this one, which a client skips.
      padding = std::strtoull(mode.c_str() + 5, nullptr, 10);
      head += "<soap:Header><kelPad xmlns=\"urn:kel:test\">";
      paddingAt = head.size();
      head += "</kelPad></soap:Header>";
    }
    envelope = head + "<soap:Body><" + result + " xmlns=\"" + ns + "\">" +
               (distribution ? "<nfeDistDFeInteresseResult>" : "") +
               (mode == "emptyresult" ? "" : answer) +
               (distribution ? "</nfeDistDFeInteresseResult>" : "") + "</" + result +
               "></soap:Body></soap:Envelope>";
  } else if (svc->Generation == 1) {
    const std::string data = Unescape(Tag(req.body, "nfeDadosMsg"));
    const std::string result = Escape(Answer(*svc, data, AuthorityOfPath(path), where, asked));
    envelope = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"") +
               (soap12 ? kSoap12 : kSoap11) + "\"><soap:Body><" + svc->Operation +
               "Response xmlns=\"" + kNfe + "/wsdl/" + svc->Name + "\"><" + svc->Operation +
               "Result>" + (mode == "emptyresult" ? "" : result) + "</" + svc->Operation +
               "Result></" + svc->Operation + "Response></soap:Body></soap:Envelope>";
  } else if (svc->Generation == 3) {
    const std::string ns = kNfe + "/wsdl/" + svc->Name;
    envelope = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"" + kSoap12 +
               "\"><soap:Header><sceCabecMsg xmlns=\"" + ns + "\"><versaoDados>1.01</versaoDados>"
               "</sceCabecMsg></soap:Header><soap:Body><" + svc->Operation + "Result xmlns=\"" + ns +
               "\">" + (mode == "emptyresult" ? "" : AnswerDpec(*svc, Tag(req.body, "sceDadosMsg"), where)) +
               "</" + svc->Operation + "Result></soap:Body></soap:Envelope>";
  } else {
    const std::string data = Tag(req.body, "nfeDadosMsg");
    const std::string ns = kNfe + "/wsdl/" + svc->Name;
    const authority::Verdict refused = HeaderVerdict(req.body, where);
    const std::string answer = refused.Refused() ? Refusal(*svc, refused, where)
                                                 : Answer(*svc, data, AuthorityOfPath(path), where, asked);
    std::string header = "<nfeCabecMsg xmlns=\"" + ns + "\"><cUF>" + Tag(req.body, "cUF") +
                         "</cUF><versaoDados>" + Tag(req.body, "versaoDados") +
                         "</versaoDados></nfeCabecMsg>";
    if (mode.rfind("large", 0) == 0) {
      padding = std::strtoull(mode.c_str() + 5, nullptr, 10);
      header += "<kelPad xmlns=\"urn:kel:test\">";
      paddingAt = header.size();
      header += "</kelPad>";
    }
    const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"" +
                             kSoap12 + "\"><soap:Header>";
    paddingAt += head.size();
    envelope = head + header + "</soap:Header><soap:Body><" + svc->Operation +
               "Result xmlns=\"" + ns + "\">" + (mode == "emptyresult" ? "" : answer) +
               "</" + svc->Operation + "Result></soap:Body></soap:Envelope>";
  }
  if (mode == "truncate") envelope.resize(envelope.size() / 2);
  if (mode == "drop") {  // the answer is made (the request took effect) and never sent
    res.set_content_provider(envelope.size(), contentType,
                             [](size_t, size_t, httplib::DataSink&) { return false; });
    return;
  }
  if (padding) {
    // The padding is streamed, never held: a 50 MB answer costs the authority no more than
    // its transfer, and one the client refuses by its length costs nearly nothing.
    const size_t total = envelope.size() + padding;
    res.set_content_provider(total, contentType,
                             [envelope, padding, paddingAt](size_t aOffset, size_t aLength,
                                                            httplib::DataSink& sink) {
      static const std::string pad(64 * 1024, 'x');
      if (aOffset < paddingAt) {
        const size_t n = std::min(aLength, paddingAt - aOffset);
        return sink.write(envelope.data() + aOffset, n);
      }
      if (aOffset < paddingAt + padding)
        return sink.write(pad.data(), std::min({aLength, paddingAt + padding - aOffset, pad.size()}));
      const size_t from = aOffset - padding;
      return sink.write(envelope.data() + from, std::min(aLength, envelope.size() - from));
    });
    return;
  }
  res.set_content(envelope, mode == "textplain" ? "text/plain" : contentType);
}

// The folder of this program, with a trailing "/" (the laid-out schemas sit beside it).
std::string ProgramDir() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

void AskStop(int) { gStopAsked = true; }

}  // namespace

int main(int argc, char** argv) {
  std::string cert, key, ca, signerCa, schemas, schemas70;
  int port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--cert") cert = argv[i + 1];
    else if (a == "--key") key = argv[i + 1];
    else if (a == "--client-ca") ca = argv[i + 1];
    else if (a == "--port") port = std::atoi(argv[i + 1]);
    else if (a == "--signer-ca") signerCa = argv[i + 1];
    else if (a == "--schemas") schemas = argv[i + 1];
    else if (a == "--schemas70") schemas70 = argv[i + 1];
    else if (a == "--pending") gPendingQueries = std::atoi(argv[i + 1]);
  }
  if (cert.empty() || key.empty() || ca.empty()) {
    std::fprintf(stderr,
                 "usage: %s --cert FILE --key FILE --client-ca FILE [--port N] [--signer-ca FILE]"
                 " [--schemas DIR] [--schemas70 DIR] [--pending N]\n",
                 argv[0]);
    return 2;
  }
  if (signerCa.empty()) signerCa = ca;
  if (schemas.empty()) schemas = ProgramDir() + "Esquemas/vm40/";
  if (schemas.back() != '/') schemas += '/';
  try {
    gChecks = std::make_unique<authority::DocumentChecks>(signerCa, schemas);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  if (schemas70.empty()) schemas70 = ProgramDir() + "Esquemas/vm70/";
  if (schemas70.back() != '/') schemas70 += '/';
  gLayout400 = std::make_unique<authority::Authority400>(*gChecks, gMutex, schemas70, gPendingQueries);
  if (!gChecks->HasSchema())
    std::fprintf(stderr, "no invoice schema in %s: invoices are checked structurally\n", schemas.c_str());
  httplib::SSLServer server(cert.c_str(), key.c_str(), ca.c_str());
  if (!server.is_valid()) {
    std::fprintf(stderr, "cannot load the server certificate, key or client CA\n");
    return 1;
  }
  server.set_payload_max_length(256u << 20);
  server.set_keep_alive_max_count(1);
  server.Post(".*", Handle);
  server.Get("/_posts", [](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> g(gPostsMutex);
    res.set_content(gPosts, "text/plain");
  });
  server.Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><body>Test authority</body></html>", "text/html");
  });
  const int bound = port ? (server.bind_to_port("127.0.0.1", port) ? port : -1)
                         : server.bind_to_any_port("127.0.0.1");
  if (bound <= 0) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
    return 1;
  }
  std::signal(SIGTERM, AskStop);
  std::signal(SIGINT, AskStop);
  std::signal(SIGPIPE, SIG_IGN);
  // A parent that dies without stopping us closes our standard input: stop then too.
  std::thread watch([] {
    char c;
    while (std::fread(&c, 1, 1, stdin) == 1) {
    }
    gStopAsked = true;
  });
  watch.detach();
  // The server's stop() is lost when it comes before listening starts: ask until it is heard.
  std::atomic<bool> done{false};
  std::thread stopper([&server, &done] {
    while (!gStopAsked) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    while (!done) {
      server.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::printf("PORT %d\n", bound);
  std::fflush(stdout);
  server.listen_after_bind();
  done = true;
  gStopAsked = true;
  stopper.join();
  return 0;
}
