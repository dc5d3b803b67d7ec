// Manual 7.0 (layout 4.00): keys with the alphanumeric CNPJ, signing a 4.00 note that the
// shipped 4.00 schemas and xmlsec1 accept, the lot of the layout (indSinc, markers of keys with
// letters) and the refusals before anything is logged or sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "component/OperationsFixture.h"
#include "component/OperationsNotes.h"
#include "component/kelNFeDPEC.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/XmlSchema.h"
#include "support/MessageOf.h"
#include "support/TestPki.h"

namespace kel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kSchemas70 = KELNFE_SOURCE_DIR "/resources/Esquemas/vm70/";
// The fixture note's key: issuer 12ABC34501DE35, SP, July 2026, model 55, series 1, number 123,
// emission type 1, code 00001234; its check digit 1 computed by hand.
const std::string kChave = "35260712ABC34501DE35550010000001231000012341";

std::string Fixture(const std::string& aName) { return FixtureText(aName); }

class Manual70 : public OperationsTest {
 protected:
  void Load70(TkelCustomNFe& aNfe, const std::string& aSection = "NFE") {
    Load(aNfe, {{"VersaoManual", "7.0"}}, aSection);
  }
};

TEST_F(Manual70, KeysTakeTheAlphanumericCNPJOnlyUnderThisManual) {
  TkelNFe seven, four;
  Load70(seven);
  Load(four);
  EXPECT_EQ(seven.CalculaChaveNFe("2026-07-01", "35", "12ABC34501DE35", "55", "1", "123",
                                  "00001234", "1"),
            kChave);
  // A numeric CNPJ gives the key it gives under 4.0.
  EXPECT_EQ(seven.CalculaChaveNFe("2026-07-01", "35", "12345678000195", "55", "1", "123", "1234", "1"),
            four.CalculaChaveNFe("2026-07-01", "35", "12345678000195", "55", "1", "123", "1234", "1"));
  EXPECT_EQ(MessageOf<EkelNFeCheckTXT>([&] {
              four.CalculaChaveNFe("2026-07-01", "35", "12ABC34501DE35", "55", "1", "123", "1", "1");
            }),
            "O CNPJ alfanumérico 12ABC34501DE35 só é aceito a partir do Manual 7.0 (leiaute 4.00).");
}

