// The test authority's services of layout 4.00, posted with the platform's request as a client
// would: SOAP 1.2 without header, the action in the Content-Type. Every answer is checked
// against its ret* schema; the rules are the services' (lots in both modes, receipts, the
// situation with its events, SVC, events and their rejections, voiding, the register, the
// distribution of documents).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <zlib.h>

#include <ctime>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/kelNFeCodes.h"
#include "platform/inet/InetRequest.h"
#include "platform/xml/XmlSchema.h"
#include "support/TestAuthority.h"
#include "support/TestSigning.h"
#include "transport/TransportFixtures.h"

namespace kel {
namespace {

using ::testing::HasSubstr;
using test::TestAuthority;

// Messages take this as their default namespace, and the WSDL namespaces and SOAP actions are
// built by appending "/wsdl/" and the operation to it, so a change here alters both the data and
// the envelope.
const std::string kNs = "http://www.portalfiscal.inf.br/nfe";
const std::string kIssuer = "12345678000195";  // the test issuer's certificate
// The same number stands written out in kEpec's dest, so the two have to change together.
const std::string kBuyer = "11222333000181";   // the test client's certificate

// A plain text search that finds the first opening tag at or after aFrom, written without
// attributes, and gives "" when there is none. Tests pass the position of "<protNFe" as aFrom to
// read the invoice's cStat instead of the lot's; when that position is npos the search finds
// nothing, so "" comes back and the expectation fails.
std::string Tag(const std::string& aXml, const std::string& aTag, size_t aFrom = 0) {
  const auto b = aXml.find("<" + aTag + ">", aFrom);
  if (b == std::string::npos) return {};
  const auto e = aXml.find("</" + aTag + ">", b);
  // The 2 stands for the angle brackets of the opening tag. For "<a>12</a>" b is 0 and e is 5, so
  // two characters are taken from position 3, "12".
  return aXml.substr(b + aTag.size() + 2, e - b - aTag.size() - 2);
}

// Callers pass an opening tag without its ">", so elements with attributes count too, while
// closing tags, which begin with "</", do not.
int Count(const std::string& aText, const std::string& aPart) {
  int n = 0;
  for (auto at = aText.find(aPart); at != std::string::npos; at = aText.find(aPart, at + 1)) ++n;
  return n;
}

// Changes the first occurrence alone and throws when there is none, so a fixture whose wording has
// moved on stops the test instead of letting it post an unchanged message.
std::string Replaced(std::string aText, const std::string& aFrom, const std::string& aTo) {
  const auto at = aText.find(aFrom);
  if (at == std::string::npos) throw std::runtime_error("nothing to replace: " + aFrom);
  return aText.replace(at, aFrom.size(), aTo);
}

// The errors of aXml against a shipped PL_010 schema ("" when valid).
std::string SchemaErrors(const std::string& aXml, const std::string& aSchema) {
  // Schemas are kept by file name for the life of the process, so the many validations of one
  // answer type load their file once.
  static std::map<std::string, std::unique_ptr<xml::XmlSchema>> loaded;
  auto& schema = loaded[aSchema];
  if (!schema) {
    schema = std::make_unique<xml::XmlSchema>();
    if (!schema->Load(KELNFE_SOURCE_DIR "/resources/Esquemas/vm70/" + aSchema))
      return "cannot load " + aSchema + ": " + schema->Error();
  }
  // One error per line, joined, so that comparing with "" prints the whole list when it fails.
  std::string all;
  for (const std::string& e : schema->Validate(aXml)) all += e + "\n";
  return all;
}

// Now in Brasília, as dhEvento takes it.
std::string Now(long aSecondsLater = 0) {
  // Shifting the clock by three hours and formatting it with gmtime_r keeps the result independent
  // of the machine's time zone, and agrees with the -03:00 written literally below. At 12:00:00
  // UTC it gives 09:00:00-03:00, and with aSecondsLater 3600 it gives 10:00:00-03:00.
  const std::time_t t = std::time(nullptr) - 3 * 3600 + aSecondsLater;
  std::tm parts{};
  gmtime_r(&t, &parts);
  char b[40];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%S-03:00", &parts);
  return b;
}

// A signed text as a data message carries it: without the line break the serialiser ends it
// with (the services refuse editing characters between tags, 588).
std::string Bare(std::string aXml) {
  while (!aXml.empty() && (aXml.back() == '\n' || aXml.back() == '\r')) aXml.pop_back();
  return aXml;
}

// MakeNote fills both from the same arguments. Tests that alter the signed text build a Note with
// an empty Key, which works because Lot reads Signed alone.
struct Note {
  std::string Key;
  std::string Signed;  // the NFe element signed by the test issuer
};

// The 4.00 fixture note of the test issuer (SP, homologation, July 2026, sold to the test
// client), with the number, model, emission type and cNF asked and the key made of them.
Note MakeNote(int aNumber, const std::string& aModel = "55", const std::string& aTpEmis = "1",
              const std::string& aCnf = "00001234") {
  std::string inf = test::ResourceText("../tests/support/fixtures/infNFe_4.00_cnpj_alfanumerico.xml");
  // Replaces each occurrence, unlike Replaced. Both numbers have 14 characters, so an Id
  // containing the old one keeps the 44 characters the expression below looks for.
  inf = std::regex_replace(inf, std::regex("12ABC34501DE35"), kIssuer);
  const std::string number = std::to_string(aNumber);
  // The key follows from the arguments alone, and tests rely on it: calling MakeNote again with
  // the same arguments gives the key of an invoice sent earlier. Another aCnf gives the same
  // invoice number a different key.
  const std::string key =
      GerarChaveNFe2("2026-07-01", "35", kIssuer, aCnf, aTpEmis, number, "1", aModel);
  inf = std::regex_replace(inf, std::regex("Id=\"NFe[0-9A-Z]{44}\""), "Id=\"NFe" + key + "\"");
  // The last of the key's 44 characters is its check digit and has to be repeated in cDV. The
  // explicit std::string makes the char append as text instead of being added to a pointer.
  inf = Replaced(inf, "<cDV>1</cDV>", std::string("<cDV>") + key[43] + "</cDV>");
  // Model, number, emission type and cNF are rewritten even when they equal the fixture's, so the
  // fields agree with the parts the key was made of.
  inf = Replaced(inf, "<mod>55</mod>", "<mod>" + aModel + "</mod>");
  inf = Replaced(inf, "<nNF>123</nNF>", "<nNF>" + number + "</nNF>");
  inf = Replaced(inf, "<tpEmis>1</tpEmis>", "<tpEmis>" + aTpEmis + "</tpEmis>");
  inf = Replaced(inf, "<cNF>00001234</cNF>", "<cNF>" + aCnf + "</cNF>");
  // Making the test client the buyer is what later lets the distribution test find the summaries
  // of this invoice under kBuyer.
  inf = Replaced(inf, "<CPF>52998224725</CPF>", "<CNPJ>" + kBuyer + "</CNPJ>");
  // A contingency note has to carry its entry time and reason, and a normal one must not: the lot
  // rules test expects 557 and 556 for the two opposite cases. They go right after verProc, where
  // the layout has them.
  if (aTpEmis != "1")
    inf = Replaced(inf, "<verProc>kelNFeLib</verProc>",
                   "<verProc>kelNFeLib</verProc><dhCont>2026-07-01T09:00:00-03:00</dhCont><xJust>"
                   "Falha de comunicacao com a SEFAZ autorizadora</xJust>");
  while (!inf.empty() && (inf.back() == '\n' || inf.back() == '\r')) inf.pop_back();
  // Model 65 alone gets the QR code block. It stands outside infNFe, so the signature does not
  // cover it, and a test can cut it out to provoke 394.
  const std::string supl =
      aModel != "65" ? ""
                     : "<infNFeSupl><qrCode>https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=" +
                           key + "|2|2|1|" + std::string(40, 'a') +
                           "</qrCode><urlChave>https://www.homologacao.nfce.fazenda.sp.gov.br/"
                           "consulta</urlChave></infNFeSupl>";
  // Signing comes last, after all replacements, since a later change inside infNFe breaks the
  // digest. The signature's reference "#NFe" plus key has to equal the Id set above.
  return {key, Bare(test::SignedByIssuer("<NFe xmlns=\"" + kNs + "\">" + inf + supl +
                                         test::PlaceholderSignature("#NFe" + key) + "</NFe>"))};
}

// Joins the signed notes as they are, so their signed bytes stay untouched; the lot itself bears
// no signature. aIndSinc "1" asks for the protocol in the answer itself, "0" for a receipt.
// Nothing here limits a synchronous lot to one note, which the 764 case uses.
std::string Lot(const std::vector<Note>& aNotes, const std::string& aIndSinc = "0") {
  std::string lot = "<enviNFe xmlns=\"" + kNs + "\" versao=\"4.00\"><idLote>1</idLote><indSinc>" +
                    aIndSinc + "</indSinc>";
  for (const Note& n : aNotes) lot += n.Signed;
  return lot + "</enviNFe>";
}

// Each correction letter carries this wording unchanged and the tests vary xCorrecao alone, so a
// refusal over the text, such as 493, comes from the letter and not from here.
const std::string kCondUso =
    "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de "
    "dezembro de 1970 e pode ser utilizada para regularizacao de erro ocorrido na emissao de "
    "documento fiscal, desde que o erro nao esteja relacionado com: I - as variaveis que "
    "determinam o valor do imposto tais como: base de calculo, aliquota, diferenca de preco, "
    "quantidade, valor da operacao ou da prestacao; II - a correcao de dados cadastrais que "
    "implique mudanca do remetente ou do destinatario; III - a data de emissao ou de saida.";

// aProt is the protocol number of the invoice's authorisation, read from what Authorised returns.
// Another invoice's number is refused with 222.
std::string Cancellation(const std::string& aProt) {
  return "<descEvento>Cancelamento</descEvento><nProt>" + aProt +
         "</nProt><xJust>Pedido cancelado pelo cliente</xJust>";
}
// aText goes in without escaping, so it must not contain markup characters. The rejection test
// takes its length just outside the limits, at 14 and at 1,001 characters.
std::string Correction(const std::string& aText) {
  return "<descEvento>Carta de Correcao</descEvento><xCorrecao>" + aText +
         "</xCorrecao><xCondUso>" + kCondUso + "</xCondUso>";
}
// These values have to agree with the notes of MakeNote, since the authority compares the two when
// the invoice arrives: declaring 99.00 in vNF instead of 100.00 gets the invoice refused with 467.
const std::string kEpec =
    "<descEvento>EPEC</descEvento><cOrgaoAutor>35</cOrgaoAutor><tpAutor>1</tpAutor><verAplic>"
    "kelNFeLib</verAplic><dhEmi>2026-07-01T10:00:00-03:00</dhEmi><tpNF>1</tpNF><IE>111222333444"
    "</IE><dest><UF>SP</UF><CNPJ>11222333000181</CNPJ><vNF>100.00</vNF><vICMS>18.00</vICMS>"
    "<vST>0.00</vST></dest>";

// An event still to be signed. The constructor takes what differs from event to event, and the
// other fields start with values the state service accepts; tests overwrite one of them to provoke
// one rejection. SignedEvent reads the fields when the lot is built, so changes have to be made
// before Events is called.
struct EventOf {
  EventOf(std::string aKey, std::string aType, int aSeq, std::string aDetail)
      : Key(std::move(aKey)), Type(std::move(aType)), Seq(aSeq), Detail(std::move(aDetail)) {}
  std::string Key, Type;
  int Seq = 1;
  std::string Detail;
  std::string Orgao = "35";
  std::string Author = kIssuer;
  // Evaluated for each object as it is constructed, so an event carries the current time. One
  // dated an hour ahead is refused with 578, and one before the invoice's issue with 577.
  std::string When = Now();
  std::string Id;  // "" for the right one
};

std::string SignedEvent(const EventOf& e) {
  const std::string seq = std::to_string(e.Seq);
  // The right Id is "ID", the type, the key and the sequence in two digits: sequence 2 ends in
  // "02", 21 in "21". A given e.Id replaces it in both the element and the signature's reference,
  // so the signature still holds and the service refuses the Id itself.
  const std::string id =
      !e.Id.empty() ? e.Id : "ID" + e.Type + e.Key + (e.Seq < 10 ? "0" : "") + seq;
  const std::string inf = "<infEvento Id=\"" + id + "\"><cOrgao>" + e.Orgao +
                          "</cOrgao><tpAmb>2</tpAmb><CNPJ>" + e.Author + "</CNPJ><chNFe>" + e.Key +
                          "</chNFe><dhEvento>" + e.When + "</dhEvento><tpEvento>" + e.Type +
                          "</tpEvento><nSeqEvento>" + seq +
                          "</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">" +
                          e.Detail + "</detEvento></infEvento>";
  // Each event is signed on its own, and the reference points at its infEvento; the lot around
  // them is unsigned.
  return Bare(test::SignedByIssuer("<evento xmlns=\"" + kNs + "\" versao=\"1.00\">" + inf +
                                   test::PlaceholderSignature("#" + id) + "</evento>"));
}

// Keeps the order of aEvents, and the tests expect EventCodes to list the answers in that same
// order.
std::string EventLot(const std::vector<EventOf>& aEvents) {
  std::string lot = "<envEvento xmlns=\"" + kNs + "\" versao=\"1.00\"><idLote>7</idLote>";
  for (const EventOf& e : aEvents) lot += SignedEvent(e);
  return lot + "</envEvento>";
}

// Result stays empty when the expected wrapper is not in the body, as with a SOAP fault. Tag then
// gives "", so an expectation on a code fails instead of matching something elsewhere in the body.
struct Answer {
  int Status = 0;
  std::string Body;    // the whole HTTP body
  std::string Result;  // the answer message inside nfeResultMsg (or the distribution's result)
};

// Each test runs against a server of its own, so invoices, receipts and NSUs start empty. That is
// why several tests can use the same invoice number, such as 5, and why the distribution test can
// expect the highest NSU to be exactly 2.
class Authority400Test : public ::testing::Test {
 protected:
  void SetUp() override { FServer = std::make_unique<TestAuthority>(); }

