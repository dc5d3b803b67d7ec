// The national contingency component: its configuration section and servers files, the
// national templates, the move of each invoice into the contingency series and emission type
// with a new key before signing, and a status query through the national endpoints.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "component/OperationsFixture.h"
#include "component/kelNFeSCAN.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "platform/rtl/IniFile.h"
#include "support/MessageOf.h"
#include "transport/TransportFixtures.h"

namespace kel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class Scan : public OperationsTest {
 protected:
  void LoadScan(TkelNFeSCAN& aNfe, std::map<std::string, std::string> aKeys = {}) {
    Load(aNfe, aKeys, "SCAN");
  }
};

TEST_F(Scan, SigningMovesTheInvoiceIntoTheContingencySeriesWithANewKey) {
  // The configured CNPJ differs from the issuer's in the invoice: the key takes the configured one.
  const std::string cnpj = "98765432000198";
  for (const char* serie : {"900", "999"}) {
    TkelNFeSCAN nfe;
    LoadScan(nfe, {{"CNPJ", cnpj}, {"Serie", serie}});
    // The old key also stands in the text of the justification: every place takes the new one.
    const std::string original =
        InfNFe(7, "1", "<dhCont>2011-04-15T10:00:00</dhCont><xJust>Substitui " + Key(7) + "</xJust>");
    ASSERT_THAT(original, HasSubstr("<serie>1</serie>"));
    const std::string nota = nfe.AssinarNota(original);

    const std::string key = GerarChaveNFe2("2011-04-15", "35", cnpj, "12345678", "3", "7", serie, "55");
    EXPECT_THAT(nota, HasSubstr("<infNFe Id=\"NFe" + key + "\"")) << serie;
    EXPECT_THAT(nota, HasSubstr("<Reference URI=\"#NFe" + key + "\">")) << serie;
    EXPECT_EQ(TagValue("serie", nota), serie);
    EXPECT_EQ(TagValue("tpEmis", nota), "3");
    EXPECT_EQ(TagValue("cDV", nota), key.substr(43));
    EXPECT_EQ(TagValue("xJust", nota), "Substitui " + key);
    EXPECT_THAT(nota, Not(HasSubstr(Key(7))));
    EXPECT_EQ(TagValue("CNPJ", nota), "12345678000195") << "the issuer's CNPJ stays in the invoice";
    EXPECT_NO_THROW(VerificarAssinaturaXml(nota, kDsigNs)) << nota;
  }
}

TEST_F(Scan, TheSeriesMustLieInTheContingencyRange) {
  struct Case {
    std::string Serie, Message;
  } const cases[] = {
      {"899", "A Faixa de Séries a ser utilizada pelo SCAN é 900 até 999"},
      {"1000", "A Faixa de Séries a ser utilizada pelo SCAN é 900 até 999"},
      {"", "Obrigatório informar a Série para emissão em contingência SCAN (900 a 999)"},
  };
  TkelNFeSCAN nfe;
  LoadScan(nfe);
  for (const Case& c : cases) {
    nfe.SetSerie(c.Serie);
    EXPECT_EQ(MessageOf<EkelNFeCheckParams>([&] { nfe.PrepararNota(InfNFe(1)); }), c.Message) << c.Serie;
  }
  nfe.SetSerie("9OO");
  EXPECT_THROW(nfe.PrepararNota(InfNFe(1)), EConvertError);
  nfe.SetSerie("900");
  EXPECT_EQ(MessageOf<EkelNFeCheckParams>([&] { nfe.PrepararNota(""); }),
            "Obrigatório informar o XML que será tratado");
  // An empty emission type is the contingency one; an invoice without cDV is left without.
  nfe.SetTpEmis("");
  std::string semDV = InfNFe(1);
  semDV.erase(semDV.find("<cDV>"), std::string("<cDV>0</cDV>").size());
  const std::string preparada = nfe.PrepararNota(semDV);
  EXPECT_EQ(nfe.GetTpEmis(), "3");
  EXPECT_EQ(TagValue("tpEmis", preparada), "3");
  EXPECT_THAT(preparada, Not(HasSubstr("<cDV>")));
}

TEST_F(Scan, TheFirstManualsKeyHasNoEmissionType) {
  TkelNFeSCAN nfe;
  LoadScan(nfe, {{"VersaoManual", "3.0"}});
  const std::string nota = nfe.PrepararNota(InfNFe(3));
  const std::string key = nfe.CalculaChaveNFe("2011-04-15", "35", "12345678000195", "55", "900",
                                              "3", "12345678", "");
  EXPECT_THAT(nota, HasSubstr("Id=\"NFe" + key + "\""));
  EXPECT_EQ(TagValue("cDV", nota), key.substr(43));
}

