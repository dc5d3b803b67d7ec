// The printed forms of values, the parameter lines and the forms of XML the driver reads.
#include <gtest/gtest.h>

#include "DanfeBarcode.h"
#include "DanfeFormat.h"
#include "DanfeNota.h"
#include "DanfeParams.h"
#include "danfe/DanfeTestSupport.h"
#include "kelNFELib.hpp"

namespace kel::danfe {
namespace {

// Checks the driver's pure functions in process, without making a PDF: value formatting, decimal
// conversion, check digits, Code 128, parameter lines and the reading of XML into notes. Most
// tests are tables of input and expected result run through one loop, with a name or the input in
// the failure text. FormatCase holds a pointer to a function of one argument, so formatters that
// need more are wrapped first.
struct FormatCase {
  const char* Name;
  std::string (*Fn)(std::string_view);
  const char* In;
  const char* Out;
};

// Fixes the decimals at 0 to 4 so the function fits FormatCase: "2" stays "2", "1000.0000" keeps
// its four zeros and "1.123456" is rounded to "1,1235".
std::string Quantidade(std::string_view s) { return FormatDecimal(s, 0, 4); }
// At least two decimals and at most four: "2.5" is padded to "2,50".
std::string Unitario(std::string_view s) { return FormatDecimal(s, 2, 4); }

TEST(DanfeFormat, PrintsValuesInTheirBrazilianForms) {
  // Rounding is half up and may carry through all digits, as 999999.999 becoming 1.000.000,00
  // shows. Text that does not have the expected form comes back unchanged instead of raising an
  // error, and empty stays empty.
  const FormatCase cases[] = {
      {"cnpj", FormatCnpjCpf, "12345678000195", "12.345.678/0001-95"},
      {"cpf", FormatCnpjCpf, "12345678909", "123.456.789-09"},
      {"other document as given", FormatCnpjCpf, "ISENTO", "ISENTO"},
      {"cep", FormatCep, "01001000", "01001-000"},
      {"short cep as given", FormatCep, "0100", "0100"},
      {"phone of 10 digits", FormatFone, "1133334444", "(11) 3333-4444"},
      {"phone of 11 digits", FormatFone, "11933334444", "(11) 93333-4444"},
      {"number", FormatNumeroNF, "123", "000.000.123"},
      {"full number", FormatNumeroNF, "999999999", "999.999.999"},
      {"money", FormatValor, "1234.56", "1.234,56"},
      {"money padded", FormatValor, "2629.4", "2.629,40"},
      {"money rounded", FormatValor, "0.005", "0,01"},
      {"money carry", FormatValor, "999999.999", "1.000.000,00"},
      {"money without integer digits", FormatValor, ".5", "0,50"},
      {"money empty", FormatValor, "", ""},
      {"money not a number", FormatValor, "abc", "abc"},
      {"quantity as given", Quantidade, "1000.0000", "1.000,0000"},
      {"quantity integer", Quantidade, "2", "2"},
      {"quantity cut to 4", Quantidade, "1.123456", "1,1235"},
      {"unit value", Unitario, "2.5", "2,50"},
      {"date", FormatData, "2011-04-15", "15/04/2011"},
      {"date of a date-time", FormatData, "2011-04-15T10:30:00-03:00", "15/04/2011"},
      {"date-time", FormatDataHora, "2011-04-15T10:15:30", "15/04/2011 10:15:30"},
      {"nonsense date as given", FormatDataHora, "0000-00-00T00:00:00", "00/00/0000 00:00:00"},
      {"broken date as given", FormatData, "15/04/2011", "15/04/2011"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Fn(c.In), c.Out) << c.Name;
  // The 44 digits give 11 groups of four with single spaces between them and none at the end.
  EXPECT_EQ(GroupDigits("35110412345678000195550010000043212000012346", 4),
            "3511 0412 3456 7800 0195 5500 1000 0043 2120 0001 2346");
}

TEST(DanfeFormat, DecimalsAreReadByHandNotByTheLocale) {
  long long u = 0;
  // The second argument is the number of decimals to keep: 1050.5 with 3 becomes 1050500
  // thousandths.
  EXPECT_TRUE(DecimalToUnits("1050.5", 3, u));
  EXPECT_EQ(u, 1050500);
  // Surplus decimals are rounded half up: 1.2345 is 123.45 hundredths and gives 123, while 0.995
  // is 99.5 and gives 100.
  EXPECT_TRUE(DecimalToUnits("1.2345", 2, u));
  EXPECT_EQ(u, 123);
  EXPECT_TRUE(DecimalToUnits("0.995", 2, u));
  EXPECT_EQ(u, 100);
  // A decimal comma and a sign are refused, and so is a number of 21 digits, which does not fit in
  // 64 bits.
  EXPECT_FALSE(DecimalToUnits("1,5", 2, u));
  EXPECT_FALSE(DecimalToUnits("-1", 2, u));
  EXPECT_FALSE(DecimalToUnits("123456789012345678901", 2, u));
  // Unlike DecimalToUnits with 2 decimals, this one refuses a third decimal instead of rounding
  // it.
  EXPECT_FALSE(DecimalToCents("1.005", u));
  // The way back writes exactly the decimals asked for: 5 thousandths need leading zeros to give
  // 0.005, and 0 decimals give no point.
  EXPECT_EQ(UnitsToDecimal(1061000, 3), "1061.000");
  EXPECT_EQ(UnitsToDecimal(5, 3), "0.005");
  EXPECT_EQ(UnitsToDecimal(7, 0), "7");
}

TEST(DanfeFormat, CheckDigitsOfTheAccessKey) {
  // Worked by hand with weights 2 to 9 from the right over the first 43 digits: sum 511, remainder
  // 5, digit 11 - 5 = 6, the last digit of the key.
  EXPECT_TRUE(ChaveValida("35110412345678000195550010000043212000012346"));
  EXPECT_FALSE(ChaveValida("35110412345678000195550010000043212000012347"));
  // The key without its last digit, 43 in all; the next one has the right length but ends in a
  // letter.
  EXPECT_FALSE(ChaveValida("3511041234567800019555001000004321200001234"));
  EXPECT_FALSE(ChaveValida("3511041234567800019555001000004321200001234X"));
}

TEST(DanfeFormat, ContingencyDigitsOfTheRichNote) {
  // cUF 35, tpEmis 2, CNPJ, vNF 2629.40 in cents on 14, own ICMS (18.00) 1, ICMS-ST (5.40) 1,
  // day 15; check digit by hand: weighted sum 416, remainder 9, digit 11 - 9 = 2.
  const DadosContingencia d{"35", "2", "12345678000195", "", "2629.40", "18.00", "5.40", "2011-04-15"};
  EXPECT_EQ(DigitosContingencia(d), "352123456780001950000000026294011152");
  // With no CNPJ the CPF is padded to 14 digits, 00012345678909. The value 10.00 becomes
  // 00000000001000, a zero ICMS and an absent ICMS-ST both give 2, and the day is 05.
  DadosContingencia cpf{"35", "5", "", "12345678909", "10.00", "0.00", "", "2011-04-05"};
  const std::string c = DigitosContingencia(cpf);
  ASSERT_EQ(c.size(), 36u);
  // Compares the 35 data digits only and leaves the check digit out.
  EXPECT_EQ(c.substr(0, 35), "35500012345678909000000000010002205");
  // A value that cannot be read yields no digits at all, rather than a code with a wrong amount in
  // it.
  cpf.vNF = "abc";
  EXPECT_EQ(DigitosContingencia(cpf), "");
}

TEST(DanfeBarcode, DigitStringsEncodeWhollyInSubsetC) {
  // Start C, one symbol per two digits, the check symbol (11 modules each) and the stop (13):
  // any switch to subset B would add symbols.
  for (const std::string& digits : {std::string("35110412345678000195550010000043212000012346"),
                                   std::string("352123456780001950000000026294011152")}) {
    const Barras b = CodificarCode128(digits);
    // For the 44-digit key this is 22 pairs plus 2 symbols, 24 times 11, plus 13, or 277 modules;
    // for the 36 digits it is 20 times 11 plus 13, or 233.
    EXPECT_EQ(b.Modulos, static_cast<int>(11 * (digits.size() / 2 + 2) + 13)) << digits;
    ASSERT_FALSE(b.Faixas.empty());
    // Each pair is the start and the width of a bar, both in modules, so the first bar starts at 0
    // and the last must end exactly at the total width.
    EXPECT_EQ(b.Faixas.front().first, 0);
    EXPECT_EQ(b.Faixas.back().first + b.Faixas.back().second, b.Modulos);  // ends on a bar
  }
}

TEST(DanfeParams, ReadsTheLinesTheComponentHandsOver) {
  // infcplmaxrow is written in lower case on purpose: names match whatever their case. Backslashes
  // in a value are kept as they are.
  const DanfeParams p = DanfeParams::Parse(
      "QtdeCopias=2\r\nVersao=3.0\r\nModeloRetrato=C:\\m\\r.rtm\r\nModeloPaisagem=p.rtm\r\n"
      "LogotipoEmitente=logo.png\r\nFraseContingencia=CONT\r\nFraseHomologacao=HOMOLOG\r\n"
      "VersaoManual=3.0\r\nLineDelimiter=;\r\nInfCplMaxCol=40\r\ninfcplmaxrow=3\r\n"
      "Impressora=ipp://x/ipp/print\r\nSalvarComo=out.pdf\r\nValidarRegrasNegocio=0\r\n"
      "ProtocoloDPEC=123456789012345\r\nDataHoraDPEC=2011-04-15T10:00:00\r\n");
  EXPECT_EQ(p.QtdeCopias, 2);
  EXPECT_EQ(p.Versao, "3.0");
  EXPECT_EQ(p.ModeloRetrato, "C:\\m\\r.rtm");
  EXPECT_EQ(p.ModeloPaisagem, "p.rtm");
  EXPECT_EQ(p.LogotipoEmitente, "logo.png");
  EXPECT_EQ(p.FraseContingencia, "CONT");
  EXPECT_EQ(p.FraseHomologacao, "HOMOLOG");
  EXPECT_EQ(p.LineDelimiter, ";");
  EXPECT_EQ(p.InfCplMaxCol, 40);
  EXPECT_EQ(p.InfCplMaxRow, 3);
  EXPECT_EQ(p.Impressora, "ipp://x/ipp/print");
  EXPECT_EQ(p.SalvarComo, "out.pdf");
  EXPECT_FALSE(p.ValidarRegrasNegocio);
  EXPECT_EQ(p.ProtocoloDPEC, "123456789012345");
  EXPECT_EQ(p.DataHoraDPEC, "2011-04-15T10:00:00");
}

TEST(DanfeParams, AbsentOrNonsenseValuesTakeTheDefaults) {
  const DanfeParams d = DanfeParams::Parse("");
  EXPECT_EQ(d.QtdeCopias, 1);
  EXPECT_EQ(d.FraseHomologacao, "SEM VALOR FISCAL");
  EXPECT_EQ(d.LineDelimiter, "|");
  EXPECT_EQ(d.InfCplMaxCol, 68);
  EXPECT_EQ(d.InfCplMaxRow, 7);
  EXPECT_TRUE(d.ValidarRegrasNegocio);
  // Zero copies, a word and a negative number are replaced by the defaults one by one. These lines
  // end in a bare line feed, which is accepted like CR LF.
  const DanfeParams n =
      DanfeParams::Parse("QtdeCopias=0\nInfCplMaxCol=abc\nInfCplMaxRow=-3\nValidarRegrasNegocio=1\n");
  EXPECT_EQ(n.QtdeCopias, 1);
  EXPECT_EQ(n.InfCplMaxCol, 68);
  EXPECT_EQ(n.InfCplMaxRow, 7);
  EXPECT_TRUE(n.ValidarRegrasNegocio);
}

TEST(DanfeNota, ReadsEveryFormOfXmlOneInvoiceEach) {
  const std::string a = test::NormalInf();
  // A second note with its own number, so the lot and the preview root hold two different
  // invoices.
  const std::string b = test::Rekeyed(test::WithTag(a, "nNF", "4322"));
  const std::string ns = test::kNFeNs;
  // The notes are found under several roots and even as a bare infNFe. In the processed preview,
  // substr(38) cuts off the XML declaration, which is 38 characters long and not allowed inside
  // another element.
  const struct {
    const char* Name;
    std::string Xml;
    std::size_t Notas;
  } forms[] = {
      {"signed NF-e", test::AsNFe(a), 1},
      {"processed NF-e", test::AsProc(a), 1},
      {"lot", "<enviNFe xmlns=\"" + ns + "\" versao=\"2.00\"><idLote>1</idLote>" + test::AsNFe(a) + test::AsNFe(b) + "</enviNFe>", 2},
      {"preview root", "<root xmlns=\"" + ns + "\">" + test::AsNFe(a) + test::AsNFe(b) + "</root>", 2},
      {"preview root of processed notes", "<root xmlns=\"" + ns + "\">" + test::AsProc(a).substr(38) + "</root>", 1},
      {"bare infNFe", a, 1},
  };
  for (const auto& f : forms) {
    const std::vector<NotaDanfe> notas = LerNotas(f.Xml);
    // Has to be an ASSERT: the lines below index the vector and would read past its end if it were
    // empty.
    ASSERT_EQ(notas.size(), f.Notas) << f.Name;
    EXPECT_EQ(notas[0].Chave, test::KeyOf(a)) << f.Name;
    EXPECT_EQ(notas[0].Itens.size(), 2u) << f.Name;
    EXPECT_EQ(notas[0].Itens[1].xProd, "OLEO DIESEL") << f.Name;
  }
  // The protocol number and time come from the processed form; the same invoice without it leaves
  // nProt empty.
  const NotaDanfe proc = LerNotas(test::AsProc(a)).front();
  EXPECT_EQ(proc.nProt, "135110000012345");
  EXPECT_EQ(proc.dhRecbto, "2011-04-15T10:15:30");
  EXPECT_EQ(LerNotas(test::AsNFe(a)).front().nProt, "");
  const NotaDanfe n = proc;
  EXPECT_EQ(n.EmitNome, "EMPRESA TESTE LTDA");
  EXPECT_EQ(n.DestEnd.CEP, "20000000");
  // The origin 1 and the tax code 10 are separate fields that are read together as 110.
  EXPECT_EQ(n.Itens[0].orig + n.Itens[0].CST, "110");
  EXPECT_EQ(n.Itens[0].vIPI, "10.00");
  EXPECT_EQ(n.Duplicatas.size(), 2u);
  EXPECT_EQ(n.Volumes.size(), 2u);
  EXPECT_TRUE(n.TemISSQN);
  EXPECT_EQ(n.infCpl, "PEDIDO 123");
}

TEST(DanfeNota, TheTextIsReadAsUtf8WhateverItsDeclarationSays) {
  // The driver is handed the component's text converted from UTF-16, declaration untouched.
  const std::string inf = test::WithTag(test::NormalInf(), "xNome", "EMPRESA SÃO JOÃO LTDA");
  // The bytes are UTF-8 while the declaration claims ISO-8859-1. If the parser obeyed it, each
  // accented letter would be read as two characters.
  const std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + test::AsNFe(inf);
  EXPECT_EQ(LerNotas(xml).front().EmitNome, "EMPRESA SÃO JOÃO LTDA");
}

TEST(DanfeNota, XmlThatIsNoInvoiceFailsClearly) {
  // Covers elements left open, empty text, sound XML of another kind, and a DOCTYPE, which is
  // refused instead of having its entity expanded into the text.
  const struct {
    const char* Xml;
    const char* Message;
  } cases[] = {
      {"<NFe><infNFe>", "inválido"},
      {"", "inválido"},
      {"<retConsStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\"><cStat>107</cStat></retConsStatServ>",
       "não contém NF-e"},
      {"<!DOCTYPE x [<!ENTITY a \"aaaa\">]><NFe><infNFe Id=\"NFe1\"><ide><natOp>&a;</natOp></ide></infNFe></NFe>",
       "DOCTYPE"},
  };
  for (const auto& c : cases) {
    try {
      LerNotas(c.Xml);
      // ADD_FAILURE records the miss and lets the loop go on to the remaining cases, which FAIL
      // would not.
      ADD_FAILURE() << c.Xml;
    } catch (const EkelException& e) {
      EXPECT_NE(e.Message().find(c.Message), std::string::npos) << e.Message();
    }
  }
}

}  // namespace
}  // namespace kel::danfe
