// The prior-declaration contingency component: the declaration of a lot field by field, signed,
// sent and queried at the test authority over mutual TLS with its logs; its checks, section,
// folders and endpoints; schema validation before sending; and its DANFEs through the
// recording driver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "component/ComponentHome.h"
#include "component/DriverCalls.h"
#include "component/OperationsFixture.h"
#include "component/OperationsNotes.h"
#include "component/kelNFeDPEC.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "platform/rtl/IniFile.h"
#include "support/MessageOf.h"

namespace kel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kNFeNs = "http://www.portalfiscal.inf.br/nfe";

void Trocar(std::string& aTexto, const std::string& aDe, const std::string& aPara,
            std::size_t aDesde = 0) {
  const std::size_t at = aTexto.find(aDe, aDesde);
  ASSERT_NE(at, std::string::npos) << aDe;
  aTexto.replace(at, aDe.size(), aPara);
}

// The fixture invoice under number aNumero, with the fields the declaration takes made its
// own: the issuer's IE (the first IE), the buyer's CNPJ and state (not the issuer's), the
// totals (the item's vICMS comes first and stays 12.00).
std::string Nota(int aNumero) {
  std::string inf = OperationsInfNFe(aNumero);
  const std::string n = std::to_string(aNumero);
  Trocar(inf, "<IE>123456789012</IE>", "<IE>11111111111" + n + "</IE>");
  Trocar(inf, "<CNPJ>11222333000181</CNPJ>", "<CNPJ>1122233300010" + n + "</CNPJ>");
  Trocar(inf, "<UF>RJ</UF>", std::string("<UF>") + (aNumero == 2 ? "MG" : "BA") + "</UF>");
  Trocar(inf, "<vICMS>12.00</vICMS>", "<vICMS>2" + n + ".34</vICMS>", inf.find("<total>"));
  Trocar(inf, "<vST>0.00</vST>", "<vST>" + n + ".50</vST>");
  Trocar(inf, "<vNF>100.00</vNF>", "<vNF>" + n + "00.00</vNF>");
  return "<NFe xmlns=\"" + kNFeNs + "\">" + inf + "</NFe>";
}

std::string Lote(const std::vector<std::string>& aNotas) {
  std::string lote = "<enviNFe versao=\"2.00\" xmlns=\"" + kNFeNs + "\"><idLote>1</idLote>";
  for (const auto& n : aNotas) lote += n;
  return lote + "</enviNFe>";
}

std::string LoteDeTres() { return Lote({Nota(1), Nota(2), Nota(3)}); }

class Dpec : public OperationsTest {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    FRoot.Write("prog/nfeServidoresHom.ini", ServersFile("SP") + Nacional());
  }
  // The national section with the two DPEC endpoints, each serving its own service (under
  // aBase: "/producao/..." is a production endpoint of the test authority).
  std::string Nacional(const std::string& aBase = "/ws/") const {
    return "[AN]\r\nNfeRecepcao=" + FAuthority->Url(aBase + "SCERecepcaoRFB.asmx") +
           "\r\nNfeConsulta=" + FAuthority->Url(aBase + "SCEConsultaRFB.asmx") + "\r\n";
  }
  // The fixture's configuration in the section DPEC, without schema validation unless asked.
  // Every log written is recorded as "ID-KIND" (or "KIND") in the order written, with its file.
  void LoadDpec(TkelNFeDPEC& aNfe, std::map<std::string, std::string> aKeys = {}) {
    aKeys.emplace("ValidarEsquema", "0");
    Load(aNfe, aKeys, "DPEC");
    aNfe.SetOnLog([this](const std::string& aNome, const std::string& aID, const std::string& aFile) {
      Escritos.push_back(aID.empty() ? aNome : aID + "-" + aNome);
      Arquivos.push_back(aFile);
    });
  }
  std::string Assinado(TkelNFeDPEC& aNfe) { return aNfe.AssinarDPEC(aNfe.MontarDPEC(LoteDeTres())); }
  // The text of the i-th log written.
  std::string Texto(std::size_t i) const {
    std::ostringstream s;
    s << std::ifstream(Arquivos.at(i), std::ios::binary).rdbuf();
    return s.str();
  }

  std::vector<std::string> Escritos, Arquivos;
};