TEST_F(Manual70, ASignedNoteIsValidAgainstTheSchemaAndVerifiesWithXmlsec1) {
  TkelNFe nfe;
  Load70(nfe);
  const std::string nota = Fixture("infNFe_4.00_cnpj_alfanumerico.xml");
  ASSERT_THAT(nota, StartsWith("<infNFe Id=\"NFe" + kChave + "\" versao=\"4.00\">"));
  const std::string assinada = nfe.AssinarNota(nota);
  EXPECT_THAT(assinada, StartsWith("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">" + nota));
  EXPECT_THAT(assinada, HasSubstr("<Reference URI=\"#NFe" + kChave + "\">"));
  EXPECT_NO_THROW(VerificarAssinaturaXml(assinada, kDsigNs));

  // The schema of the note and, through Mapping.txt, the component's own check.
  xml::XmlSchema schema;
  ASSERT_TRUE(schema.Load(kSchemas70 + "nfe_v4.00.xsd")) << schema.Error();
  EXPECT_THAT(schema.Validate(assinada), IsEmpty());
  EXPECT_NO_THROW(nfe.ValidarXmlEnvio(assinada, "NFE"));
  // The lot template of this manual holds it as a valid 4.00 lot.
  const std::string lote =
      Format(nfe.LoadTemplate("pedido_enviarnota.xml"), {"1", "<indSinc>0</indSinc>", assinada});
  EXPECT_NO_THROW(nfe.ValidarXmlEnvio(lote, "ENVIO")) << nfe.GetErrosValidador().Text();

  TempDir dir;
  dir.Write("signed.xml", assinada);
  const std::string cmd = "xmlsec1 --verify --enabled-reference-uris same-doc --id-attr:Id infNFe "
                          "--trusted-pem " + Pki().Root.CertFile + " " + dir.File("signed.xml") +
                          " >" + dir.File("xmlsec1.log") + " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << dir.Read("xmlsec1.log");

  // One value changed after signing: the signature no longer holds, and a value outside its
  // pattern fails the schema.
  std::string alterada = assinada;
  alterada.replace(alterada.find("<vProd>100.00</vProd>"), 21, "<vProd>100.01</vProd>");
  EXPECT_THROW(VerificarAssinaturaXml(alterada, kDsigNs), EkelNFeValidadeAssinatura);
  std::string foraDoPadrao = assinada;
  foraDoPadrao.replace(foraDoPadrao.find("<CNPJ>12ABC34501DE35</CNPJ>"), 27,
                       "<CNPJ>12abc34501de35</CNPJ>");
  EXPECT_THAT(schema.Validate(foraDoPadrao), Not(IsEmpty()));
}

// Every schema Mapping.txt names exists and compiles with the library's validator; a 4.00
// status request passes and a 2.00 one is refused.
TEST_F(Manual70, TheSchemaPackageCompilesForEveryCommand) {
  const rtl::IniFile mapping(kSchemas70 + "Mapping.txt");
  const std::vector<std::string> comandos = {
      "STATUS", "ENVIO", "CONSULTARECIBO", "CANCELAMENTO", "INUTILIZACAO", "CONSULTANF",
      "CONSULTACADASTRO", "XMLDESTINATARIO", "NFE", "EVENTO", "CARTACORRECAO", "EPEC",
      "XMLEVENTODESTINATARIO", "DISTRIBUICAODFE"};
  for (const std::string& comando : comandos) {
    const std::string arquivo = mapping.ReadString("ValidarXML", comando, "");
    ASSERT_FALSE(arquivo.empty()) << comando;
    xml::XmlSchema schema;
    EXPECT_TRUE(schema.Load(kSchemas70 + arquivo)) << comando << ": " << schema.Error();
  }
  TkelNFe nfe;
  Load70(nfe);
  const std::string ns = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";
  EXPECT_NO_THROW(nfe.ValidarXmlEnvio("<consStatServ versao=\"4.00\" " + ns +
                                          "><tpAmb>2</tpAmb><cUF>35</cUF><xServ>STATUS</xServ>"
                                          "</consStatServ>",
                                      "STATUS"));
  EXPECT_THROW(nfe.ValidarXmlEnvio("<consStatServ versao=\"2.00\" " + ns +
                                       "><tpAmb>2</tpAmb><cUF>35</cUF><xServ>STATUS</xServ>"
                                       "</consStatServ>",
                                   "STATUS"),
               EkelException);
}

// Under 7.0 the contingency declaration is the EPEC event (kelNFeEPECTest.cpp): a declaration
// of the earlier layout is no EPEC lot and is refused before anything is logged.
TEST_F(Manual70, AnOldDeclarationIsRefusedBeforeAnythingIsLogged) {
  TkelNFeDPEC dpec;
  Load(dpec, {{"VersaoManual", "7.0"}}, "DPEC");
  EXPECT_THROW(dpec.EnviarDPEC("<envDPEC/>", "1"), EkelException);
  EXPECT_THAT(Logs(), IsEmpty());
}

// A note of the other layout is refused by name before the lot is logged or sent: the services
// of each manual read only their own layout.
TEST_F(Manual70, ALotOfTheOtherLayoutIsRefusedBeforeItIsLoggedOrSent) {
  TkelNFe seven, four;
  Load70(seven);
  Load(four);
  const std::string nota400 = seven.AssinarNota(Fixture("infNFe_4.00_cnpj_alfanumerico.xml"));
  const std::string nota200 = four.AssinarNota(InfNFe(1));
  struct Case {
    TkelNFe* Nfe;
    const std::string* Nota;
    std::string Mensagem;
  } cases[] = {
      {&seven, &nota200,
       "A nota do lote tem a versão \"2.00\" do leiaute, mas o Manual 7.0 (VersaoManual) envia "
       "notas da versão 4.00. Converta a nota no leiaute do manual ou configure o manual da versão "
       "da nota."},
      {&four, &nota400,
       "A nota do lote tem a versão \"4.00\" do leiaute, mas o Manual 4.0 (VersaoManual) envia "
       "notas da versão 2.00. Converta a nota no leiaute do manual ou configure o manual da versão "
       "da nota."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MessageOf<EkelNFeVersaoManualException>([&] { c.Nfe->EnviarNF("7", *c.Nota); }),
              c.Mensagem);
  // Also the second note of a lot whose first is of the manual's layout.
  EXPECT_THAT(MessageOf<EkelNFeVersaoManualException>(
                  [&] { four.EnviarNF("8", four.AssinarNota(InfNFe(2)) + nota400); }),
              HasSubstr("versão \"4.00\""));
  EXPECT_THAT(Logs(), IsEmpty());
  EXPECT_THAT(Markers(), IsEmpty());
}

// A lot of a note whose key carries letters (an alphanumeric CNPJ) leaves the marker of that
// key, as a numeric key does; a lot of one note asks for the synchronous answer only when
// EnvioSincrono says so (or the note is of model 65).
TEST_F(Manual70, TheLotCarriesIndSincAndItsMarkersNameKeysWithLetters) {
  const std::string nota = Fixture("infNFe_4.00_cnpj_alfanumerico.xml");
  struct Case {
    const char* Sincrono;  // the configuration's EnvioSincrono ("" none)
    bool DuasNotas;
    const char* IndSinc;
  } cases[] = {{"", false, "0"}, {"1", false, "1"}, {"0", false, "0"}, {"1", true, "0"}};
  int lote = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Sincrono) + (c.DuasNotas ? " duas notas" : ""));
    TkelNFe nfe;
    // Two copies of one note are no valid lot (one Id twice): the schema check is off here.
    Load(nfe, {{"VersaoManual", "7.0"},
               {"EnvioSincrono", c.Sincrono},
               {"CNPJ", "12ABC34501DE35"},
               {"ValidarEsquema", "0"}});
    std::string assinada = nfe.AssinarNota(nota);
    if (c.DuasNotas) assinada += assinada;
    const std::string numero = std::to_string(++lote);
    nfe.EnviarNF(numero, assinada);  // the authority's answer does not matter here: what was sent
    EXPECT_THAT(LogText(numero + "-env-lot"), HasSubstr("<idLote>" + numero + "</idLote><indSinc>" +
                                                        c.IndSinc + "</indSinc><NFe"));
    EXPECT_THAT(Markers().at(kChave), StartsWith("env-lot=" + LogName(numero + "-env-lot")));
  }
}