  // Posts aData to aPath as the 4.00 operation aOperation (WSDL name) with method aMethod.
  Answer Post(const std::string& aPath, const std::string& aOperation, const std::string& aMethod,
              const std::string& aData, bool aAsBuyer = false,
              const std::string& aContentType = "") {
    // Both the element's namespace and the action come from this. For the status service the
    // action ends in "/wsdl/NFeStatusServico4/nfeStatusServicoNF".
    const std::string ns = kNs + "/wsdl/" + aOperation;
    // The distribution wraps its message one level deeper, in an element named after the method
    // that holds the namespace, and its answer comes in a differently named result element. The
    // other operations put the namespace on nfeDadosMsg directly.
    const bool distribution = aOperation == "NFeDistribuicaoDFe";
    // aData is inserted as it is, without escaping or checking, so a test can send a second XML
    // declaration, a line break between tags or a prefixed root and see how the service refuses
    // it.
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope xmlns:soap12=\""
        "http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>" +
        (distribution ? "<nfeDistDFeInteresse xmlns=\"" + ns + "\"><nfeDadosMsg>"
                      : "<nfeDadosMsg xmlns=\"" + ns + "\">") +
        aData + (distribution ? "</nfeDadosMsg></nfeDistDFeInteresse>" : "</nfeDadosMsg>") +
        "</soap12:Body></soap12:Envelope>";
    inet::Connection conn;
    conn.Host = "127.0.0.1";
    // Read at each post and not kept, because a test may replace FServer halfway through.
    conn.Port = FServer->Port();
    inet::Request r(conn, "POST", aPath, inet::kFlagSecure);
    // The certificate is independent of the CNPJ inside aData, which lets a test ask for one
    // party's documents under another's certificate.
    r.SetClientCredential(aAsBuyer ? test::TestClientCredential() : test::TestIssuerCredential());
    // A given aContentType replaces the whole value, so it has to bring its own action parameter,
    // or leave it out on purpose.
    r.AddHeaders("Content-Type: " +
                 (aContentType.empty() ? "application/soap+xml; charset=utf-8; action=\"" + ns +
                                             "/" + aMethod + "\""
                                       : aContentType));
    Answer a;
    // An EXPECT and not an ASSERT, as googletest allows fatal assertions only in functions
    // returning void. After a failed send the function still returns an Answer.
    EXPECT_TRUE(r.Send(body)) << r.ErrorDetail();
    a.Status = r.StatusCode();
    r.ReadData(a.Body, r.DataAvailable());
    // Matched character for character, so a namespace other than that of the operation posted
    // leaves Result empty.
    const std::string open = distribution ? "<nfeDistDFeInteresseResult>" : "<nfeResultMsg xmlns=\"" + ns + "\">";
    const std::string close = distribution ? "</nfeDistDFeInteresseResult>" : "</nfeResultMsg>";
    const auto b = a.Body.find(open);
    const auto e = a.Body.find(close);
    if (b != std::string::npos && e != std::string::npos)
      a.Result = a.Body.substr(b + open.size(), e - b - open.size());
    return a;
  }

