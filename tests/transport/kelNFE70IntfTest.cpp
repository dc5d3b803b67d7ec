// The interface of manual 7.0 (layout 4.00): its request templates filled give documents the
// PL_010 schemas accept, each service goes out as a SOAP 1.2 message without header with its
// action in the content type, to the address of the document's model, and its answer is the
// child of nfeResultMsg; the servers files hold the 4.00 addresses of every state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "kelNFELib.hpp"
#include "platform/rtl/Format.h"
#include "platform/rtl/IniFile.h"
#include "platform/xml/XPath.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlSchema.h"
#include "support/RawHttpServer.h"
#include "transport/TransportFixtures.h"
#include "transport/kelNFE70Intf.h"
#include "transport/kelSoapAnswer.h"

namespace kel {
namespace {

using test::TemplateText;
using ::testing::HasSubstr;
using ::testing::Not;

// Ends in a slash because the operation name is appended to form both the message namespace and
// the start of the action.
const std::string kWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/";

// An empty result means the document is valid. The folder is fixed to vm70, so each case gives
// just the schema's file name.
std::vector<std::string> Validate(const std::string& aSchema, const std::string& aXml) {
  return test::SchemaErrors("vm70", aSchema, aXml);
}
using test::Joined;

// The 4.00 fixture note (alphanumeric CNPJ), in its NFe with a signature of the right shape.
std::string Nfe400(const std::string& aModelo = "55") {
  std::string inf =
      test::ResourceText("../tests/support/fixtures/infNFe_4.00_cnpj_alfanumerico.xml");
  while (!inf.empty() && (inf.back() == '\n' || inf.back() == '\r')) inf.pop_back();
  // The searched element is 13 characters long. Only the model element changes; the Id keeps the
  // fixture's value, and the signature below refers to that same Id.
  if (aModelo != "55") inf.replace(inf.find("<mod>55</mod>"), 13, "<mod>" + aModelo + "</mod>");
  // Skips the 4 characters of the attribute's opening and takes 47: the prefix NFe and the 44
  // characters of the key.
  const std::string id = inf.substr(inf.find("Id=\"") + 4, 47);
  return Format(TemplateText("vm70", "assinar_nota.xml"),
                {inf, test::PlaceholderSignature("#" + id)});
}

// The synchronous flag goes in as a whole element rather than a bare value, because the template
// has a slot for the element. That lets a test leave it out by filling the slot with nothing.
std::string Lote(const std::string& aIndSinc, const std::string& aNotas) {
  return Format(TemplateText("vm70", "pedido_enviarnota.xml"),
                {"1", "<indSinc>" + aIndSinc + "</indSinc>", aNotas});
}

std::string Inutilizacao() {
  // The Id repeats the fields below with padding: ID, 35, 26, the 14-character CNPJ, 55, then
  // series 1 as 001 and the numbers 1 and 10 as nine digits each, 43 characters in all. The fields
  // themselves go in unpadded, so changing one means changing it in both places.
  const std::string id = "ID352612ABC34501DE3555001000000001000000010";
  const std::string inf = Format(TemplateText("vm70", "infinut_inutilizarnf.xml"),
                                 {id, "2", "35", "26", "12ABC34501DE35", "55", "1", "1", "10",
                                  "Numeracao pulada por falha no sistema"});
  return Format(TemplateText("vm70", "assinar_inutilizacao.xml"),
                {inf, test::PlaceholderSignature("#" + id)});
}

TEST(Interface70Templates, FilledRequestsAreValidAgainstThePL010Schemas) {
  struct Case {
    const char* Name;
    std::string Xml;
    const char* Schema;
  } cases[] = {
      {"status", Format(TemplateText("vm70", "pedido_status.xml"), {"2", "35"}),
       "consStatServ_v4.00.xsd"},
      {"recibo",
       Format(TemplateText("vm70", "pedido_consultarecibo.xml"), {"2", "351000000000001"}),
       "consReciNFe_v4.00.xsd"},
      {"consulta",
       Format(TemplateText("vm70", "pedido_consultanf.xml"),
              {"2", "35260712ABC34501DE35550010000001231000012341"}),
       "consSitNFe_v4.00.xsd"},
      {"cadastro",
       Format(TemplateText("vm70", "pedido_consultacadastro.xml"),
              {"SP", "<CNPJ>12345678000195</CNPJ>"}),
       "consCad_v2.00.xsd"},
      {"lote assíncrono", Lote("0", Nfe400()), "enviNFe_v4.00.xsd"},
      {"lote síncrono", Lote("1", Nfe400()), "enviNFe_v4.00.xsd"},
      {"inutilização", Inutilizacao(), "inutNFe_v4.00.xsd"},
  };
  // The streamed part is evaluated only when the check fails, so the second validation costs
  // nothing on a pass. The document is cut to 300 characters to keep the report readable.
  for (const Case& c : cases)
    EXPECT_TRUE(Validate(c.Schema, c.Xml).empty())
        << c.Name << ":\n"
        << Joined(Validate(c.Schema, c.Xml)) << c.Xml.substr(0, 300);
  // The 4.00 lot refuses what the 2.00 lot had: no indSinc.
  EXPECT_FALSE(Validate("enviNFe_v4.00.xsd",
                        Format(TemplateText("vm70", "pedido_enviarnota.xml"), {"1", "", Nfe400()}))
                   .empty());
}

// A state's 4.00 templates and a servers file of the raw listener, and the settings record.
class Setup70 {
 public:
  // The server must be listening already, since its port is written into the servers file here.
  // The interface under test is given the address of FData, so this object has to outlive it.
  explicit Setup70(test::RawHttpServer& aServer) : FProgramDir(FDir.Path()) {
    FData.UF = "SP";
    FData.LocalCode = "35";
    FData.AmbienteStr = "2";
    FData.VersaoManual = TVersaoManual::vm70;
    FData.DiretorioTemplates = test::LayOutTemplates(FDir, "vm70", "SP");
    FIni = std::make_unique<rtl::IniFile>(test::WriteServersFile(
        FDir, "SP", "http://127.0.0.1:" + std::to_string(aServer.Port()) + "/ws/"));
    // FData only borrows the pointer; FIni keeps the ownership.
    FData.ServersIni = FIni.get();
  }
  // Returned by reference so that a test can change a setting after the interface was built and
  // see it used by the next call.
  TNFeData& Data() { return FData; }