TEST_F(Dpec, TheDeclarationOfALotTakesEachInvoiceInOrderAndTheLastInvoicesIE) {
  TkelNFeDPEC nfe;
  // The issuer, state and environment are the component's, not the invoices'.
  LoadDpec(nfe, {{"CNPJ", "98765432000198"}, {"UF", "PR"}, {"Ambiente", "1"}});
  const std::string expected =
      "<infDPEC Id=\"DPEC98765432000198\"><ideDec><cUF>41</cUF><tpAmb>1</tpAmb>"
      "<verProc>1.0</verProc><CNPJ>98765432000198</CNPJ><IE>111111111113</IE></ideDec>"
      "<resNFe><chNFe>" + Key(1) + "</chNFe><CNPJ>11222333000101</CNPJ><UF>BA</UF>"
      "<vNF>100.00</vNF><vICMS>21.34</vICMS><vST>1.50</vST></resNFe>"
      "<resNFe><chNFe>" + Key(2) + "</chNFe><CNPJ>11222333000102</CNPJ><UF>MG</UF>"
      "<vNF>200.00</vNF><vICMS>22.34</vICMS><vST>2.50</vST></resNFe>"
      "<resNFe><chNFe>" + Key(3) + "</chNFe><CNPJ>11222333000103</CNPJ><UF>BA</UF>"
      "<vNF>300.00</vNF><vICMS>23.34</vICMS><vST>3.50</vST></resNFe></infDPEC>";
  EXPECT_EQ(nfe.MontarDPEC(LoteDeTres()), expected);

  // An Id without the "NFe" prefix declares no key; a short one stops at its quote.
  std::string semPrefixo = Nota(1), curta = Nota(2);
  Trocar(semPrefixo, "Id=\"NFe", "Id=\"");
  Trocar(curta, "Id=\"NFe" + Key(2), "Id=\"NFe123");
  const std::string dpec = nfe.MontarDPEC(Lote({semPrefixo, curta}));
  EXPECT_THAT(dpec, HasSubstr("<resNFe><chNFe></chNFe><CNPJ>11222333000101</CNPJ>"));
  EXPECT_THAT(dpec, HasSubstr("<resNFe><chNFe>123</chNFe><CNPJ>11222333000102</CNPJ>"));

  for (const std::string& vazio : {std::string(), Lote({}), std::string("<NFe><infNFe/></NFe>")})
    EXPECT_EQ(MessageOf<EkelNFeException>([&] { nfe.MontarDPEC(vazio); }),
              "Não foi possível encontrar notas fiscais no arquivo")
        << vazio;
}

TEST_F(Dpec, ADeclarationIsSignedSentAndFoundByKeyAndByRegistration) {
  TkelNFeDPEC nfe;
  LoadDpec(nfe);
  const std::string dpec = nfe.MontarDPEC(LoteDeTres());
  const std::string assinado = nfe.AssinarDPEC(dpec);
  EXPECT_THAT(assinado, StartsWith("<envDPEC "));
  EXPECT_THAT(assinado, HasSubstr(" versao=\"1.01\""));
  EXPECT_THAT(assinado, HasSubstr("\">" + dpec + "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"));
  EXPECT_THAT(assinado, HasSubstr("<Reference URI=\"#DPEC12345678000195\">"));
  EXPECT_NO_THROW(VerificarAssinaturaXml(assinado, kDsigNs)) << assinado;

  // As the exports do, each operation on a freshly loaded component; the send verifies no
  // certificate itself, the request callback attaches the configured one. The export sends
  // with an empty lot number: the logs carry no identifier.
  TkelNFeDPEC envio, consultas;
  LoadDpec(envio);
  LoadDpec(consultas);
  const std::string retorno = envio.EnviarDPEC(assinado, "");
  EXPECT_THAT(retorno, StartsWith("<retDPEC ")) << retorno;
  EXPECT_EQ(TagValue("cStat", retorno), "124") << retorno;
  const std::string registro = TagValue("nRegDPEC", retorno);
  ASSERT_EQ(registro.size(), 15u) << retorno;
  ASSERT_THAT(Escritos, ElementsAre("envdpec", "retdpec"));
  EXPECT_EQ(Texto(0), assinado + "\r\n");
  EXPECT_EQ(Texto(1), retorno + "\r\n");

  const std::string porChave = consultas.ConsultarDPEC(TParamConsDPEC::pcChaveNFe, Key(2));
  EXPECT_EQ(TagValue("cStat", porChave), "125") << porChave;
  EXPECT_EQ(TagValue("nRegDPEC", porChave), registro);
  const std::string porRegistro = consultas.ConsultarDPEC(TParamConsDPEC::pcRegDpec, registro);
  EXPECT_THAT(porRegistro, StartsWith("<retConsDPEC "));
  EXPECT_EQ(TagValue("cStat", porRegistro), "125") << porRegistro;
  EXPECT_EQ(TagValue("chNFe", porRegistro), Key(1));
  const std::string ausente = consultas.ConsultarDPEC(TParamConsDPEC::pcChaveNFe, Key(98));
  EXPECT_EQ(TagValue("cStat", ausente), "126") << ausente;

  ASSERT_THAT(Escritos, ElementsAre("envdpec", "retdpec", "ped-sit-dpec", "sit-dpec", "ped-sit-dpec",
                                     "sit-dpec", "ped-sit-dpec", "sit-dpec"));
  EXPECT_EQ(Logs().size(), Escritos.size());
  const std::string consulta = "<consDPEC versao=\"1.01\" xmlns=\"" + kNFeNs +
                               "\"><tpAmb>2</tpAmb><verAplic>kelNFeLib</verAplic>";
  EXPECT_EQ(Texto(2), consulta + "<chNFe>" + Key(2) + "</chNFe></consDPEC>\r\n");
  EXPECT_EQ(Texto(3), porChave + "\r\n");
  EXPECT_EQ(Texto(4), consulta + "<nRegDPEC>" + registro + "</nRegDPEC></consDPEC>\r\n");
  EXPECT_EQ(Texto(5), porRegistro + "\r\n");
}