  // Posts a whole envelope aBody with the SOAP 1.2 action aAction; the answer's body.
  std::string PostEnvelope(const std::string& aPath, const std::string& aAction,
                           const std::string& aBody) {
    // Serves the messages Post cannot wrap, namely the zipped lot with its own element name and
    // the layout 2.00 envelope with a header. The body comes back with its SOAP envelope and
    // without the HTTP status, so callers search the whole text.
    inet::Connection conn;
    conn.Host = "127.0.0.1";
    conn.Port = FServer->Port();
    inet::Request r(conn, "POST", aPath, inet::kFlagSecure);
    r.SetClientCredential(test::TestIssuerCredential());
    r.AddHeaders("Content-Type: application/soap+xml; charset=utf-8; action=\"" + aAction + "\"");
    EXPECT_TRUE(r.Send(aBody)) << r.ErrorDetail();
    std::string body;
    r.ReadData(body, r.DataAvailable());
    return body;
  }

  // Here and in the helpers below, the path chooses the authority and its behaviour: "/SP" or
  // "/SVC-AN" names who answers, "/producao" the other environment, and a segment such as
  // "/_cstat108" asks for a particular reaction.
  Answer Status(const std::string& aPath, const std::string& aData) {
    return Post(aPath, "NFeStatusServico4", "nfeStatusServicoNF", aData);
  }
  Answer Send(const std::string& aLot, const std::string& aPath = "/SP/NFeAutorizacao4") {
    return Post(aPath, "NFeAutorizacao4", "nfeAutorizacaoLote", aLot);
  }
  // Asking does not use the receipt up: the same nRec can be queried again, which is how a lot is
  // seen going from 105 to 104.
  Answer Receipt(const std::string& aNRec, const std::string& aPath = "/SP/NFeRetAutorizacao4") {
    return Post(aPath, "NFeRetAutorizacao4", "nfeRetAutorizacaoLote",
                "<consReciNFe xmlns=\"" + kNs + "\" versao=\"4.00\"><tpAmb>2</tpAmb><nRec>" +
                    aNRec + "</nRec></consReciNFe>");
  }
  Answer Situation(const std::string& aKey, const std::string& aPath = "/SP/NFeConsultaProtocolo4") {
    return Post(aPath, "NFeConsultaProtocolo4", "nfeConsultaNF",
                "<consSitNFe xmlns=\"" + kNs + "\" versao=\"4.00\"><tpAmb>2</tpAmb><xServ>"
                "CONSULTAR</xServ><chNFe>" + aKey + "</chNFe></consSitNFe>");
  }
  // Signing happens inside this call, so an EventOf kept in a variable is signed afresh each time
  // it is posted, with the When it was constructed with.
  Answer Events(const std::vector<EventOf>& aEvents, const std::string& aPath = "/SP/NFeRecepcaoEvento4") {
    return Post(aPath, "NFeRecepcaoEvento4", "nfeRecepcaoEvento", EventLot(aEvents));
  }
  // The lot of aNotes sent synchronously at aPath; the protNFe of its one invoice.
  std::string Authorised(const Note& aNote, const std::string& aPath = "/SP/NFeAutorizacao4") {
    // The lot's own cStat comes first in the answer, so the search for the invoice's starts at its
    // protNFe.
    const Answer a = Send(Lot({aNote}, "1"), aPath);
    EXPECT_EQ(Tag(a.Result, "cStat", a.Result.find("<protNFe")), "100") << a.Result;
    // The text starts at the protocol, so Tag(..., "nProt") on it gives the number a cancellation
    // needs. With no protNFe in the answer, find gives npos and substr throws, which ends the test
    // after the expectation above has printed the answer.
    return a.Result.substr(a.Result.find("<protNFe"));
  }