// The protNFe 4.00 of kChave with the digest aDigVal, and the answers that carry it: a
// processed receipt's and a synchronous lot's.
std::string Protocolo(const std::string& aDigVal) {
  return "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP_NFE_PL_010</verAplic>"
         "<chNFe>" + kChave + "</chNFe><dhRecbto>2026-07-01T10:00:00-03:00</dhRecbto><nProt>"
         "135260000000001</nProt><digVal>" + aDigVal + "</digVal><cStat>100</cStat><xMotivo>"
         "Autorizado o uso da NF-e</xMotivo></infProt></protNFe>";
}
std::string Resposta(const std::string& aRaiz, const std::string& aProtocolo) {
  return "<" + aRaiz + " versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><tpAmb>2"
         "</tpAmb><verAplic>SP_NFE_PL_010</verAplic><cStat>104</cStat><xMotivo>Lote processado"
         "</xMotivo><cUF>35</cUF><dhRecbto>2026-07-01T10:00:00-03:00</dhRecbto>" + aProtocolo +
         "</" + aRaiz + ">";
}

// The buyer's file of a 4.00 invoice is the nfeProc 4.00 of the same builder and passes the
// same check (signature, procNFe_v4.00.xsd, digest); a synchronous lot's answer builds it
// through the invoice's marker, which it consumes.
TEST_F(Manual70, TheBuyersFileIsAnNfeProc400BuiltFromAReceiptOrASynchronousAnswer) {
  TkelNFe nfe;
  Load70(nfe);
  const std::string assinada = nfe.AssinarNota(Fixture("infNFe_4.00_cnpj_alfanumerico.xml"));
  const std::string digest = TagValue("DigestValue", assinada);
  const std::string lote =
      Format(nfe.LoadTemplate("pedido_enviarnota.xml"), {"5", "<indSinc>1</indSinc>", assinada});

  const std::string xml = nfe.GerarXMLEnvioDestinatario(
      kChave, lote, Resposta("retConsReciNFe", Protocolo(digest)), "");
  EXPECT_THAT(xml, StartsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" "
                              "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe"));
  rtl::StringList erros;
  EXPECT_TRUE(nfe.ValidarArquivoXmlDestinatario(xml, &erros)) << erros.Text();
  // A protocol of another digest: the check names it.
  std::string outro = xml;
  outro.replace(outro.find("<digVal>" + digest), 8 + digest.size(), "<digVal>AAAAAAAAAAAAAAAAAAAAAAAAAAA=");
  EXPECT_FALSE(nfe.ValidarArquivoXmlDestinatario(outro, &erros));

  // The synchronous answer: the lot log and the key's marker as EnviarNF leaves them.
  std::filesystem::create_directories(LogDir());
  std::filesystem::create_directories(DestDir());
  FRoot.Write("logs/2026-07-01-10-00-00-0-5-env-lot.xml", lote);
  FRoot.Write("logs/2026-07-01-10-00-01-0-5-rec.xml", Resposta("retEnviNFe", Protocolo(digest)));
  FRoot.Write("dest/" + kChave, "env-lot=2026-07-01-10-00-00-0-5-env-lot.xml\r\n");
  nfe.GerarXmlDestinatarioLoteSincrono("2026-07-01-10-00-01-0-5-rec.xml");
  EXPECT_EQ(Markers().count(kChave), 0u);
  ASSERT_EQ(Markers().count(kChave + "-nfe.xml"), 1u);
  EXPECT_TRUE(nfe.ValidarArquivoXmlDestinatario(Markers().at(kChave + "-nfe.xml"), &erros))
      << erros.Text();
  // Built again from the two logs by hand (kelnfe destinatario gerar --recibo REC-LOG): the
  // synchronous answer stands where a receipt's does.
  const std::string deNovo = nfe.GerarXMLEnvioDestinatario(
      kChave, "2026-07-01-10-00-00-0-5-env-lot.xml", "2026-07-01-10-00-01-0-5-rec.xml", "");
  EXPECT_TRUE(nfe.ValidarArquivoXmlDestinatario(deNovo, &erros)) << erros.Text();
  EXPECT_EQ(deNovo.size(), deNovo.find("</nfeProc>") + 10);
  EXPECT_EQ(deNovo, rtl::Trim(Markers().at(kChave + "-nfe.xml")));
  // An answer that carries no protocol (a lot's receipt, 103) is named as what it is not.
  FRoot.Write("logs/2026-07-01-10-00-02-0-6-rec.xml",
              "<retEnviNFe versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><cStat>103"
              "</cStat><infRec><nRec>351000000000001</nRec></infRec></retEnviNFe>");
  EXPECT_EQ(MessageOf<EkelNFeCheckParams>([&] {
              nfe.GerarXMLEnvioDestinatario(kChave, "2026-07-01-10-00-00-0-5-env-lot.xml",
                                            "2026-07-01-10-00-02-0-6-rec.xml", "");
            }),
            "O log 2026-07-01-10-00-02-0-6-rec.xml não traz o protocolo da NF-e: informe o log "
            "da resposta da consulta do recibo (pro-rec), da consulta da situação (sit) ou do "
            "lote síncrono (rec).");
}