// The authority checks the signature: a declaration altered after signing is refused, and the
// refusal is the operation's answer, logged like any other; nothing was registered.
TEST_F(Dpec, ADeclarationAlteredAfterSigningGetsTheAuthoritysRefusal) {
  TkelNFeDPEC nfe;
  LoadDpec(nfe);
  std::string alterado = Assinado(nfe);
  Trocar(alterado, "<vNF>100.00</vNF>", "<vNF>1.00</vNF>");
  const std::string retorno = nfe.EnviarDPEC(alterado, "5");
  EXPECT_EQ(TagValue("cStat", retorno), "297") << retorno;
  EXPECT_EQ(TagValue("nRegDPEC", retorno), "");
  EXPECT_THAT(Escritos, ElementsAre("5-envdpec", "5-retdpec"));
  EXPECT_EQ(TagValue("cStat", nfe.ConsultarDPEC(TParamConsDPEC::pcChaveNFe, Key(1))), "126");
}

// One attempt, no retry: an endpoint whose first answer breaks fails the call, which leaves
// the request's log under the lot number and no answer log; the next call is answered.
TEST_F(Dpec, AFailedPostLeavesTheRequestLogAndNoAnswer) {
  const std::string caminho = "/_flaky/" + fs::path(Root()).parent_path().filename().string();
  FRoot.Write("prog/nfeServidoresHom.ini", "[AN]\r\nNfeRecepcao=" + FAuthority->Url(caminho + "/rec") +
                                               "\r\nNfeConsulta=" + FAuthority->Url(caminho + "/cons") +
                                               "\r\n");
  TkelNFeDPEC nfe;
  LoadDpec(nfe);
  const std::string assinado = Assinado(nfe);
  EXPECT_THROW(nfe.EnviarDPEC(assinado, "7"), Exception);
  EXPECT_THAT(Escritos, ElementsAre("7-envdpec"));
  EXPECT_THROW(nfe.ConsultarDPEC(TParamConsDPEC::pcChaveNFe, Key(1)), Exception);
  EXPECT_THAT(Escritos, ElementsAre("7-envdpec", "ped-sit-dpec"));

  EXPECT_EQ(TagValue("cStat", nfe.EnviarDPEC(assinado, "7")), "124");
  EXPECT_EQ(TagValue("cStat", nfe.ConsultarDPEC(TParamConsDPEC::pcChaveNFe, Key(1))), "125");
  EXPECT_THAT(Escritos, ElementsAre("7-envdpec", "ped-sit-dpec", "7-envdpec", "7-retdpec",
                                      "ped-sit-dpec", "sit-dpec"));
}