TEST_F(Scan, TheConfigurationLivesInItsOwnSectionWithTheContingencyServers) {
  // A CNPJ only in the NFE section is not the contingency component's.
  FRoot.Write("prog/nfeConfig.ini", "[NFE]\r\nCNPJ=11111111000191\r\nArquivoServidoresHom=outro.ini\r\n"
                                    "[SCAN]\r\nUF=SP\r\nAmbiente=2\r\n");
  TkelNFeSCAN nfe;
  nfe.LoadConfig(Root() + "prog/nfeConfig.ini");
  EXPECT_EQ(nfe.GetCNPJ(), "");
  EXPECT_EQ(nfe.GetSerie(), "900");
  EXPECT_EQ(nfe.GetTpEmis(), "3");
  EXPECT_EQ(nfe.ArquivoServidoresHomField(), "nfeServidoresHomSCAN.ini");
  EXPECT_EQ(nfe.ArquivoServidoresProdField(), "nfeServidoresProdSCAN.ini");
  EXPECT_EQ(nfe.GetDiretorioTemplatesUF(), nfe.GetDiretorioTemplates() + "AN/");

  nfe.SetSerie("901");
  nfe.SetTpEmis("6");
  nfe.SetCNPJ("98765432000198");
  nfe.SaveConfig(Root() + "prog/salvo.ini");
  rtl::IniFile saved(Root() + "prog/salvo.ini");
  EXPECT_EQ(saved.ReadString("SCAN", "Serie", ""), "901");
  EXPECT_EQ(saved.ReadString("SCAN", "TpEmis", ""), "6");
  EXPECT_EQ(saved.ReadString("SCAN", "CNPJ", ""), "98765432000198");
  EXPECT_EQ(saved.ReadString("SCAN", "ArquivoServidoresHom", ""), nfe.GetArquivoServidoresHom());
  EXPECT_EQ(saved.ReadString("SCAN", "ArquivoServidoresProd", ""), nfe.GetArquivoServidoresProd());
  EXPECT_FALSE(saved.SectionExists("NFE"));
}

TEST_F(Scan, StatusGoesToTheNationalSectionOfTheContingencyServersFile) {
  // The state's own servers file points nowhere: only the national section can answer.
  FRoot.Write("prog/nfeServidoresHom.ini", "[SP]\r\nNfeStatusServico2=https://127.0.0.1:1/ws\r\n");
  FRoot.Write("prog/nfeServidoresHomSCAN.ini", ServersFile("AN", "/SCAN/"));
  TkelNFeSCAN nfe;
  LoadScan(nfe);
  const std::string answer = nfe.StatusDoServico();
  EXPECT_EQ(TagValue("cStat", answer), "107") << answer;
  EXPECT_EQ(TagValue("verAplic", answer), "KELTESTE_SCAN_1.0") << "the contingency's endpoint answered";
  EXPECT_EQ(nfe.NFeData().UF, "AN");
  EXPECT_EQ(nfe.NFeData().LocalCode, "35") << "the state code sent stays the configured state's";

  // A contingency servers file without the national section has no address to call.
  FRoot.Write("prog/nfeServidoresHomSCAN.ini", ServersFile("SP"));
  TkelNFeSCAN semAN;
  LoadScan(semAN);
  EXPECT_THROW(semAN.StatusDoServico(), Exception);
}

// A contingency lot goes to the national endpoints and stays there: the contingency authority
// authorises it, the state's own services know neither its receipt nor its keys.
TEST_F(Scan, ContingencyInvoicesAreSentToTheNationalEndpointsAndKnownOnlyThere) {
  FRoot.Write("prog/nfeServidoresHomSCAN.ini", ServersFile("AN", "/SCAN/"));
  TkelNFeSCAN scan;
  LoadScan(scan);
  const std::string notas = scan.AssinarNota(
      InfNFe(7, "1", "<dhCont>2011-04-15T10:00:00</dhCont><xJust>Sefaz de origem fora do ar</xJust>"));
  const std::string key = notas.substr(notas.find("Id=\"NFe") + 7, 44);
  const std::string enviado = scan.EnviarNF("30", notas);
  ASSERT_EQ(TagValue("cStat", enviado), "103") << enviado;
  EXPECT_EQ(TagValue("verAplic", enviado), "KELTESTE_SCAN_1.0");
  const std::string recibo = TagValue("nRec", enviado);
  const std::string processado = scan.ConsultarRecibo(recibo);
  EXPECT_THAT(processado, HasSubstr("<chNFe>" + key + "</chNFe>"));
  EXPECT_THAT(processado, HasSubstr("<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"))
      << processado;
  EXPECT_EQ(TagValue("cStat", scan.ConsultarNF(key)), "100");

  TkelNFe estado;
  Load(estado);
  EXPECT_EQ(TagValue("cStat", estado.ConsultarRecibo(recibo)), "106");
  EXPECT_EQ(TagValue("cStat", estado.ConsultarNF(key)), "217");
}

}  // namespace
}  // namespace kel::test