  std::unique_ptr<TestAuthority> FServer;
  // As a member it is constructed before SetUp starts the server, and it lasts through the test
  // body.
  test::TrustTestRootScope FTrust;
};

// The good request from which the status cases are derived. They replace pieces of this exact
// text, so rewording it makes Replaced throw.
const std::string kStatus = "<consStatServ xmlns=\"" + kNs +
                            "\" versao=\"4.00\"><tpAmb>2</tpAmb><cUF>35</cUF><xServ>STATUS"
                            "</xServ></consStatServ>";

TEST_F(Authority400Test, StatusAnswersEachCaseWithAValidAnswer) {
  struct Case {
    std::string Path, Data, Code;
  };
  // Each row departs from a good request in one respect, either the path or the data. cUF is 35
  // throughout, so RJ answers 289 and SVC-RS 582 to the very message that SP answers with 107.
  const std::vector<Case> cases = {
      {"/SP/NFeStatusServico4", kStatus, "107"},
      {"/_cstat108/SP/NFeStatusServico4", kStatus, "108"},
      {"/producao/SP/NFeStatusServico4", kStatus, "252"},
      {"/RJ/NFeStatusServico4", kStatus, "289"},
      {"/SVC-AN/NFeStatusServico4", kStatus, "107"},
      {"/SVC-RS/NFeStatusServico4", kStatus, "582"},  // SP is no state of SVC-RS
      {"/SP/NFeStatusServico4", Replaced(kStatus, "<xServ>STATUS", "<xServ>STATUSX"), "215"},
      {"/SP/NFeStatusServico4", Replaced(kStatus, "<cUF>", "\r\n<cUF>"), "588"},
      {"/SP/NFeStatusServico4", "<?xml version=\"1.0\"?>" + kStatus, "243"},
      {"/SP/NFeStatusServico4", Replaced(Replaced(kStatus, "<consStatServ xmlns=", "<n:consStatServ xmlns:n="), "</consStatServ>", "</n:consStatServ>"), "404"},
  };
  for (const Case& c : cases) {
    const Answer a = Status(c.Path, c.Data);
    // A refused message is still an HTTP 200 whose cStat tells the reason; the 500s of the next
    // test belong to envelopes that never reach a service.
    EXPECT_EQ(a.Status, 200) << c.Path;
    EXPECT_EQ(Tag(a.Result, "cStat"), c.Code) << c.Path << "\n" << a.Body;
    EXPECT_EQ(SchemaErrors(a.Result, "retConsStatServ_v4.00.xsd"), "") << a.Result;
    EXPECT_THAT(a.Body, ::testing::Not(HasSubstr("Header"))) << "4.00 answers carry no header";
  }
}

TEST_F(Authority400Test, TheEnvelopeMustBeSoap12WithItsActionInTheContentTypeAndServedThere) {
  // A SOAPAction header instead, a SOAP 1.1 content type, an action the path does not serve,
  // the distribution at a state: SOAP faults, as the services' WSDLs answer.
  const std::string action = kNs + "/wsdl/NFeStatusServico4/nfeStatusServicoNF";
  // The action is right in these first two posts except for where it stands: here it comes with
  // the SOAP 1.1 media type, and in the next post the media type is right but no action is given.
  EXPECT_EQ(Post("/SP/NFeStatusServico4", "NFeStatusServico4", "nfeStatusServicoNF", kStatus,
                 false, "text/xml; charset=utf-8; action=\"" + action + "\"").Status, 500);
  EXPECT_EQ(Post("/SP/NFeStatusServico4", "NFeStatusServico4", "nfeStatusServicoNF", kStatus,
                 false, "application/soap+xml; charset=utf-8").Status, 500);
  EXPECT_EQ(Post("/SP/NFeStatusServico4", "NFeStatusServico4", "nfeStatusServicoNF", kStatus,
                 false, "application/soap+xml; charset=utf-8; action=\"" + kNs +
                            "/wsdl/NFeStatusServico4/nfeStatusServico\"").Status, 500);
  // A known action on a path that names another service is refused, so path and action have to
  // agree.
  EXPECT_EQ(Post("/SP/NFeAutorizacao4", "NFeStatusServico4", "nfeStatusServicoNF", kStatus).Status, 500);
  // The distribution is served at AN and not at a state, while the status service, posted to AN
  // below, is the opposite case.
  EXPECT_EQ(Post("/SP/NFeDistribuicaoDFe", "NFeDistribuicaoDFe", "nfeDistDFeInteresse", "<x/>").Status, 500);
  const Answer fault = Post("/AN/NFeStatusServico4", "NFeStatusServico4", "nfeStatusServicoNF", kStatus);
  EXPECT_EQ(fault.Status, 500);
  EXPECT_THAT(fault.Body, HasSubstr("soap:Fault"));
  // Several authorities' file names for the situation and the events are those services'.
  EXPECT_EQ(Tag(Situation(MakeNote(99).Key, "/SP/NfeConsulta4").Result, "cStat"), "217");
}

TEST_F(Authority400Test, AnAsynchronousLotGetsAReceiptThenProtocolsWhoseDigestIsTheInvoices) {
  // Different numbers give different keys, so the two protocols can be told apart in the receipt.
  const Note first = MakeNote(1), second = MakeNote(2);
  const Answer sent = Send(Lot({first, second}));
  EXPECT_EQ(Tag(sent.Result, "cStat"), "103") << sent.Result;
  EXPECT_EQ(SchemaErrors(sent.Result, "retEnviNFe_v4.00.xsd"), "") << sent.Result;
  const std::string nRec = Tag(sent.Result, "nRec");
  // Fatal, since the rest of the test asks for this receipt. The number has 15 digits.
  ASSERT_EQ(nRec.size(), 15u);

  const Answer receipt = Receipt(nRec);
  EXPECT_EQ(Tag(receipt.Result, "cStat"), "104") << receipt.Result;
  EXPECT_EQ(SchemaErrors(receipt.Result, "retConsReciNFe_v4.00.xsd"), "") << receipt.Result;
  ASSERT_EQ(Count(receipt.Result, "<protNFe"), 2) << receipt.Result;
  for (const Note& n : {first, second}) {
    // The receipt holds two protocols, so reading starts at the invoice's own chNFe; cStat and
    // digVal come after it within the same protocol.
    const auto at = receipt.Result.find("<chNFe>" + n.Key);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(Tag(receipt.Result, "cStat", at), "100");
    // The protocol returns the digest of the signature sent, which ties it to the exact content of
    // the invoice and not just to its key.
    EXPECT_EQ(Tag(receipt.Result, "digVal", at), Tag(n.Signed, "DigestValue"));
  }

  const Answer situation = Situation(first.Key);
  EXPECT_EQ(Tag(situation.Result, "cStat"), "100") << situation.Result;
  // Tag takes the first nProt of the receipt, so this also relies on the protocols coming in the
  // order of the lot.
  EXPECT_EQ(Tag(situation.Result, "nProt"), Tag(receipt.Result, "nProt"));
  EXPECT_EQ(SchemaErrors(situation.Result, "retConsSitNFe_v4.00.xsd"), "") << situation.Result;

  // The same invoice again, and one of the same number under another key.
  const Answer again = Send(Lot({first, MakeNote(2, "55", "1", "00009999")}));
  // The lot is received as usual and the duplicates show in its receipt. The same key is refused
  // with 204 and the receipt number of its first lot; another key for number 2 is refused with 539
  // and the key already registered.
  const Answer duplicates = Receipt(Tag(again.Result, "nRec"));
  EXPECT_EQ(Tag(duplicates.Result, "cStat", duplicates.Result.find(first.Key)), "204");
  EXPECT_THAT(duplicates.Result, HasSubstr("[nRec:" + nRec + "]"));
  EXPECT_THAT(duplicates.Result, HasSubstr("<cStat>539</cStat>"));
  EXPECT_THAT(duplicates.Result, HasSubstr("[chNFe: " + second.Key + "]"));
  EXPECT_EQ(SchemaErrors(duplicates.Result, "retConsReciNFe_v4.00.xsd"), "");

  // A number of the right form that this authority did not give out, so the answer is 106 and not
  // a schema refusal.
  EXPECT_EQ(Tag(Receipt("351000000000001").Result, "cStat"), "106");
  const Answer unknown = Situation(MakeNote(9).Key);
  EXPECT_EQ(Tag(unknown.Result, "cStat"), "217");
  EXPECT_EQ(SchemaErrors(unknown.Result, "retConsSitNFe_v4.00.xsd"), "");
}

TEST_F(Authority400Test, ALotAskedToStayInProcessingIsAnswered105ThenProcessed) {
  // The path segment makes the authority answer 105 to the first query of this lot's receipt and
  // 104 to the second.
  const Answer sent = Send(Lot({MakeNote(3)}), "/_pending1/SP/NFeAutorizacao4");
  const std::string nRec = Tag(sent.Result, "nRec");
  const Answer first = Receipt(nRec);
  EXPECT_EQ(Tag(first.Result, "cStat"), "105");
  EXPECT_EQ(SchemaErrors(first.Result, "retConsReciNFe_v4.00.xsd"), "") << first.Result;
  EXPECT_EQ(Tag(Receipt(nRec).Result, "cStat"), "104");
  // A synchronous lot asked to stay in processing is answered as an asynchronous one.
  const Answer sync = Send(Lot({MakeNote(4)}, "1"), "/_pending1/SP/NFeAutorizacao4");
  // 103 and not 104: the answer holds a receipt number instead of the protocol, so a client that
  // asked for a synchronous answer has to be ready to query.
  EXPECT_EQ(Tag(sync.Result, "cStat"), "103") << sync.Result;
  EXPECT_EQ(Tag(Receipt(Tag(sync.Result, "nRec")).Result, "cStat"), "105");

  // An authority that holds every lot (--pending, as the main job starts it) still answers a
  // synchronous lot at once.
  FServer = std::make_unique<TestAuthority>(std::vector<std::string>{"--pending", "1"});
  // The new server has an empty register and another port. No path segment is given here, so the
  // 105 comes from the option it was started with.
  EXPECT_EQ(Tag(Receipt(Tag(Send(Lot({MakeNote(5)})).Result, "nRec")).Result, "cStat"), "105");
  const Answer held = Send(Lot({MakeNote(6)}, "1"));
  EXPECT_EQ(Tag(held.Result, "cStat", held.Result.find("<protNFe")), "100") << held.Result;
}

TEST_F(Authority400Test, ASynchronousLotOfOneInvoiceCarriesItsProtocolAndTheLotRulesHold) {
  const Note nfe = MakeNote(5), nfce = MakeNote(6, "65");
  const Answer sync = Send(Lot({nfe}, "1"));
  EXPECT_EQ(Tag(sync.Result, "cStat"), "104") << sync.Result;
  EXPECT_EQ(Tag(sync.Result, "cStat", sync.Result.find("<protNFe")), "100");
  // Searched from the start of the answer, which is enough because a synchronous lot has a single
  // protocol.
  EXPECT_EQ(Tag(sync.Result, "digVal"), Tag(nfe.Signed, "DigestValue"));
  // infRec is where an asynchronous answer carries its receipt, and a synchronous one must not
  // have it.
  EXPECT_EQ(sync.Result.find("<infRec>"), std::string::npos);
  EXPECT_EQ(SchemaErrors(sync.Result, "retEnviNFe_v4.00.xsd"), "") << sync.Result;

  const Answer consumer = Send(Lot({nfce}, "1"));
  EXPECT_EQ(Tag(consumer.Result, "cStat", consumer.Result.find("<protNFe")), "100") << consumer.Result;

  // Lot-level refusals and per-invoice ones: code, and a valid answer each.
  std::string withoutSupl = MakeNote(7, "65").Signed;
  // 13 is the length of "</infNFeSupl>", so the element goes together with its closing tag. The
  // positions are computed before erase changes the string.
  withoutSupl.erase(withoutSupl.find("<infNFeSupl>"),
                    withoutSupl.find("</infNFeSupl>") + 13 - withoutSupl.find("<infNFeSupl>"));
  // LotCode is the first cStat of the answer. NoteCode is that of the protocol, and it is empty
  // when the lot is refused whole and has no protocol to read.
  struct Case {
    std::string Name, Lot, LotCode, NoteCode;
  };
  // Whether a changed note is signed again decides which rule answers. The altered xNome keeps its
  // old signature and is refused with 297, whereas the QR code and contingency cases are signed
  // again so that their own rule is reached. The note with natOpX is not signed again and still
  // gets 225, so the schema is checked before the signature. The expression for dhCont to xJust
  // works because MakeNote writes both on one line.
  const std::vector<Case> cases = {
      {"two invoices synchronously", Lot({MakeNote(8), MakeNote(9)}, "1"), "764", ""},
      {"a note the schema refuses", Replaced(Lot({MakeNote(10)}, "1"), "<natOp>VENDA DE MERCADORIA</natOp>", "<natOpX>VENDA DE MERCADORIA</natOpX>"), "225", ""},
      {"a lot of layout 2.00", Replaced(Lot({MakeNote(11)}, "1"), "versao=\"4.00\"><idLote>", "versao=\"2.00\"><idLote>"), "239", ""},
      {"an NFC-e without its QR code (re-signed: the signature covers infNFe only)",
       Lot({Note{"", Bare(test::SignedByIssuer(withoutSupl))}}, "1"), "104", "394"},
      {"a note signed by someone else",
       Lot({Note{"", Replaced(MakeNote(12).Signed, "<xNome>EMPRESA TESTE", "<xNome>EMPRESA TESTA")}}, "1"), "104", "297"},
      {"contingency SVC at the state", Lot({MakeNote(13, "55", "6")}, "1"), "104", "570"},
      {"a contingency without its entry and reason",
       Lot({Note{"", Bare(test::SignedByIssuer(std::regex_replace(
                         MakeNote(14, "55", "9").Signed, std::regex("<dhCont>.*</xJust>"), "")))}}, "1"),
       "104", "557"},
      {"a reason of contingency in a normal note",
       Lot({Note{"", Bare(test::SignedByIssuer(Replaced(MakeNote(15).Signed, "</verProc>",
                                                        "</verProc><dhCont>2026-07-01T09:00:00-03:00"
                                                        "</dhCont><xJust>Falha de comunicacao com a "
                                                        "SEFAZ</xJust>")))}}, "1"),
       "104", "556"},
  };
  for (const Case& c : cases) {
    const Answer a = Send(c.Lot);
    EXPECT_EQ(Tag(a.Result, "cStat"), c.LotCode) << c.Name << "\n" << a.Result;
    if (!c.NoteCode.empty()) {
      EXPECT_EQ(Tag(a.Result, "cStat", a.Result.find("<protNFe")), c.NoteCode) << c.Name << "\n" << a.Result;
    }
    EXPECT_EQ(SchemaErrors(a.Result, "retEnviNFe_v4.00.xsd"), "") << c.Name << "\n" << a.Result;
  }
}

TEST_F(Authority400Test, SvcAuthorisesOnlyItsEmissionTypeAndItsStates) {
  // Emission type 6 is accepted here at SVC-AN, while the lot rules test sends the same type to
  // the state and gets 570.
  const Answer svc = Send(Lot({MakeNote(20, "55", "6")}, "1"), "/SVC-AN/NFeAutorizacao4");
  EXPECT_EQ(Tag(svc.Result, "cStat", svc.Result.find("<protNFe")), "100") << svc.Result;
  // The answer names the state of the issuer, although SVC-AN gives it.
  EXPECT_EQ(Tag(svc.Result, "cUF"), "35");
  EXPECT_EQ(SchemaErrors(svc.Result, "retEnviNFe_v4.00.xsd"), "") << svc.Result;
  // Type 1 at the SVC is refused for its emission type with 584. The next note has type 7 and goes
  // to SVC-RS, where the refusal is over the state, 582.
  const Answer normal = Send(Lot({MakeNote(21)}, "1"), "/SVC-AN/NFeAutorizacao4");
  EXPECT_EQ(Tag(normal.Result, "cStat", normal.Result.find("<protNFe")), "584");
  const Answer otherSvc = Send(Lot({MakeNote(22, "55", "7")}, "1"), "/SVC-RS/NFeAutorizacao4");
  EXPECT_EQ(Tag(otherSvc.Result, "cStat", otherSvc.Result.find("<protNFe")), "582");
  // The SVC keeps its own invoices and offers no taxpayer register.
  EXPECT_EQ(Tag(Situation(MakeNote(20, "55", "6").Key, "/SVC-AN/NFeConsultaProtocolo4").Result, "cStat"), "100");
  // MakeNote gives the same key again, so this is the invoice just found at SVC-AN, which the
  // state does not know.
  EXPECT_EQ(Tag(Situation(MakeNote(20, "55", "6").Key).Result, "cStat"), "217");
  const Answer cad = Post("/SVC-AN/CadConsultaCadastro4", "CadConsultaCadastro4", "consultaCadastro",
                          "<ConsCad xmlns=\"" + kNs + "\" versao=\"2.00\"><infCons><xServ>CONS-CAD"
                          "</xServ><UF>SP</UF><CNPJ>" + kIssuer + "</CNPJ></infCons></ConsCad>");
  EXPECT_EQ(Tag(cad.Result, "cStat"), "586") << cad.Result;
  EXPECT_EQ(SchemaErrors(cad.Result, "retConsCad_v2.00.xsd"), "") << cad.Result;
}

// The gunzipped text of a docZip's Base64 content.
std::string Unzipped(const std::string& aBase64) {
  // Base64 decodes to three bytes for every four characters, so a buffer of the encoded length is
  // enough.
  std::string bytes(aBase64.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                reinterpret_cast<const unsigned char*>(aBase64.data()),
                                static_cast<int>(aBase64.size()));
  if (n < 0) return {};
  // EVP_DecodeBlock counts the bytes that padding stands for, so they have to be taken off. Twelve
  // characters ending in one "=" decode to 9, of which 8 are real.
  size_t pad = 0;
  while (pad < 2 && pad < aBase64.size() && aBase64[aBase64.size() - 1 - pad] == '=') ++pad;
  bytes.resize(static_cast<size_t>(n) - pad);
  z_stream z{};
  // 15 is the largest window, and adding 16 makes zlib accept the gzip format alone, so any other
  // content ends in an error.
  inflateInit2(&z, 15 + 16);
  z.next_in = reinterpret_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  // One MiB is the limit: a longer text does not reach the end of its stream and comes back as "".
  std::string text(1 << 20, '\0');
  z.next_out = reinterpret_cast<Bytef*>(text.data());
  z.avail_out = static_cast<uInt>(text.size());
  // One call is enough, as the whole input and the whole output buffer are given at once.
  const int rc = inflate(&z, Z_FINISH);
  text.resize(z.total_out);
  inflateEnd(&z);
  // Broken, truncated or oversized data all give "", which the test of a document that is not gzip
  // expects and which fails schema validation elsewhere.
  return rc == Z_STREAM_END ? text : std::string();
}

// The retEvento of each event of an answer, in order: its cStat.
std::vector<std::string> EventCodes(const std::string& aAnswer) {
  // Starting each search at a retEvento passes over the cStat of the lot, which comes before them.
  // A lot refused whole gives an empty vector.
  std::vector<std::string> codes;
  for (auto at = aAnswer.find("<retEvento"); at != std::string::npos;
       at = aAnswer.find("<retEvento", at + 1))
    codes.push_back(Tag(aAnswer, "cStat", at));
  return codes;
}

TEST_F(Authority400Test, EventsAreRegisteredWithTheirSequenceAndShownWithTheInvoice) {
  const Note note = MakeNote(30);
  // The cancellation has to quote the protocol of the authorisation, so the invoice is authorised
  // first.
  const std::string nProt = Tag(Authorised(note), "nProt");
  const std::string letter = "Onde se le quantidade 2 leia-se 3 caixas";
  // Two correction letters in one lot, then the cancellation.
  const Answer letters = Events({{note.Key, "110110", 1, Correction(letter)},
                                 {note.Key, "110110", 2, Correction(letter + " e 1 saco")}});
  // 128 says that the lot was processed; whether each event was registered is in its own
  // retEvento.
  EXPECT_EQ(Tag(letters.Result, "cStat"), "128") << letters.Result;
  EXPECT_EQ(EventCodes(letters.Result), (std::vector<std::string>{"135", "135"})) << letters.Result;
  EXPECT_EQ(SchemaErrors(letters.Result, "retEnvEvento_v1.00.xsd"), "") << letters.Result;
  // Sequences are counted per type: the cancellation is number 1 although two letters are
  // registered for the invoice.
  const Answer cancel = Events({{note.Key, "110111", 1, Cancellation(nProt)}});
  EXPECT_EQ(EventCodes(cancel.Result), std::vector<std::string>{"135"}) << cancel.Result;
  EXPECT_EQ(SchemaErrors(cancel.Result, "retEnvEventoCancNFe_v1.00.xsd"), "") << cancel.Result;
  // The registered event gets a protocol number of its own, again of 15 digits.
  EXPECT_EQ(Tag(cancel.Result, "nProt").size(), 15u);

  const Answer situation = Situation(note.Key);
  // Before the cancellation this would be 100; the registered event changes the situation of the
  // invoice itself.
  EXPECT_EQ(Tag(situation.Result, "cStat"), "101") << situation.Result;
  // The two letters and the cancellation.
  EXPECT_EQ(Count(situation.Result, "<procEventoNFe"), 3) << situation.Result;
  EXPECT_EQ(SchemaErrors(situation.Result, "retConsSitNFe_v4.00.xsd"), "") << situation.Result;
  // Each processed event is the event as sent with its answer, valid as a file of its own.
  const auto at = situation.Result.find("<procEventoNFe");
  // 16 is the length of "</procEventoNFe>", so the piece ends with its closing tag and can be
  // validated alone.
  const std::string proc = situation.Result.substr(
      at, situation.Result.find("</procEventoNFe>", at) + 16 - at);
  EXPECT_EQ(SchemaErrors(proc, "procEventoNFe_v1.00.xsd"), "") << proc;

  // After the cancellation: the same cancellation again, a third letter.
  const Answer after = Events({{note.Key, "110111", 1, Cancellation(nProt)}});
  // The repeated cancellation is refused as a duplicate, 573, while the letter, whose sequence is
  // new, is refused because the invoice is cancelled, 580.
  EXPECT_EQ(EventCodes(after.Result), std::vector<std::string>{"573"});
  EXPECT_EQ(EventCodes(Events({{note.Key, "110110", 3, Correction(letter)}}).Result),
            std::vector<std::string>{"580"});
}

TEST_F(Authority400Test, EventRejectionsCarryTheServicesCodes) {
  const Note note = MakeNote(40), nfce = MakeNote(41, "65"), old = MakeNote(42);
  const std::string nProt = Tag(Authorised(note), "nProt");
  const std::string nfceProt = Tag(Authorised(nfce), "nProt");
  // The path segment makes the authority treat this authorisation as an old one, so the case of a
  // late cancellation does not have to wait.
  const std::string oldProt = Tag(Authorised(old, "/_aged1500/SP/NFeAutorizacao4"), "nProt");
  // Registers letter 1, without which "the first letter again" below would not be a duplicate;
  // hence the fatal check.
  ASSERT_EQ(EventCodes(Events({{note.Key, "110110", 1, Correction("Texto corrigido da nota")}}).Result),
            std::vector<std::string>{"135"});
  const std::string unknown = MakeNote(49).Key;
  // The Id agrees with the type and the sequence, and just its key belongs to another invoice.
  EventOf otherId{note.Key, "110110", 2, Correction("Texto corrigido da nota")};
  otherId.Id = "ID110110" + unknown + "02";
  // The CNPJ in the event changes, but it is still signed and posted with the issuer's
  // certificate.
  EventOf otherAuthor{note.Key, "110110", 2, Correction("Texto corrigido da nota")};
  otherAuthor.Author = kBuyer;
  EventOf future{note.Key, "110110", 2, Correction("Texto corrigido da nota")};
  future.When = Now(3600);
  EventOf beforeIssue{note.Key, "110110", 2, Correction("Texto corrigido da nota")};
  beforeIssue.When = "2026-06-30T10:00:00-03:00";
  // 91 is the cOrgao the EPEC test uses at the national authority; here it goes to the state.
  EventOf national{note.Key, "110111", 1, Cancellation(nProt)};
  national.Orgao = "91";
  EventOf otherState{note.Key, "110111", 1, Cancellation(nProt)};
  otherState.Orgao = "33";
  struct Case {
    std::string Name;
    EventOf Event;
    std::string Code;
  };
  // Letters refused for other reasons use sequence 2, since 1 is taken and would answer 573. A
  // refused event is not registered, so 2 stays free from one row to the next. The cancellations
  // of the same note can be repeated for the same reason.
  const std::vector<Case> cases = {
      {"a letter of 14 characters", {note.Key, "110110", 2, Correction("Texto de 14 ch")}, "493"},
      {"a letter of 1,001 characters", {note.Key, "110110", 2, Correction(std::string(1001, 'x'))}, "493"},
      {"a 21st letter", {note.Key, "110110", 21, Correction("Texto corrigido da nota")}, "594"},
      {"the first letter again", {note.Key, "110110", 1, Correction("Texto corrigido da nota")}, "573"},
      {"a cancellation of sequence 2", {note.Key, "110111", 2, Cancellation(nProt)}, "594"},
      {"a cancellation under another protocol", {note.Key, "110111", 1, Cancellation(nfceProt)}, "222"},
      {"a cancellation of an unknown key", {unknown, "110111", 1, Cancellation(nProt)}, "494"},
      {"a cancellation a day after the authorisation", {old.Key, "110111", 1, Cancellation(oldProt)}, "501"},
      {"a letter of an NFC-e", {nfce.Key, "110110", 1, Correction("Texto corrigido da nota")}, "784"},
      {"an Id of another key", otherId, "572"},
      {"an author who is not the issuer", otherAuthor, "574"},
      {"an event an hour ahead", future, "578"},
      {"an event before the invoice's issue", beforeIssue, "577"},
      {"a cancellation for the national authority at a state", national, "250"},
      {"a cancellation for another state", otherState, "250"},
      {"an event of another type", {note.Key, "210200", 1, "<descEvento>Confirmacao da Operacao</descEvento>"}, "491"},
  };
  for (const Case& c : cases) {
    const Answer a = Events({c.Event});
    // The lot counts as processed even when its one event is refused.
    EXPECT_EQ(Tag(a.Result, "cStat"), "128") << c.Name;
    EXPECT_EQ(EventCodes(a.Result), std::vector<std::string>{c.Code}) << c.Name << "\n" << a.Result;
    EXPECT_EQ(SchemaErrors(a.Result, "retEnvEvento_v1.00.xsd"), "") << c.Name << "\n" << a.Result;
  }
  // The NFC-e is still cancellable within its 30 minutes; a lot of two orgaos is refused whole.
  EXPECT_EQ(EventCodes(Events({{nfce.Key, "110111", 1, Cancellation(nfceProt)}}).Result),
            std::vector<std::string>{"135"});
  const Answer mixed = Events({{note.Key, "110110", 2, Correction("Texto corrigido da nota")}, otherState});
  // The code stands where 128 would: with cOrgao 35 and 33 in one lot, the events are not judged
  // one by one.
  EXPECT_EQ(Tag(mixed.Result, "cStat"), "477");
  EXPECT_EQ(SchemaErrors(mixed.Result, "retEnvEvento_v1.00.xsd"), "") << mixed.Result;
}

TEST_F(Authority400Test, EpecAtTheNationalAuthorityLetsItsInvoiceBeAuthorisedLater) {
  // Both have emission type 4. An EPEC is registered for the first alone, so the second shows what
  // happens without one.
  const Note late = MakeNote(50, "55", "4"), orphan = MakeNote(51, "55", "4");
  EventOf epec{late.Key, "110140", 1, kEpec};
  // The national authority expects 91. The same event sent to the state further down is refused
  // with 250.
  epec.Orgao = "91";
  const Answer registered = Events({epec}, "/AN/NFeRecepcaoEvento4");
  // 136 and not 135, because the event is registered before any invoice of its key exists.
  EXPECT_EQ(EventCodes(registered.Result), std::vector<std::string>{"136"}) << registered.Result;
  EXPECT_EQ(SchemaErrors(registered.Result, "retEnvEPEC_v1.00.xsd"), "") << registered.Result;
  EXPECT_EQ(EventCodes(Events({epec}, "/AN/NFeRecepcaoEvento4").Result),
            std::vector<std::string>{"573"});
  EXPECT_EQ(EventCodes(Events({epec}).Result), std::vector<std::string>{"250"}) << "EPEC goes to AN";
  const Answer sent = Send(Lot({late}, "1"));
  EXPECT_EQ(Tag(sent.Result, "cStat", sent.Result.find("<protNFe")), "100") << sent.Result;
  const Answer without = Send(Lot({orphan}, "1"));
  EXPECT_EQ(Tag(without.Result, "cStat", without.Result.find("<protNFe")), "468") << without.Result;
  // An invoice that does not say what its EPEC declared.
  const Note other = MakeNote(52, "55", "4");
  // The note stays as MakeNote builds it and the EPEC declares 99.00, so the difference lies in
  // vNF alone.
  EventOf declared{other.Key, "110140", 1, Replaced(kEpec, "<vNF>100.00</vNF>", "<vNF>99.00</vNF>")};
  declared.Orgao = "91";
  ASSERT_EQ(EventCodes(Events({declared}, "/AN/NFeRecepcaoEvento4").Result), std::vector<std::string>{"136"});
  const Answer divergent = Send(Lot({other}, "1"));
  EXPECT_EQ(Tag(divergent.Result, "cStat", divergent.Result.find("<protNFe")), "467") << divergent.Result;
}

TEST_F(Authority400Test, VoidingAndTheTaxpayerRegister) {
  // Builds, signs and posts a request to void the numbers aFirst to aLast of series 1. Both go
  // into the Id padded to nine digits, so neither may be longer than that.
  const auto voiding = [&](const std::string& aFirst, const std::string& aLast, const std::string& aYear = "26") {
    // The Id is "ID", state 35, the year, the CNPJ, model 55, series 001 and the two padded
    // numbers: 100 to 110 ends in 000000100000000110. The year is put in afterwards by replacing
    // "ID3526", both in the element and in the signature's reference, which have to agree.
    const std::string id = "ID3526" + kIssuer + "55001" + std::string(9 - aFirst.size(), '0') + aFirst +
                           std::string(9 - aLast.size(), '0') + aLast;
    const std::string inf = "<infInut Id=\"" + Replaced(id, "ID3526", "ID35" + aYear) +
                            "\"><tpAmb>2</tpAmb><xServ>INUTILIZAR</xServ><cUF>35</cUF><ano>" + aYear +
                            "</ano><CNPJ>" + kIssuer + "</CNPJ><mod>55</mod><serie>1</serie><nNFIni>" +
                            aFirst + "</nNFIni><nNFFin>" + aLast +
                            "</nNFFin><xJust>Numeracao pulada por falha</xJust></infInut>";
    return Post("/SP/NFeInutilizacao4", "NFeInutilizacao4", "nfeInutilizacaoNF",
                Bare(test::SignedByIssuer("<inutNFe xmlns=\"" + kNs + "\" versao=\"4.00\">" + inf +
                                          test::PlaceholderSignature("#" + Replaced(id, "ID3526", "ID35" + aYear)) +
                                          "</inutNFe>")));
  };
  const Answer voided = voiding("100", "110");
  EXPECT_EQ(Tag(voided.Result, "cStat"), "102") << voided.Result;
  EXPECT_EQ(SchemaErrors(voided.Result, "retInutNFe_v4.00.xsd"), "") << voided.Result;
  // 105 to 110 are already voided, and that partial overlap is enough to refuse the whole range.
  const Answer overlap = voiding("105", "120");
  EXPECT_EQ(Tag(overlap.Result, "cStat"), "256");
  EXPECT_EQ(SchemaErrors(overlap.Result, "retInutNFe_v4.00.xsd"), "") << overlap.Result;
  // 200 to 20200 makes 20,001 numbers, and the range is refused for its size.
  EXPECT_EQ(Tag(voiding("200", "20200").Result, "cStat"), "201");
  EXPECT_EQ(Tag(voiding("300", "301", "99").Result, "cStat"), "453");

  const Answer found = Post("/SP/CadConsultaCadastro4", "CadConsultaCadastro4", "consultaCadastro",
                            "<ConsCad xmlns=\"" + kNs + "\" versao=\"2.00\"><infCons><xServ>CONS-CAD"
                            "</xServ><UF>SP</UF><CNPJ>" + kIssuer + "</CNPJ></infCons></ConsCad>");
  EXPECT_EQ(Tag(found.Result, "cStat"), "111") << found.Result;
  EXPECT_EQ(SchemaErrors(found.Result, "retConsCad_v2.00.xsd"), "") << found.Result;
}

TEST_F(Authority400Test, TheDistributionGivesEachPartyItsDocumentsZippedByNsu) {
  const Note note = MakeNote(60);
  const std::string nProt = Tag(Authorised(note), "nProt");
  // Leaves the issuer exactly two documents, the invoice as NSU 1 and the cancellation as NSU 2,
  // on which the numbers below depend.
  ASSERT_EQ(EventCodes(Events({{note.Key, "110111", 1, Cancellation(nProt)}}).Result),
            std::vector<std::string>{"135"});
  // The party asked about and the certificate that asks are separate arguments, so they can be
  // made to disagree.
  const auto ask = [&](const std::string& aParty, const std::string& aQuery, bool aAsBuyer) {
    return Post("/AN/NFeDistribuicaoDFe", "NFeDistribuicaoDFe", "nfeDistDFeInteresse",
                "<distDFeInt xmlns=\"" + kNs + "\" versao=\"1.01\"><tpAmb>2</tpAmb><cUFAutor>35"
                "</cUFAutor><CNPJ>" + aParty + "</CNPJ>" + aQuery + "</distDFeInt>", aAsBuyer);
  };
  // The issuer: the processed invoice and the processed cancellation.
  const Answer issuer = ask(kIssuer, "<distNSU><ultNSU>000000000000000</ultNSU></distNSU>", false);
  EXPECT_EQ(Tag(issuer.Result, "cStat"), "138") << issuer.Body;
  EXPECT_EQ(SchemaErrors(issuer.Result, "retDistDFeInt_v1.01.xsd"), "") << issuer.Result;
  EXPECT_EQ(Tag(issuer.Result, "ultNSU"), "000000000000002");
  EXPECT_EQ(Tag(issuer.Result, "maxNSU"), "000000000000002");
  // The groups are the NSU, the schema's file name and the Base64 content.
  const std::regex doc("<docZip NSU=\"([0-9]{15})\" schema=\"([^\"]+)\">([^<]+)</docZip>");
  std::vector<std::string> schemas;
  for (std::sregex_iterator it(issuer.Result.begin(), issuer.Result.end(), doc), end; it != end; ++it) {
    const std::string text = Unzipped((*it)[3]);
    schemas.push_back((*it)[2]);
    // The schema attribute says what the document is, so each one is checked against the schema it
    // announces.
    EXPECT_EQ(SchemaErrors(text, (*it)[2]), "") << text;
    EXPECT_THAT(text, HasSubstr(note.Key));
  }
  EXPECT_EQ(schemas, (std::vector<std::string>{"procNFe_v4.00.xsd", "procEventoNFe_v1.00.xsd"}));
  // 2 is the last NSU, so nothing comes after it and the answer is 137. Asking from 9, beyond the
  // highest, is refused with 589.
  EXPECT_EQ(Tag(ask(kIssuer, "<distNSU><ultNSU>000000000000002</ultNSU></distNSU>", false).Result, "cStat"), "137");
  EXPECT_EQ(Tag(ask(kIssuer, "<distNSU><ultNSU>000000000000009</ultNSU></distNSU>", false).Result, "cStat"), "589");
  EXPECT_EQ(Tag(ask(kIssuer, "<consNSU><NSU>000000000000002</NSU></consNSU>", false).Result, "cStat"), "138");
  EXPECT_EQ(Tag(ask(kIssuer, "<consChNFe><chNFe>" + note.Key + "</chNFe></consChNFe>", false).Result, "cStat"), "138");
  // The buyer: the summaries, under its own certificate only.
  const Answer buyer = ask(kBuyer, "<distNSU><ultNSU>000000000000000</ultNSU></distNSU>", true);
  // The two summaries have to be present here, because the loop below checks whatever it finds and
  // would pass on an answer without documents.
  EXPECT_THAT(buyer.Result, HasSubstr("schema=\"resNFe_v1.01.xsd\""));
  EXPECT_THAT(buyer.Result, HasSubstr("schema=\"resEvento_v1.01.xsd\""));
  for (std::sregex_iterator it(buyer.Result.begin(), buyer.Result.end(), doc), end; it != end; ++it)
    EXPECT_EQ(SchemaErrors(Unzipped((*it)[3]), (*it)[2]), "");
  // Asked for, a broken document: Base64 of the text, no gzip.
  const Answer broken = Post("/_notgzip/AN/NFeDistribuicaoDFe", "NFeDistribuicaoDFe", "nfeDistDFeInteresse",
                             "<distDFeInt xmlns=\"" + kNs + "\" versao=\"1.01\"><tpAmb>2</tpAmb><CNPJ>" +
                                 kIssuer + "</CNPJ><consNSU><NSU>000000000000001</NSU></consNSU></distDFeInt>");
  std::smatch zip;
  // Fatal, because zip is read next. It points into broken.Result, which therefore has to outlive
  // it.
  ASSERT_TRUE(std::regex_search(broken.Result, zip, doc)) << broken.Result;
  EXPECT_EQ(Unzipped(zip[3]), "");
  // The buyer's CNPJ asked for under the issuer's certificate.
  const Answer stranger = ask(kBuyer, "<distNSU><ultNSU>000000000000000</ultNSU></distNSU>", false);
  EXPECT_EQ(Tag(stranger.Result, "cStat"), "593");
  EXPECT_EQ(SchemaErrors(stranger.Result, "retDistDFeInt_v1.01.xsd"), "") << stranger.Result;
}

TEST_F(Authority400Test, AZippedLotIsReadAndALotThatIsNotGzipIsRefused) {
  const std::string lot = Lot({MakeNote(70)}, "1");
  // compressBound reckons with the short zlib wrapper, and the 64 leave room for the longer gzip
  // one, so that a single deflate call can finish.
  std::string zipped(compressBound(static_cast<uLong>(lot.size())) + 64, '\0');
  z_stream z{};
  // As in Unzipped, 15 + 16 selects the gzip format.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(lot.data()));
  z.avail_in = static_cast<uInt>(lot.size());
  z.next_out = reinterpret_cast<Bytef*>(zipped.data());
  z.avail_out = static_cast<uInt>(zipped.size());
  deflate(&z, Z_FINISH);
  zipped.resize(z.total_out);
  deflateEnd(&z);
  // Four characters for every three bytes begun, plus one for the zero that EVP_EncodeBlock writes
  // at the end. Ten bytes need 16 characters and a buffer of 17; the returned length leaves the
  // zero out, so the resize drops it.
  std::string base64(4 * ((zipped.size() + 2) / 3) + 1, '\0');
  base64.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                                     reinterpret_cast<const unsigned char*>(zipped.data()),
                                                     static_cast<int>(zipped.size()))));
  const auto post = [&](const std::string& aContent) {
    // The zipped lot belongs to the same service and namespace as the plain one; the method and
    // the element name are what differ.
    const std::string ns = kNs + "/wsdl/NFeAutorizacao4";
    return PostEnvelope("/SP/NFeAutorizacao4", ns + "/nfeAutorizacaoLoteZip",
                        "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
                        "<soap12:Body><nfeDadosMsgZip xmlns=\"" + ns + "\">" + aContent +
                        "</nfeDadosMsgZip></soap12:Body></soap12:Envelope>");
  };
  const std::string read = post(base64);
  EXPECT_EQ(Tag(read, "cStat", read.find("<protNFe")), "100") << read;
  // The content is valid Base64, so it decodes, and the refusal with 416 is about what it decodes
  // to.
  EXPECT_EQ(Tag(post("bm90IGd6aXA="), "cStat"), "416");
}