// The authority registers the declaration and drops the connection before answering: the
// host is told it may have been received and which log holds it (the declaration goes with
// the one-post rule of the SOAP client),
// and the query by key finds it registered.
TEST_F(Dpec, ADeclarationWhoseAnswerIsLostNamesItsLogAndIsFoundRegistered) {
  FRoot.Write("prog/nfeServidoresHom.ini", "[AN]\r\nNfeRecepcao=" + FAuthority->Url("/_drop/dpec/rec") +
                                               "\r\nNfeConsulta=" + FAuthority->Url("/ws/dpec/cons") +
                                               "\r\n");
  TkelNFeDPEC nfe;
  LoadDpec(nfe);
  const std::string message =
      MessageOf<EkelSoapException>([&] { nfe.EnviarDPEC(Assinado(nfe), "9"); });
  EXPECT_THAT(message, HasSubstr("A resposta da SEFAZ se perdeu depois do envio do pedido (log "));
  EXPECT_THAT(message, HasSubstr("-9-envdpec.xml): ela pode tê-lo recebido."));
  EXPECT_THAT(Escritos, ElementsAre("9-envdpec"));
  EXPECT_EQ(TagValue("cStat", nfe.ConsultarDPEC(TParamConsDPEC::pcChaveNFe, Key(1))), "125");
}

// Server certificate errors are not ignored on DPEC connections: a trust store without the
// test root refuses the authority; a program using the class itself may choose otherwise.
TEST_F(Dpec, AServerTheTrustStoreDoesNotKnowIsRefused) {
  TkelNFeDPEC nfe;
  LoadDpec(nfe);
  FRoot.Write("outra-raiz.pem", Pki().Issuer.CertPem);
  ::setenv("SSL_CERT_FILE", (Root() + "outra-raiz.pem").c_str(), 1);
  EXPECT_THROW(nfe.ConsultarDPEC(TParamConsDPEC::pcChaveNFe, Key(1)), Exception);
  EXPECT_THAT(Escritos, ElementsAre("ped-sit-dpec"));
  nfe.SetIgnoreInvalidCertificates(true);
  EXPECT_EQ(TagValue("cStat", nfe.ConsultarDPEC(TParamConsDPEC::pcChaveNFe, Key(1))), "126");
  ::setenv("SSL_CERT_FILE", Pki().Root.CertFile.c_str(), 1);
}

TEST_F(Dpec, QueryArgumentsAreCheckedBeforeAnythingIsLogged) {
  const std::string chave = Key(1);
  struct Caso {
    TParamConsDPEC Tipo;
    std::string Param, Mensagem;
  } const casos[] = {
      {TParamConsDPEC::pcChaveNFe, chave.substr(0, 43), "A Chave da Nota deve possuir 44 dígitos."},
      {TParamConsDPEC::pcChaveNFe, chave + "0", "A Chave da Nota deve possuir 44 dígitos."},
      {TParamConsDPEC::pcRegDpec, "91100000000001", "O Registro de DPEC deve possuir 15 dígitos."},
      {TParamConsDPEC::pcRegDpec, "", "O Registro de DPEC deve possuir 15 dígitos."},
      // Characters, not bytes, are counted: the accented letter is one of the fifteen.
      {TParamConsDPEC::pcRegDpec, "91100000000001á",
       "O Parâmetro não pode conter acentos: 91100000000001á"},
      {TParamConsDPEC::pcChaveNFe, chave.substr(0, 43) + "é",
       "O Parâmetro não pode conter acentos: " + chave.substr(0, 43) + "é"},
      {static_cast<TParamConsDPEC>(2), chave, "Tipo de consulta do DPEC inválido."},
  };
  TkelNFeDPEC nfe;
  LoadDpec(nfe);
  for (const Caso& c : casos)
    EXPECT_EQ(MessageOf<EkelNFeCheckParams>([&] { nfe.ConsultarDPEC(c.Tipo, c.Param); }), c.Mensagem)
        << c.Param;
  EXPECT_TRUE(Logs().empty());
}

TEST_F(Dpec, ADeclarationWithoutItsIdIsNotSigned) {
  TkelNFeDPEC nfe;
  LoadDpec(nfe);
  for (const std::string& dpec : {std::string("<infDPEC><ideDec/></infDPEC>"),
                                  std::string("<infDPEC versao='1.01'><ideDec Id='DPEC1'/></infDPEC>"),
                                  std::string()})
    EXPECT_EQ(MessageOf<EkelNFeDPecException>([&] { nfe.AssinarDPEC(dpec); }),
              "Campo Id não encontrado para o DPEC")
        << dpec;
  // An Id in single quotes, after another attribute, is the declaration's Id all the same.
  EXPECT_THAT(nfe.AssinarDPEC("<infDPEC versao='1.01' Id='DPEC12345678000195'><ideDec/></infDPEC>"),
              HasSubstr("<Reference URI=\"#DPEC12345678000195\">"));
  // Accented letters are replaced before signing, so the signature covers what is sent.
  std::string dpec = nfe.MontarDPEC(LoteDeTres());
  Trocar(dpec, "<IE>111111111113</IE>", "<IE>ÍSENTÂ</IE>");
  const std::string assinado = nfe.AssinarDPEC(dpec);
  EXPECT_THAT(assinado, HasSubstr("<IE>ISENTA</IE>"));
  EXPECT_NO_THROW(VerificarAssinaturaXml(assinado, kDsigNs));
}

