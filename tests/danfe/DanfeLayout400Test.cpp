// The DANFE of a layout 4.00 note read back as a person and a scanner would: the dates with
// their offset as the issuer's local date and time, the 4.00 totals, the tax reform's totals,
// the payments, homologation and the contingencies of SVC and EPEC, the alphanumeric CNPJ.
#include <gtest/gtest.h>

#include "DanfeDriver.h"
#include "DanfeFormat.h"
#include "danfe/DanfeTestSupport.h"
#include "danfe/Nota400.h"
#include "support/TempDir.h"

namespace kel::danfe {
namespace {

using test::Opcoes400;

class Danfe400 : public ::testing::Test {
 protected:
  std::string Export(const std::string& aXml, DanfeParams p = {},
                     const std::string& aName = "d.pdf") {
    p.SalvarComo = Dir.File(aName);
    DanfeDriver(p).Exportar(aXml);
    return p.SalvarComo;
  }
  test::TempDir Dir;
};

void EsperarTextos(const std::string& aTexto, std::initializer_list<const char*> aTem,
                   std::initializer_list<const char*> aNaoTem = {}) {
  for (const char* t : aTem) EXPECT_NE(aTexto.find(t), std::string::npos) << t;
  for (const char* t : aNaoTem) EXPECT_EQ(aTexto.find(t), std::string::npos) << t;
}

TEST_F(Danfe400, ANoteWithTheReformShowsItsDatesTotalsAndPayments) {
  Opcoes400 o;
  o.Reforma = true;
  const std::string pdf = Export(test::Nota400(o));
  const std::string t = test::PdfText(pdf);
  EsperarTextos(t,
                {// dhEmi, dhSaiEnt and dhRecbto as the issuer's local date and time
                 "02/01/2027", "03/01/2027", "07:05:00", "135270000012345 - 02/01/2027 09:46:02",
                 // the 4.00 totals of ten items
                 "VALOR DO FCP", "20,00", "V. IPI DEVOLVIDO", "VALOR DO PIS", "16,50",
                 "VALOR DA COFINS", "76,00", "V. APROX. TRIBUTOS", "312,50",
                 "V. TOTAL DOS PRODUTOS", "1.000,00", "VALOR TOTAL DA NOTA", "1.100,00",
                 // the reform's row
                 "BASE DE CÁLCULO IBS/CBS", "VALOR DO IBS UF", "VALOR DO IBS MUNICIPAL",
                 "VALOR TOTAL DO IBS", "1,50", "VALOR DA CBS", "9,00", "VALOR DO IS", "5,00",
                 "V. TOTAL NF-e COM IBS/CBS/IS", "1.115,50",
                 // payments, where no bill is
                 "PAGAMENTO", "03 - CARTÃO DE CRÉDITO", "17 - PIX", "À VISTA", "VALOR R$ 600,00",
                 "VALOR R$ 502,50", "TROCO", "VALOR R$ 2,50", "CST"},
                {"SEM VALOR FISCAL", "Danfe em contingência", "FATURA / DUPLICATAS", "CSOSN"});
  EXPECT_EQ(test::Barcodes(pdf, 1), std::vector<std::string>{test::Chave400(o)});
}

TEST_F(Danfe400, ABuyerFromAbroadShowsItsForeignDocument) {
  std::string x = test::Nota400();
  x.replace(x.find("<CNPJ>11222333000181</CNPJ>"), 27,
            "<idEstrangeiro>AR-30712345</idEstrangeiro>");
  EsperarTextos(test::PdfText(Export(x)), {"AR-30712345", "CLIENTE TESTE SA"},
                {"11.222.333/0001-81"});
}

TEST_F(Danfe400, WithoutTheReformOrWithABillTheBlocksAreTheUsualOnes) {
  Opcoes400 o;
  o.Cobranca = true;
  o.CRT = "4";
  const std::string t = test::PdfText(Export(test::Nota400(o)));
  EsperarTextos(t,
                {"FATURA / DUPLICATAS", "Nº 001", "VENC. 02/02/2027", "VALOR R$ 550,00",
                 "VALOR DO FCP", "CSOSN", "0102"},
                {"IBS", "CBS", "PAGAMENTO", "TROCO"});
}

// Homologation, the SVC contingencies (authorised by the contingency service: the phrase and
// the entry's time and reason), EPEC with its registration, security paper with its data.
TEST_F(Danfe400, EmissionTypesAndEnvironmentCarryTheirTexts) {
  const std::string dpec =
      "DANFE impresso em contingência - DPEC regularmente recebida pela Receita Federal do Brasil";
  const struct {
    const char* Nome;
    std::string tpAmb, tpEmis, Frase;
    std::vector<std::string> Tem, NaoTem;
  } casos[] = {
      {"homologação",
       "2",
       "1",
       "",
       {"SEM VALOR FISCAL", "PROTOCOLO DE AUTORIZAÇÃO DE USO"},
       {"contingência"}},
      {"SVC-AN",
       "1",
       "6",
       "",
       {"Danfe em contingência - Impresso em decorrência de problemas técnicos",
        "ENTRADA EM CONTINGÊNCIA: 02/01/2027 09:30:00 JUSTIFICATIVA: FALHA NA",
        "COMUNICACAO COM A SEFAZ AUTORIZADORA", "135270000012345"},
       {"SEM VALOR FISCAL", "EPEC", "DADOS DA NF-e"}},
      {"SVC-RS", "1", "7", "", {"Danfe em contingência", "ENTRADA EM CONTINGÊNCIA"}, {"EPEC"}},
      // The DPEC component's phrase on a 4.00 note gives way to the EPEC text.
      {"EPEC",
       "1",
       "4",
       dpec,
       {"EPEC regularmente recebida pela Receita Federal do Brasil", "NÚMERO DE REGISTRO EPEC",
        "135270000099999 - 02/01/2027 09:31:00", "ENTRADA EM CONTINGÊNCIA"},
       {"DPEC", "PROTOCOLO DE AUTORIZAÇÃO DE USO"}},
      {"FS-DA", "1", "5", "", {"DADOS DA NF-e", "Danfe em contingência"}, {"EPEC"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Nome);
    Opcoes400 o;
    o.tpAmb = c.tpAmb;
    o.tpEmis = c.tpEmis;
    DanfeParams p;
    if (!c.Frase.empty()) p.FraseContingencia = c.Frase;
    if (c.tpEmis == "4") {
      p.ProtocoloDPEC = "135270000099999";
      p.DataHoraDPEC = "2027-01-02T09:31:00-03:00";
    }
    const std::string pdf = Export(test::Nota400(o), p, std::string(c.Nome) + ".pdf");
    const std::string t = test::PdfText(pdf);
    for (const std::string& s : c.Tem) EXPECT_NE(t.find(s), std::string::npos) << s;
    for (const std::string& s : c.NaoTem) EXPECT_EQ(t.find(s), std::string::npos) << s;
    std::vector<std::string> codigos{test::Chave400(o)};
    if (c.tpEmis == "5") {
      // cUF, tpEmis, CNPJ, vNF in cents, own ICMS, no ST, the day of dhEmi, check digit.
      const std::string dados = "35" + c.tpEmis + "12345678000195" + "00000000110000" + "12" + "02";
      codigos.push_back(dados + std::to_string(Modulo11(dados)));
      std::sort(codigos.begin(), codigos.end());
    }
    EXPECT_EQ(test::Barcodes(pdf, 1), codigos);
  }
}

TEST_F(Danfe400, AnAlphanumericCnpjIsInTheKeyTheBarcodeAndItsForm) {
  Opcoes400 o;
  o.CNPJ = "12ABC34501DE35";
  const std::string key = test::Chave400(o);
  ASSERT_TRUE(ChaveValida(key)) << key;
  const std::string pdf = Export(test::Nota400(o));
  EsperarTextos(test::PdfText(pdf), {"12.ABC.345/01DE-35"});
  // Letters take code set B: more and thinner bars, read from 200 dpi up (a printer's 300).
  EXPECT_EQ(test::Barcodes(pdf, 1, 300), std::vector<std::string>{key});
  // A letter elsewhere in the key, or a wrong check digit, is still refused.
  EXPECT_FALSE(ChaveValida("A" + key.substr(1)));
  EXPECT_FALSE(ChaveValida(key.substr(0, 43) + static_cast<char>('0' + (key[43] - '0' + 1) % 10)));
}

// The reform's row and the payments take room of the first sheet: a long note still prints
// every item, in portrait and in landscape, with the shipped vm70 models.
TEST_F(Danfe400, ALongNoteWithTheReformLosesNoItem) {
  for (const char* tpImp : {"1", "2"}) {
    SCOPED_TRACE(tpImp);
    Opcoes400 o;
    o.Itens = 60;
    o.Reforma = true;
    o.tpImp = tpImp;
    DanfeParams p;
    const std::string modelos = std::string(KELNFE_SOURCE_DIR) + "/resources/Templates/vm70/Danfe/";
    p.ModeloRetrato = modelos + "retrato.rtm";
    p.ModeloPaisagem = modelos + "paisagem.rtm";
    p.SalvarComo = Dir.File(std::string("longa") + tpImp + ".pdf");
    DanfeDriver d(p);
    d.Exportar(test::Nota400(o));
    EXPECT_TRUE(d.Avisos().empty()) << d.Avisos()[0];  // no model gave way
    const int folhas = test::PdfPages(p.SalvarComo);
    ASSERT_GE(folhas, 2);
    const std::string t = test::PdfText(p.SalvarComo);
    for (int i = 1; i <= 60; ++i)
      EXPECT_EQ(test::Count(t, "PRODUTO DE TESTE NUMERO " + std::to_string(i) + " "), 1) << i;
    EXPECT_NE(t.find("FOLHA " + std::to_string(folhas) + "/" + std::to_string(folhas)),
              std::string::npos);
    EXPECT_NE(t.find("VALOR TOTAL DO IBS"), std::string::npos);
  }
}

}  // namespace
}  // namespace kel::danfe