// The refusals of a message as a whole are answers of their service too: each valid against
// its schema, with the code the services give.
TEST_F(Authority400Test, EachServiceRefusesAMessageAsAWholeWithAValidAnswer) {
  // Wraps aInner in a root of the given name and version. Without aInner the message is well
  // formed but lacks what its schema requires.
  const auto empty = [](const std::string& aRoot, const std::string& aVersion,
                        const std::string& aInner = "") {
    return "<" + aRoot + " xmlns=\"" + kNs + "\" versao=\"" + aVersion + "\">" + aInner + "</" +
           aRoot + ">";
  };
  // A complete query, so that its row can fail for the environment alone.
  const std::string situation = "<tpAmb>2</tpAmb><xServ>CONSULTAR</xServ><chNFe>" + MakeNote(80).Key + "</chNFe>";
  struct Case {
    std::string Path, Operation, Method, Data, Code, Schema;
  };
  // The last path segment "x" names no service, and the action decides which one answers. Rows
  // expecting 252 send a complete message for tpAmb 2 to the production path; the others send an
  // incomplete one to the right path. An incomplete lot is refused with 225 where the other
  // services give 215.
  const std::vector<Case> cases = {
      {"/SP/x", "NFeStatusServico4", "nfeStatusServicoNF", empty("consStatServ", "4.00"), "215", "retConsStatServ_v4.00.xsd"},
      {"/SP/x", "NFeAutorizacao4", "nfeAutorizacaoLote", empty("enviNFe", "4.00", "<idLote>1</idLote><indSinc>0</indSinc>"), "225", "retEnviNFe_v4.00.xsd"},
      {"/SP/x", "NFeRetAutorizacao4", "nfeRetAutorizacaoLote", empty("consReciNFe", "4.00", "<tpAmb>2</tpAmb><nRec>12</nRec>"), "215", "retConsReciNFe_v4.00.xsd"},
      {"/producao/SP/x", "NFeRetAutorizacao4", "nfeRetAutorizacaoLote", empty("consReciNFe", "4.00", "<tpAmb>2</tpAmb><nRec>351000000000001</nRec>"), "252", "retConsReciNFe_v4.00.xsd"},
      {"/SP/x", "NFeConsultaProtocolo4", "nfeConsultaNF", empty("consSitNFe", "4.00", "<tpAmb>2</tpAmb>"), "215", "retConsSitNFe_v4.00.xsd"},
      {"/producao/SP/x", "NFeConsultaProtocolo4", "nfeConsultaNF", empty("consSitNFe", "4.00", situation), "252", "retConsSitNFe_v4.00.xsd"},
      {"/SP/x", "NFeInutilizacao4", "nfeInutilizacaoNF", empty("inutNFe", "4.00"), "215", "retInutNFe_v4.00.xsd"},
      {"/SP/x", "NFeRecepcaoEvento4", "nfeRecepcaoEvento", empty("envEvento", "1.00", "<idLote>1</idLote>"), "215", "retEnvEvento_v1.00.xsd"},
      {"/AN/x", "NFeRecepcaoEvento4", "nfeRecepcaoEvento", empty("envEvento", "1.00"), "215", "retEnvEvento_v1.00.xsd"},
      {"/SP/x", "CadConsultaCadastro4", "consultaCadastro", empty("ConsCad", "2.00"), "215", "retConsCad_v2.00.xsd"},
      {"/AN/x", "NFeDistribuicaoDFe", "nfeDistDFeInteresse", empty("distDFeInt", "1.01"), "215", "retDistDFeInt_v1.01.xsd"},
      {"/producao/AN/x", "NFeDistribuicaoDFe", "nfeDistDFeInteresse", empty("distDFeInt", "1.01", "<tpAmb>2</tpAmb><CNPJ>" + kIssuer + "</CNPJ><distNSU><ultNSU>000000000000000</ultNSU></distNSU>"), "252", "retDistDFeInt_v1.01.xsd"},
  };
  for (const Case& c : cases) {
    const Answer a = Post(c.Path, c.Operation, c.Method, c.Data);
    EXPECT_EQ(Tag(a.Result, "cStat"), c.Code) << c.Operation << " " << c.Path << "\n" << a.Body;
    EXPECT_EQ(SchemaErrors(a.Result, c.Schema), "") << c.Operation << "\n" << a.Result;
  }
}