TEST_F(Dpec, AServersFileWithoutTheNationalEndpointsNamesTheMissingOne) {
  FRoot.Write("prog/nfeServidoresHom.ini", ServersFile("SP") + "[AN]\r\nNfeConsulta=\r\n");
  TkelNFeDPEC nfe;
  LoadDpec(nfe);
  const std::string assinado = Assinado(nfe);
  const std::string arquivo = nfe.GetArquivoServidoresHom();
  EXPECT_EQ(MessageOf<EkelNFeAddressException>([&] { nfe.EnviarDPEC(assinado, "1"); }),
            "Servidor para NfeRecepcao não definido no arquivo: " + arquivo);
  EXPECT_EQ(MessageOf<EkelNFeAddressException>(
                [&] { nfe.ConsultarDPEC(TParamConsDPEC::pcChaveNFe, Key(1)); }),
            "Servidor para NfeConsulta não definido no arquivo: " + arquivo);
  EXPECT_TRUE(Logs().empty()) << "nothing is logged as sent that was not sent";

  // In production the production file's national section is the one read.
  FRoot.Write("prog/nfeServidoresProd.ini", Nacional("/producao/ws/"));
  TkelNFeDPEC producao;
  LoadDpec(producao, {{"Ambiente", "1"}});
  const std::string retorno = producao.ConsultarDPEC(TParamConsDPEC::pcChaveNFe, Key(1));
  EXPECT_EQ(TagValue("cStat", retorno), "126") << retorno;
  EXPECT_EQ(TagValue("tpAmb", retorno), "1");
}

TEST_F(Dpec, TheConfigurationLivesInTheDpecSectionAndTheDpecFolders) {
  TkelNFeDPEC novo;
  EXPECT_EQ(novo.GetDanfeSettings().QtdeCopias, 2);
  EXPECT_FALSE(novo.GetIgnoreInvalidCertificates());

  // A CNPJ only in the NFE section is not the contingency component's; the DANFE section
  // without QtdeCopias gives one copy and keeps the DPEC phrase.
  const std::string inst = Installation();
  FRoot.Write("prog/nfeConfig.ini", "[NFE]\r\nCNPJ=11111111000191\r\n[DPEC]\r\nUF=SP\r\n"
                                    "DiretorioTemplates=" + inst + "Templates/vm30/DPEC/\r\n"
                                    "DiretorioEsquemas=" + inst + "Esquemas/\r\n"
                                    "[DANFE]\r\nLineDelimiter=;\r\n");
  TkelNFeDPEC nfe;
  nfe.LoadConfig(Root() + "prog/nfeConfig.ini");
  EXPECT_EQ(nfe.GetCNPJ(), "");
  EXPECT_EQ(nfe.GetSectionINI(), "DPEC");
  EXPECT_EQ(nfe.GetDanfeSettings().QtdeCopias, 1);
  EXPECT_EQ(nfe.GetDanfeSettings().FraseContingencia,
            "DANFE impresso em contingência - DPEC regularmente recebida pela Receita Federal do Brasil");
  EXPECT_FALSE(nfe.GetIgnoreInvalidCertificates());
  EXPECT_FALSE(nfe.HasNFeInterface());
  EXPECT_EQ(nfe.GetDiretorioTemplates(), inst + "Templates/vm40/DPEC/");
  EXPECT_EQ(nfe.GetDiretorioEsquemas(), inst + "Esquemas/vm40/DPEC/");
  nfe.SetVersaoManual(TVersaoManual::vm30);
  EXPECT_EQ(nfe.GetDiretorioTemplates(), inst + "Templates/vm30/DPEC/");
  nfe.SetVersaoManual(TVersaoManual::vm40);
  // Templates come straight from the DPEC folder, the signature template too.
  EXPECT_THAT(nfe.LoadTemplate("assinar_dpec.xml"), StartsWith("<envDPEC "));
  EXPECT_THAT(nfe.LoadSignatureTemplate(), StartsWith("<Signature "));
  EXPECT_THAT(MessageOf<EkelTemplateNotFoundException>([&] { nfe.LoadTemplate("pedido_status.xml"); }),
              HasSubstr(inst + "Templates/vm40/DPEC/pedido_status.xml"));

  // Saved back into the same section, the DANFE keys in theirs.
  nfe.SetCNPJ("98765432000198");
  nfe.SaveConfig(Root() + "prog/salvo.ini");
  rtl::IniFile salvo(Root() + "prog/salvo.ini");
  EXPECT_EQ(salvo.ReadString("DPEC", "CNPJ", ""), "98765432000198");
  EXPECT_EQ(salvo.ReadString("DANFE", "QtdeCopias", ""), "1");
  EXPECT_FALSE(salvo.SectionExists("NFE"));
}