 private:
  // Declared first because FProgramDir is built from its path. Members are destroyed in reverse
  // order, so the folder outlasts everything that refers to it.
  test::TempDir FDir;
  test::ProgramDirScope FProgramDir;
  TNFeData FData;
  std::unique_ptr<rtl::IniFile> FIni;
};

// One raw HTTP request cut at its first blank line.
struct Wire {
  std::string Head, Body;
};

Wire Split(const std::string& aRequest) {
  const auto at = aRequest.find("\r\n\r\n");
  // The blank line belongs to neither part, so the last header in Head has no line end after it.
  // Without a blank line the whole text becomes Head and Body stays empty.
  return {aRequest.substr(0, at), at == std::string::npos ? "" : aRequest.substr(at + 4)};
}

// An answer of aOperation whose nfeResultMsg holds a message (one without is no answer).
std::string Respondido(const std::string& aOperation) {
  // The namespace of nfeResultMsg carries the operation, so each service needs its own answer.
  const std::string body =
      "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body>"
      "<nfeResultMsg xmlns=\"" +
      kWsdl + aOperation +
      "\"><ret/></nfeResultMsg></env:Body>"
      "</env:Envelope>";
  // The length is taken from the finished body, so the two cannot disagree when the body is
  // edited.
  return "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

TEST(Interface70Request, EachServiceIsASoap12MessageWithoutHeaderAndTheActionInTheContentType) {
  // The two keys differ only in characters 21 and 22, the model, which come after state (2), year
  // and month (4) and CNPJ (14). A query has no document to read, so the model can only come from
  // there.
  const std::string chave55 = "35260712ABC34501DE35550010000001231000012341";
  const std::string chave65 = "35260712ABC34501DE35650010000001231000012341";
  // Operation and Path are separate because the model changes the address alone: a model 65 lot is
  // posted to NFeAutorizacao4_65, while its namespace and action still say NFeAutorizacao4.
  struct Case {
    const char* Operation;
    const char* Method;
    const char* Path;  // the servers-file key the post reached
    const char* Root;  // the data message in nfeDadosMsg
    std::function<void(TkelNFE70Intf&)> Call;
  };
  // Built once outside the table; the lambdas hold them by reference, which works because they
  // live until the test ends.
  const std::string lote55 = Lote("0", Nfe400()), lote65 = Lote("1", Nfe400("65"));
  const Case cases[] = {
      {"NFeStatusServico4", "nfeStatusServicoNF", "NFeStatusServico4", "consStatServ",
       [](TkelNFE70Intf& i) { i.StatusDoServico(); }},
      {"NFeAutorizacao4", "nfeAutorizacaoLote", "NFeAutorizacao4", "enviNFe",
       [&](TkelNFE70Intf& i) { i.EnviarNF("1", lote55); }},
      {"NFeAutorizacao4", "nfeAutorizacaoLote", "NFeAutorizacao4_65", "enviNFe",
       [&](TkelNFE70Intf& i) { i.EnviarNF("1", lote65); }},
      {"NFeRetAutorizacao4", "nfeRetAutorizacaoLote", "NFeRetAutorizacao4", "consReciNFe",
       [](TkelNFE70Intf& i) { i.ConsultarRecibo("351000000000001"); }},
      {"NFeConsultaProtocolo4", "nfeConsultaNF", "NFeConsultaProtocolo4", "consSitNFe",
       [&](TkelNFE70Intf& i) { i.ConsultarNF(chave55); }},
      {"NFeConsultaProtocolo4", "nfeConsultaNF", "NFeConsultaProtocolo4_65", "consSitNFe",
       [&](TkelNFE70Intf& i) { i.ConsultarNF(chave65); }},
      {"NFeInutilizacao4", "nfeInutilizacaoNF", "NFeInutilizacao4", "inutNFe",
       [](TkelNFE70Intf& i) { i.InutilizarNF(Inutilizacao()); }},
      {"CadConsultaCadastro4", "consultaCadastro", "CadConsultaCadastro4", "ConsCad",
       [](TkelNFE70Intf& i) { i.ConsultarCadastro("SP", "<CNPJ>12345678000195</CNPJ>"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    // A new server for each case means that its request list holds this call's posts and nothing
    // else. Server, settings and interface are created in this order because each one needs the
    // one before.
    test::RawHttpServer server(Respondido(c.Operation));
    Setup70 setup(server);
    TkelNFE70Intf intf(&setup.Data());
    c.Call(intf);
    const auto got = server.Requests();
    // An assertion rather than an expectation, since got[0] is read next and must exist.
    ASSERT_EQ(got.size(), 1u);
    const Wire wire = Split(got[0]);
    EXPECT_THAT(wire.Head, HasSubstr(std::string("POST /ws/") + c.Path + ".asmx HTTP/1.1\r\n"));
    // The leading line break ties the match to the start of a header, and the closing quote after
    // the method rejects an action with anything appended.
    EXPECT_THAT(wire.Head, HasSubstr("\r\nContent-Type: application/soap+xml; charset=utf-8; "
                                     "action=\"" +
                                     kWsdl + c.Operation + "/" + c.Method + "\""));
    // SOAPAction is the header of SOAP 1.1; version 1.2 moves the action into the content type
    // checked above.
    EXPECT_THAT(wire.Head, Not(HasSubstr("SOAPAction")));
    xml::XmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(wire.Body)) << doc.Error();
    // The prefixes belong to these queries alone. Matching goes by namespace, so the message may
    // use other prefixes or a default namespace.
    const std::string ns = "xmlns:s='http://www.w3.org/2003/05/soap-envelope' xmlns:w='" + kWsdl +
                           c.Operation + "' xmlns:n='http://www.portalfiscal.inf.br/nfe'";
    EXPECT_TRUE(xml::SelectSingleNode(doc, "/s:Envelope/s:Header", ns).IsNull());
    // Exactly one child, so a second element beside nfeDadosMsg would fail even though the next
    // check finds its target.
    EXPECT_EQ(xml::SelectNodes(doc, "/s:Envelope/s:Body/*", ns).size(), 1u);
    EXPECT_FALSE(
        xml::SelectSingleNode(doc, std::string("/s:Envelope/s:Body/w:nfeDadosMsg/n:") + c.Root, ns)
            .IsNull())
        << wire.Body.substr(0, 400);
  }
}

TEST(Interface70Request, TheConfiguredModelPicksTheStatusAddressAndAMissingOneIsNamed) {
  test::RawHttpServer server(Respondido("NFeStatusServico4"));
  Setup70 setup(server);
  TkelNFE70Intf intf(&setup.Data());
  // A status request concerns no document, so the model has to come from the settings. It is set
  // after the interface was built, which shows that it is read at the time of the call.
  setup.Data().Modelo = "65";
  intf.StatusDoServico();
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_THAT(server.Requests()[0], HasSubstr("POST /ws/NFeStatusServico4_65.asmx "));

  setup.Data().ServersIni = nullptr;  // no servers file could be read
  setup.Data().ArquivoServidores = "servidores.ini";
  // The message names the key with its model suffix, so the user can see which line the file
  // lacks.
  EXPECT_EQ(test::FailureOf([&] { intf.StatusDoServico(); }),
            "Servidor para NFeStatusServico4_65 não definido no arquivo: servidores.ini");
  // Still the one request from before: the missing address is detected before anything is sent.
  EXPECT_EQ(server.Requests().size(), 1u);
}

// Wraps any body in the same 200 response head that Respondido uses, for answers whose content
// matters to the test.
std::string Http(const std::string& aBody) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; "
         "charset=utf-8\r\nContent-Length: " +
         std::to_string(aBody.size()) + "\r\nConnection: close\r\n\r\n" + aBody;
}

TEST(Interface70Answer, TheAnswerIsTheChildOfNfeResultMsgAndAFaultRaises) {
  const std::string ret =
      "<retConsStatServ versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><tpAmb>2"
      "</tpAmb><cStat>107</cStat></retConsStatServ>";
  {
    test::RawHttpServer server(
        Http("<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
             "<nfeResultMsg xmlns=\"" +
             kWsdl + "NFeStatusServico4\">" + ret + "</nfeResultMsg></soap:Body></soap:Envelope>"));
    Setup70 setup(server);
    TkelNFE70Intf intf(&setup.Data());
    const std::string answer = intf.StatusDoServico();
    // Checking the start and the end together shows that the envelope and nfeResultMsg are
    // stripped while the inner element is kept whole.
    EXPECT_THAT(answer, ::testing::StartsWith("<retConsStatServ "));
    EXPECT_THAT(answer, HasSubstr("<cStat>107</cStat></retConsStatServ>"));
  }
  {
    test::RawHttpServer server(Http(
        "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body><env:Fault>"
        "<env:Code><env:Value>env:Receiver</env:Value></env:Code><env:Reason><env:Text "
        "xml:lang=\"pt\">Servico indisponivel</env:Text></env:Reason></env:Fault></env:Body>"
        "</env:Envelope>"));
    Setup70 setup(server);
    TkelNFE70Intf intf(&setup.Data());
    // The fault arrives with status 200, so it has to be recognised from the body. Its code and
    // its reason text both reach the message.
    EXPECT_EQ(test::FailureOf([&] { intf.StatusDoServico(); }),
              "Falha SOAP (env:Receiver): Servico indisponivel");
  }
}

// A lot whose connection closes after the request left is not sent again: its answer may be
// lost with the lot received.
TEST(Interface70Answer, ALotIsPostedOnceAndAQueryTwice) {
  test::RawHttpServer server("");
  Setup70 setup(server);
  TkelNFE70Intf intf(&setup.Data());
  // The specific type matters here: it tells the caller that the outcome is unknown, which differs
  // from a lot that was never sent.
  EXPECT_THROW(intf.EnviarNF("1", Lote("0", Nfe400())), EAnswerLost);
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_ANY_THROW(intf.StatusDoServico());
  // One post from the lot plus two from the status query. Repeating a query changes nothing at the
  // authority, so it may be tried again where a lot may not.
  EXPECT_EQ(server.Requests().size(), 3u);
}

TEST(ServersFiles400, EveryStateHasTheServicesOfBothModelsAndTheNationalAndContingencySections) {
  // 27 entries: the 26 states and the Federal District.
  const char* states[] = {"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO",
                          "MA", "MG", "MS", "MT", "PA", "PB", "PE", "PI", "PR",
                          "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"};
  const char* services[] = {"NFeStatusServico4",     "NFeAutorizacao4",  "NFeRetAutorizacao4",
                            "NFeConsultaProtocolo4", "NFeInutilizacao4", "NFeRecepcaoEvento4"};
  auto https = [](const std::string& aUrl) { return aUrl.rfind("https://", 0) == 0; };
  const std::string dir = std::string(KELNFE_SOURCE_DIR) + "/resources/";
  for (const std::string env : {"Hom", "Prod"}) {
    SCOPED_TRACE(env);
    const rtl::IniFile ini(dir + "nfeServidores" + env + ".ini");
    for (const char* uf : states) {
      for (const char* service : services) {
        EXPECT_TRUE(https(ini.ReadString(uf, service))) << uf << " " << service;
        // Model 65 has its own key for each service, so a state with only the plain key fails
        // here.
        EXPECT_TRUE(https(ini.ReadString(uf, std::string(service) + "_65")))
            << uf << " " << service;
      }
      // The taxpayer register exists where its authority offers one: not in AM nor at SVAN (MA).
      const bool cadastro = std::string(uf) != "AM" && std::string(uf) != "MA";
      // Comparing for equality checks both directions: a missing address fails where a register
      // exists, and so does an address listed for AM or MA.
      EXPECT_EQ(https(ini.ReadString(uf, "CadConsultaCadastro4")), cadastro) << uf;
    }
    // Section AN belongs to no state and is therefore outside the loop above.
    EXPECT_TRUE(https(ini.ReadString("AN", "NFeRecepcaoEvento4")));
    EXPECT_TRUE(https(ini.ReadString("AN", "NFeDistribuicaoDFe")));
    // Each state's authority of model 55 and of model 65 are those of the table.
    EXPECT_THAT(ini.ReadString("MA", "NFeAutorizacao4"), HasSubstr("sefazvirtual"));
    // MA and BA are sampled because their two models go to different hosts; a file that repeated
    // the model 55 address under the _65 key would pass the prefix checks but fail here.
    EXPECT_THAT(ini.ReadString("MA", "NFeAutorizacao4_65"), HasSubstr("nfce"));
    EXPECT_THAT(ini.ReadString("BA", "NFeAutorizacao4"), HasSubstr(".ba.gov.br"));
    EXPECT_THAT(ini.ReadString("BA", "NFeAutorizacao4_65"), HasSubstr("svrs"));

    // Contingency takes two lookups: section SVC maps a state to a section name, and that section
    // holds the addresses. For SP the first gives SVC-AN, whose NFeAutorizacao4 is then the
    // address.
    const rtl::IniFile scan(dir + "nfeServidores" + env + "SCAN.ini");
    for (const char* svc : {"SVC-AN", "SVC-RS"})
      for (const char* service : services)
        EXPECT_TRUE(https(scan.ReadString(svc, service))) << svc << " " << service;
    for (const char* uf : states) {
      const std::string svc = scan.ReadString("SVC", uf);
      // The value must be one of the two sections checked above, otherwise the second lookup would
      // find no addresses.
      EXPECT_TRUE(svc == "SVC-AN" || svc == "SVC-RS") << uf << ": " << svc;
    }
    // One known state for each authority, since the loop would also accept a table that sent every
    // state to the same one.
    EXPECT_EQ(scan.ReadString("SVC", "SP"), "SVC-AN");
    EXPECT_EQ(scan.ReadString("SVC", "PR"), "SVC-RS");
  }
}

}  // namespace
}  // namespace kel