// A 4.00 note sent to the services of layout 2.00 is refused there as its schema would.
TEST_F(Authority400Test, TheOlderServicesRefuseANoteOfLayout400) {
  // Layout 2.00 puts the state and the data version in a SOAP header, in the namespace of the
  // service, which Post does not write.
  const auto envelope = [](const std::string& aService, const std::string& aData) {
    const std::string ns = kNs + "/wsdl/" + aService;
    return "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Header>"
           "<nfeCabecMsg xmlns=\"" + ns + "\"><cUF>35</cUF><versaoDados>2.00</versaoDados>"
           "</nfeCabecMsg></soap12:Header><soap12:Body><nfeDadosMsg xmlns=\"" + ns + "\">" + aData +
           "</nfeDadosMsg></soap12:Body></soap12:Envelope>";
  };
  const std::string sent = PostEnvelope(
      "/SP/NfeRecepcao2", kNs + "/wsdl/NfeRecepcao2/nfeRecepcaoLote2",
      envelope("NfeRecepcao2", "<enviNFe xmlns=\"" + kNs + "\" versao=\"2.00\"><idLote>1</idLote>" +
                                   MakeNote(90).Signed + "</enviNFe>"));
  // The lot itself says 2.00 and is received; the refusal of the note inside it appears in the
  // receipt, so this code has to be right before asking.
  ASSERT_EQ(Tag(sent, "cStat"), "103") << sent;
  const std::string receipt = PostEnvelope(
      "/SP/NfeRetRecepcao2", kNs + "/wsdl/NfeRetRecepcao2/nfeRetRecepcao2",
      envelope("NfeRetRecepcao2", "<consReciNFe xmlns=\"" + kNs + "\" versao=\"2.00\"><tpAmb>2"
                                  "</tpAmb><nRec>" + Tag(sent, "nRec") + "</nRec></consReciNFe>"));
  // Read from the protocol on, since the refusal belongs to the invoice and not to the receipt as
  // a whole.
  EXPECT_EQ(Tag(receipt, "cStat", receipt.find("<protNFe")), "225") << receipt;
}

}  // namespace
}  // namespace kel