// A small schema of our own for the declaration: the shipped folder has only Mapping.txt.
constexpr const char* kEsquemaDPEC = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns="http://www.portalfiscal.inf.br/nfe"
  targetNamespace="http://www.portalfiscal.inf.br/nfe" elementFormDefault="qualified">
  <xs:simpleType name="Amb"><xs:restriction base="xs:string"><xs:enumeration value="1"/><xs:enumeration value="2"/></xs:restriction></xs:simpleType>
  <xs:element name="envDPEC"><xs:complexType><xs:sequence>
    <xs:element name="infDPEC"><xs:complexType><xs:sequence>
      <xs:element name="ideDec"><xs:complexType><xs:sequence>
        <xs:element name="cUF" type="xs:string"/><xs:element name="tpAmb" type="Amb"/>
        <xs:element name="verProc" type="xs:string"/><xs:element name="CNPJ" type="xs:string"/>
        <xs:element name="IE" type="xs:string"/>
      </xs:sequence></xs:complexType></xs:element>
      <xs:element name="resNFe" maxOccurs="50"><xs:complexType><xs:sequence>
        <xs:element name="chNFe" type="xs:string"/><xs:element name="CNPJ" type="xs:string"/>
        <xs:element name="UF" type="xs:string"/><xs:element name="vNF" type="xs:string"/>
        <xs:element name="vICMS" type="xs:string"/><xs:element name="vST" type="xs:string"/>
      </xs:sequence></xs:complexType></xs:element>
    </xs:sequence><xs:attribute name="Id" type="xs:ID" use="required"/></xs:complexType></xs:element>
    <xs:any namespace="http://www.w3.org/2000/09/xmldsig#" processContents="skip"/>
  </xs:sequence><xs:attribute name="versao" type="xs:string" use="required"/></xs:complexType></xs:element>
</xs:schema>
)";

TEST_F(Dpec, WithValidationOnTheDeclarationMeetsTheDpecSchemaBeforeItIsLogged) {
  const std::string pasta = Root() + "esquemas/";
  fs::create_directories(pasta + "vm40/DPEC");
  fs::copy_file(Installation() + "Esquemas/vm40/DPEC/Mapping.txt", pasta + "vm40/DPEC/Mapping.txt");
  FRoot.Write("esquemas/vm40/DPEC/envDPEC_v1.01.xsd", kEsquemaDPEC);
  TkelNFeDPEC nfe;
  LoadDpec(nfe, {{"ValidarEsquema", "1"}, {"DiretorioEsquemas", pasta}});
  const std::string assinado = Assinado(nfe);

  std::string invalido = assinado;
  Trocar(invalido, "<tpAmb>2</tpAmb>", "<tpAmb>9</tpAmb>");
  const std::string mensagem =
      MessageOf<EkelNFeSchemaValidationException>([&] { nfe.EnviarDPEC(invalido, "1"); });
  EXPECT_THAT(mensagem, StartsWith("Validation Error "));
  EXPECT_THAT(mensagem, HasSubstr("tpAmb"));
  EXPECT_EQ(mensagem, "Validation Error " + nfe.GetErrosValidador().Text());
  EXPECT_TRUE(Logs().empty());

  EXPECT_EQ(TagValue("cStat", nfe.EnviarDPEC(assinado, "1")), "124");
  EXPECT_THAT(Escritos, ElementsAre("1-envdpec", "1-retdpec"));
  EXPECT_EQ(nfe.GetErrosValidador().Text(), "");

  // Without the schema file (as installed) the send stops and says which file is missing.
  fs::remove(pasta + "vm40/DPEC/envDPEC_v1.01.xsd");
  EXPECT_THAT(MessageOf<EkelFileNotFoundException>([&] { nfe.EnviarDPEC(assinado, "2"); }),
              HasSubstr("envDPEC_v1.01.xsd"));
  EXPECT_THAT(Escritos, ElementsAre("1-envdpec", "1-retdpec"));
}