// A receipt is asked at the address of its lot's model: the receipt's marker names the lot
// log, whose first note is of model 65 here; a receipt without a marker goes to the configured
// model's (55) address, which answers 404 in this servers file.
TEST_F(Manual70, AReceiptIsAskedAtTheAddressOfItsLotsModel) {
  std::string servidores = ServersFile("SP");
  const std::string chave = "NFeRetAutorizacao4=";
  const std::size_t at = servidores.find(chave);
  ASSERT_NE(at, std::string::npos);
  servidores.replace(at, servidores.find("\r\n", at) - at,
                     chave + FAuthority->Url("/_status404/ws/NFeRetAutorizacao4.asmx"));
  FRoot.Write("prog/nfeServidoresHom.ini", servidores);
  TkelNFe nfe;
  Load70(nfe);
  std::filesystem::create_directories(LogDir());
  std::filesystem::create_directories(DestDir());
  FRoot.Write("logs/2026-07-01-10-00-00-0-9-env-lot.xml",
              "<enviNFe versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><idLote>9"
              "</idLote><indSinc>0</indSinc><NFe><infNFe><ide><cUF>35</cUF><mod>65</mod></ide>"
              "</infNFe></NFe></enviNFe>");
  FRoot.Write("dest/351000000000009", "env-lot=2026-07-01-10-00-00-0-9-env-lot.xml\r\n");
  EXPECT_NO_THROW(nfe.ConsultarRecibo("351000000000009"));
  EXPECT_THAT(MessageOf<Exception>([&] { nfe.ConsultarRecibo("351000000000010"); }),
              HasSubstr("(404)"));
}