// The installed DPEC schema package checks the declaration: a valid one is sent, one that
// breaks the schema stops before it is logged.
TEST_F(Dpec, WithValidationOnTheInstalledDpecSchemaChecksTheDeclaration) {
  TkelNFeDPEC nfe;
  LoadDpec(nfe, {{"ValidarEsquema", "1"}});
  const std::string assinado = Assinado(nfe);
  EXPECT_EQ(TagValue("cStat", nfe.EnviarDPEC(assinado, "1")), "124") << nfe.GetErrosValidador().Text();
  std::string invalido = assinado;
  Trocar(invalido, "<tpAmb>2</tpAmb>", "<tpAmb>9</tpAmb>");
  EXPECT_THAT(MessageOf<EkelNFeSchemaValidationException>([&] { nfe.EnviarDPEC(invalido, "2"); }),
              HasSubstr("tpAmb"));
  EXPECT_THAT(Escritos, ElementsAre("1-envdpec", "1-retdpec"));
}

// The DANFE operations through the recording driver, with a configuration whose DANFE
// section names neither the copies nor the phrase.
class DpecDanfe : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KELNFE_RECORDING_DRIVER_FILE", Registro().c_str(), 1);
    Nfe.LoadConfig(Home.Config("c.ini", {"[DPEC]", "VersaoManual=4.0", "[DANFE]",
                                         "LogotipoEmitente=/img/logo.png",
                                         "ModeloRetrato=/modelos/r.rtm",
                                         "ModeloPaisagem=/modelos/p.rtm"}));
    Nfe.GetPrintSettings().DriverDLL = KELNFE_RECORDING_DRIVER;
  }
  void TearDown() override { ::unsetenv("KELNFE_RECORDING_DRIVER_FILE"); }
  std::string Registro() const { return Home.Root() + "driver.rec"; }
  std::vector<Chamada> Chamadas() { return LerChamadas(Registro()); }

  ComponentHome Home;
  TkelNFeDPEC Nfe;
};

const std::string kFrase =
    "DANFE impresso em contingência - DPEC regularmente recebida pela Receita Federal do Brasil";

std::vector<std::string> Esperadas(std::vector<std::string> aMais, const std::string& aRetrato = "/modelos/r.rtm",
                                const std::string& aPaisagem = "/modelos/p.rtm",
                                const std::string& aCopias = "1") {
  std::vector<std::string> l = {"QtdeCopias=" + aCopias,
                                "Versao=4.0",
                                "ModeloRetrato=" + aRetrato,
                                "ModeloPaisagem=" + aPaisagem,
                                "LogotipoEmitente=/img/logo.png",
                                "FraseContingencia=" + kFrase,
                                "FraseHomologacao=SEM VALOR FISCAL",
                                "VersaoManual=4.0",
                                "LineDelimiter=|",
                                "InfCplMaxCol=68",
                                "InfCplMaxRow=7"};
  l.insert(l.end(), aMais.begin(), aMais.end());
  return l;
}

constexpr const char* kNota = "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe1\"/></NFe>";

TEST_F(DpecDanfe, EveryOperationHandsTheProtocolAndTimeOfTheRegistration) {
  const std::string nota = kNota, prot = "911000000000123", hora = "2011-04-15T10:20:30";
  const std::string raiz = "<root xmlns=\"http://www.portalfiscal.inf.br/nfe\">" + nota + "</root>";
  const std::string m = "/outros/ambos.rtm";
  const std::vector<std::string> dpec = {"ProtocoloDPEC=" + prot, "DataHoraDPEC=" + hora};
  const std::vector<std::string> zeros = {"ProtocoloDPEC=000000000000000",
                                          "DataHoraDPEC=0000-00-00T00:00:00"};
  auto mais = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const test::CasoDanfe casos[] = {
      {"visualizar", [&] { Nfe.VisualizarDanfe(nota, prot, hora, ""); }, "Visualizar", Esperadas(dpec), nota},
      {"visualizar com modelo", [&] { Nfe.VisualizarDanfe(nota, prot, hora, m); }, "Visualizar",
       Esperadas(dpec, m, m), nota},
      {"imprimir", [&] { Nfe.ImprimirDanfe(nota, prot, hora, "", "HP LaserJet"); }, "Imprimir",
       Esperadas(mais({"Impressora=HP LaserJet"}, dpec)), nota},
      {"imprimir na padrão", [&] { Nfe.ImprimirDanfe(nota, prot, hora, m, ""); }, "Imprimir",
       Esperadas(dpec, m, m), nota},
      {"editar", [&] { Nfe.EditarModeloDanfe(nota, prot, hora, m); }, "Editar", Esperadas(dpec, m, m), nota},
      {"exportar", [&] { Nfe.ExportarDanfe(nota, prot, hora, "", 1, "/saida/d.pdf"); }, "Exportar",
       Esperadas(mais(dpec, {"SalvarComo=/saida/d.pdf"})), nota},
      {"exportar sem arquivo noutro formato", [&] { Nfe.ExportarDanfe(nota, prot, hora, "", 7, ""); },
       "Exportar", Esperadas(dpec), nota},
      // No business-rule line, unlike the normal preview.
      {"prever", [&] { Nfe.PreverDanfe(nota, ""); }, "Visualizar", Esperadas(zeros), raiz},
      {"prever com modelo", [&] { Nfe.PreverDanfe(nota, m); }, "Visualizar", Esperadas(zeros, m, m), raiz},
  };
  for (const test::CasoDanfe& c : casos) {
    SCOPED_TRACE(c.Nome);
    c.Operacao();
    test::EsperarUmaChamada(Chamadas(), c.Comando, c.Linhas, c.Xml);
  }

  // A component that loaded nothing hands its own two copies.
  TkelNFeDPEC novo;
  novo.GetPrintSettings().DriverDLL = KELNFE_RECORDING_DRIVER;
  novo.VisualizarDanfe(nota, prot, hora, "");
  const std::vector<Chamada> chamadas = Chamadas();
  ASSERT_EQ(chamadas.size(), 1u);
  EXPECT_EQ(chamadas[0].Linhas.at(0), "QtdeCopias=2");
  EXPECT_EQ(chamadas[0].Linhas.at(5), "FraseContingencia=" + kFrase);
}

// The protocol and the time are checked before the driver is loaded: a driver that does not
// exist is never reached. The preview has no checks and goes to it.
TEST_F(DpecDanfe, TheProtocolAndTimeAreRequiredBeforeTheDriverIsLoaded) {
  Nfe.GetPrintSettings().DriverDLL = Home.Prog() + "DriverAusente.dll";
  const std::string semProt = "Número de Protocolo do DPEC não foi informado";
  const std::string semHora = "Data Hora do DPEC não foi informado";
  const std::string p = "911000000000123", h = "2011-04-15T10:20:30";
  struct Caso {
    std::function<void()> Operacao;
    std::string Mensagem;
  } const casos[] = {
      {[&] { Nfe.ImprimirDanfe(kNota, "", h, "", "HP"); }, semProt},
      {[&] { Nfe.ImprimirDanfe(kNota, "", "", "", "HP"); }, semProt},
      {[&] { Nfe.ImprimirDanfe(kNota, p, "", "", "HP"); }, semHora},
      {[&] { Nfe.VisualizarDanfe(kNota, "", h, ""); }, semProt},
      {[&] { Nfe.VisualizarDanfe(kNota, p, "", ""); }, semHora},
      {[&] { Nfe.EditarModeloDanfe(kNota, "", h, ""); }, semProt},
      {[&] { Nfe.ExportarDanfe(kNota, "", h, "", 1, "/saida/d.pdf"); }, semProt},
      {[&] { Nfe.ExportarDanfe(kNota, p, "", "", 1, "/saida/d.pdf"); }, semHora},
  };
  for (const Caso& c : casos) EXPECT_EQ(MessageOf<EkelCheckParams>(c.Operacao), c.Mensagem);
  // The protocol cannot add parameter lines of its own either.
  EXPECT_THAT(MessageOf<EkelCheckParams>(
                  [&] { Nfe.VisualizarDanfe(kNota, "1\r\nSalvarComo=/home/x/.profile", h, ""); }),
              HasSubstr("ProtocoloDPEC"));
  EXPECT_THAT(MessageOf<EkelException>([&] { Nfe.PreverDanfe(kNota, ""); }),
              HasSubstr("DriverAusente.so"));
  EXPECT_TRUE(Chamadas().empty());
}

}  // namespace
}  // namespace kel::test