// Manual 7.0's two keys are saved when they differ from their defaults and load back the same;
// at their defaults a saved file holds neither, as files saved before them did not.
TEST_F(Manual70, TheModelAndSynchronousKeysAreSavedOnlyAwayFromTheirDefaults) {
  TkelNFe nfe;
  Load(nfe, {{"VersaoManual", "7.0"}, {"Modelo", "65"}, {"EnvioSincrono", "0"}});
  nfe.SaveConfig(Root() + "salvo.ini");
  const rtl::IniFile salvo(Root() + "salvo.ini");
  EXPECT_EQ(salvo.ReadString("NFE", "Modelo", ""), "65");
  EXPECT_EQ(salvo.ReadString("NFE", "EnvioSincrono", ""), "0");
  TkelNFe padrao;
  Load70(padrao);
  padrao.SaveConfig(Root() + "padrao.ini");
  const rtl::IniFile semChaves(Root() + "padrao.ini");
  EXPECT_FALSE(semChaves.ValueExists("NFE", "Modelo"));
  EXPECT_FALSE(semChaves.ValueExists("NFE", "EnvioSincrono"));
}

// The example 4.00 lot shipped with the program: three notes (IBS and CBS on the items, a final
// consumer without registration, two payments) that convert under the manual's default schema
// version, sign and validate. The 2.00 rule catalogue does not run on them: with its switches
// on, the lot converts to the same bytes.
TEST_F(Manual70, TheExampleLotConvertsSignsAndValidates) {
  const std::string exemplo = KELNFE_SOURCE_DIR "/resources/Exemplos/lote-tres-notas-4.00.txt";
  TkelNFe nfe;
  Load70(nfe);
  const std::string lote = nfe.ConverterLoteParaXml(exemplo, TLayoutConvKind::lkTXTRec,
                                                    VersaoEsquemaPadrao(TVersaoManual::vm70));
  EXPECT_THAT(nfe.ErrosDaConversao().Text(), IsEmpty());
  ASSERT_EQ(nfe.XmlUtil().GetNumNotas(lote), 3) << lote;
  nfe.SetRegrasDaConversao(true, true);
  EXPECT_EQ(nfe.ConverterLoteParaXml(exemplo, TLayoutConvKind::lkTXTRec, TVersaoEsquema::pl_010), lote);
  EXPECT_THAT(nfe.ErrosDaConversao().Text(), IsEmpty());

  xml::XmlSchema schema;
  ASSERT_TRUE(schema.Load(kSchemas70 + "nfe_v4.00.xsd")) << schema.Error();
  const char* const chaves[] = {"35261212345678000195550010000000011100000010",
                                "35261212345678000195550010000000021100000026",
                                "35261212345678000195550010000000031100000031"};
  const char* const marcas[] = {"<gIBSCBS>", "<indIEDest>9</indIEDest>", "<tPag>17</tPag>"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(chaves[i]);
    const std::string nota = nfe.XmlUtil().GetNota(i, lote, false);
    EXPECT_THAT(nota, StartsWith(std::string("<infNFe Id=\"NFe") + chaves[i] + "\" versao=\"4.00\">"));
    EXPECT_EQ(nfe.CalculaChaveNFe("2026-12-01", "35", "12345678000195", "55", "1", std::to_string(i + 1),
                                  std::to_string(10000001 + i), "1"),
              chaves[i]);
    EXPECT_THAT(nota, HasSubstr(marcas[i]));
    const std::string assinada = nfe.AssinarNota(nota);
    EXPECT_NO_THROW(VerificarAssinaturaXml(assinada, kDsigNs));
    EXPECT_THAT(schema.Validate(assinada), IsEmpty()) << nota;
  }
  // The consumer's group holds no registration.
  const std::string segunda = nfe.XmlUtil().GetNota(1, lote, false);
  const std::size_t dest = segunda.find("<dest>");
  ASSERT_NE(dest, std::string::npos);
  EXPECT_THAT(segunda.substr(dest, segunda.find("</dest>") - dest), Not(HasSubstr("<IE>")));
  EXPECT_THAT(segunda, HasSubstr("<indFinal>1</indFinal>"));
}

}  // namespace
}  // namespace kel::test
