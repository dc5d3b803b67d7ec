#include "foundation/kelNFeCodes.h"

#include <gtest/gtest.h>

#include "foundation/kelException.h"
#include "foundation/kelNFeType.h"
#include "support/TempDir.h"

namespace kel {

class NFeCodes : public ::testing::Test {
 protected:
  // NF-e exceptions log; keep their lines out of the shared test home.
  test::TempDir FDir;
  test::ProgramDirScope FScope{FDir.Path()};
};

TEST_F(NFeCodes, SecondLayoutPadsFieldsAndEndsWithItsDigit) {
  // cNF, tpEmis, nNF and series are passed in that order but stored as series (3 digits), nNF (9),
  // tpEmis (1) and cNF (8): 001 000000123 1 00001234. With 35, 1110, the CNPJ and 55 in front this
  // makes 43 digits, and the check digit is the 44th.
  const std::string key = GerarChaveNFe2("2011-10-31", "35", "12345678000195", "1234", "1", "123", "1", "55");
  EXPECT_EQ(key, "35111012345678000195550010000001231000012341");
  EXPECT_EQ(key.substr(22, 3), "001");
  EXPECT_EQ(key.substr(25, 9), "000000123");
  EXPECT_EQ(key.substr(35, 8), "00001234");
  EXPECT_TRUE(ValidarChaveNFe(key, 2));
  std::string wrong = key;
  wrong[43] = '2';
  EXPECT_FALSE(ValidarChaveNFe(wrong, 2));
}

TEST_F(NFeCodes, FirstLayoutTakesANineDigitCode) {
  // This layout has no tpEmis, and cNF takes over its place with nine digits: 1234 becomes
  // 000001234. The key is still 44 long.
  const std::string key = GerarChaveNFe1("2011-10-31", "35", "12345678000195", "1234", "123", "1", "55");
  EXPECT_EQ(key, "35111012345678000195550010000001230000012343");
  EXPECT_TRUE(ValidarChaveNFe(key, 1));
  EXPECT_EQ(GerarChaveNFe1("2011-10-31", "35", "12345678000195", "123456789", "1", "1", "55").size(), 44u);
}

TEST_F(NFeCodes, BuildersCheckOnlyWhatTheyMust) {
  // A 10-character date written day first passes the length check; its characters 3-4 and 6-7
  // go into the key as they are, and the check digit then refuses the separators.
  EXPECT_THROW(GerarChaveNFe1("31/10/2011", "35", "12345678000195", "1", "1", "1", "55"), EConvertError);
  // Without separators the same positions hold digits: characters 3-4 are "10" and 6-7 are "02",
  // so the key gets "1002" and no error is raised.
  EXPECT_EQ(GerarChaveNFe1("3110102011", "35", "12345678000195", "1", "1", "1", "55").substr(2, 4), "1002");
  // A longer field makes a longer key.
  EXPECT_EQ(GerarChaveNFe2("2011-10-31", "35", "123456780001950", "1", "1", "1", "1", "55").size(), 45u);
}

TEST_F(NFeCodes, BuilderErrorsCarryTheirMessages) {
  try {
    // Nine digits are one too many here, because tpEmis uses one of the places that the first
    // layout gives to cNF.
    GerarChaveNFe2("2011-10-31", "35", "12345678000195", "123456789", "1", "1", "1", "55");
    FAIL();
  } catch (const EkelCheckParams& e) {
    EXPECT_EQ(e.Message(), "O Código da nota(cNF) \"123456789\", excede o máximo de 8 dígitos (Manual 4.01)");
  }
  try {
    GerarChaveNFe2("2011-10-31", "35", "12345678000195", "1", "12", "1", "1", "55");
    FAIL();
  } catch (const EkelCheckParams& e) {
    EXPECT_EQ(e.Message(), "O valor do tipo de emissão(tpEmis) \"12\" é inesperado.");
  }
  // Lengths count characters: a one-letter "é" passes the length check and is then no digit.
  try {
    GerarChaveNFe2("2011-10-31", "35", "12345678000195", "1", "é", "1", "1", "55");
    FAIL();
  } catch (const EConvertError& e) {
    // nNF comes just before tpEmis in the key, so its last digit 1 stands next to the é in the
    // text that fails to convert.
    EXPECT_NE(e.Message().find("1é"), std::string::npos) << e.Message();
  }
  EXPECT_THROW(GerarChaveNFe2("2011-10-31", "35", "12345678000195", "çç", "1", "1", "1", "55"),
               EConvertError);  // two characters of cNF are within its 8
  EXPECT_THROW(GerarChaveNFe2("2011-10-31", "35", "12345678000195", "1", "éé", "1", "1", "55"),
               EkelCheckParams);
  try {
    GerarChaveNFe1("2011-10-31", "35", "12.345.678/0001-95", "1", "1", "1", "55");
    FAIL();
  } catch (const EkelNFeCheckTXT& e) {
    EXPECT_EQ(e.Message(), "O campo CNPJ: 12.345.678/0001-95 deve ser um número Inteiro");
  }
  try {
    GerarChaveNFe1("2011-10-3", "35", "1", "1", "1", "1", "55");
    FAIL();
  } catch (const EkelNFeCheckParams& e) {
    EXPECT_EQ(e.Message(), "2011-10-3 Data de Emissão no Formato inválido. Utilizar YYYY-MM-DD");
  }
  try {
    // An empty required field is reported with the values of all of them, so the blank after the
    // equals sign shows which one is missing. Lines break with \r alone.
    GerarChaveNFe1("2011-10-31", "35", "1", "", "1", "1", "55");
    FAIL();
  } catch (const EkelNFeCheckParams& e) {
    EXPECT_EQ(e.Message(),
              "Os Campos: Código da UF Emitente =  35\rCNPJ do Emitente = 1 \rCódigo do Modelo do "
              "Documento Fiscal = 55 \rNúmero da Nota Fiscal = 1\rCódigo (controle do sistema) Nota "
              "Fiscal = \rsão campos obrigatórios para o cálculo do dígito verificador.");
  }
  EXPECT_THROW(GerarChaveNFe2("2011-10-31", "35", "1", "1", "", "1", "1", "55"), EkelCheckParams);
}

TEST_F(NFeCodes, DecodingFollowsTheLayouts) {
  const auto d2 = DecodeChaveNFe("35111012345678000195550010000001231000012341", 2);
  EXPECT_EQ(d2.cUF, "35");
  EXPECT_EQ(d2.AAMM, "1110");
  EXPECT_EQ(d2.CNPJ, "12345678000195");
  EXPECT_EQ(d2.Modelo, "55");
  EXPECT_EQ(d2.Serie, "001");
  EXPECT_EQ(d2.nNF, "000000123");
  EXPECT_EQ(d2.tpEmis, "1");
  EXPECT_EQ(d2.cNF, "00001234");
  EXPECT_EQ(d2.cDV, "1");
  const auto d1 = DecodeChaveNFe("35111012345678000195550010000001230000012343", 1);
  EXPECT_EQ(d1.tpEmis, "");
  EXPECT_EQ(d1.cNF, "000001234");
  EXPECT_THROW(DecodeChaveNFe("123", 1), EkelCheckParams);
  // The length is right here but the layout number is unknown, which gives a different exception
  // from a short key.
  EXPECT_THROW(DecodeChaveNFe(std::string(44, '1'), 3), EkelChaveNFeException);
}

TEST_F(NFeCodes, Modulo11) {
  // Weights run from 2 at the right up to 9 and start again. With false the result is 11 minus the
  // remainder, or 0 for remainders below 2, so a remainder of 10 gives 1. With true it is the
  // remainder itself: "19" sums to 9*2 + 1*3 = 21 and gives "10", two characters.
  EXPECT_EQ(Modulo11("3511101234567800019555001000000123100001234", 9, false), "1");
  EXPECT_EQ(Modulo11("0", 9, false), "0");
  EXPECT_EQ(Modulo11("19", 9, true), std::to_string((1 * 3 + 9 * 2) % 11));
  EXPECT_THROW(Modulo11("12a", 9, false), EConvertError);
  // Tens of millions of digits: the sum of products would pass a 32-bit int.
  const std::string nines(50'000'000, '9');
  // The weights 2 to 9 add up to 44, so eight nines give 396 and the whole string 2475000000,
  // above the 32-bit limit of 2147483647.
  int64_t sum = 0, weight = 2;
  for (std::size_t i = nines.size(); i-- > 0;) {
    sum += 9 * weight;
    weight = weight >= 9 ? 2 : weight + 1;
  }
  ASSERT_GT(sum, int64_t{INT32_MAX});
  EXPECT_EQ(Modulo11(nines, 9, true), std::to_string(sum % 11));
  EXPECT_EQ(Modulo11(nines, 9, false), std::to_string(sum % 11 < 2 ? 0 : 11 - sum % 11));
}

TEST_F(NFeCodes, DocumentCheckDigits) {
  struct Case {
    const char* text;
    bool cnpj;
    bool valid;
  };
  // Punctuation is skipped, but the digit count must match. 111.111.111-11 satisfies the CPF
  // arithmetic (the sums 54 and 65 both leave 10, giving 1) and is still refused.
  const Case cases[] = {
      {"12345678000195", true, true},      {"12.345.678/0001-95", true, true},
      {"12345678000196", true, false},     {"11.111.111/1111-11", true, false},
      {"1234567800019", true, false},      {"11222333000181", true, true},
      {"529.982.247-25", false, true},     {"52998224725", false, true},
      {"52998224724", false, false},       {"111.111.111-11", false, false},
      {"5299822472", false, false},        {"111.444.777-35", false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.cnpj ? ValidarCNPJ(c.text) : ValidarCPF(c.text), c.valid) << c.text;
}

// Under manual 7.0 the CNPJ may be twelve letters-or-digits and two digits, each character
// worth its code minus 48. The digits below were computed by hand (12ABC34501DE-35 is the
// example the tax authority publishes); a numeric CNPJ must give what it gave before.
TEST_F(NFeCodes, AlphanumericCNPJ) {
  struct Case {
    const char* text;
    bool numeric;       // what the check says without letters
    bool alphanumeric;  // and with them
  };
  const Case cases[] = {
      {"12ABC34501DE35", false, true},      {"12.ABC.345/01DE-35", false, true},
      {"12ABC34501DE36", false, false},     {"ABCDEFGHIJKL80", false, true},
      {"1234567800A126", false, true},      {"00000000000A04", false, true},
      {"12345678000195", true, true},       {"12.345.678/0001-95", true, true},
      {"12345678000196", false, false},     {"12ABC34501DEA5", false, false},
      {"12abc34501de35", false, false},     {"AAAAAAAAAAAA00", false, false},
      {"12ABC34501DE3", false, false},      {"12ABC34501DE355", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidarCNPJ(c.text), c.numeric) << c.text;
    EXPECT_EQ(ValidarCNPJ(c.text, true), c.alphanumeric) << c.text;
  }
}

TEST_F(NFeCodes, AlphanumericCNPJInTheAccessKey) {
  struct Case {
    const char* cnpj;
    const char* key;
  };
  const Case cases[] = {
      {"12ABC34501DE35", "35260712ABC34501DE35550010000001231000012341"},
      {"ABCDEFGHIJKL80", "352607ABCDEFGHIJKL80550010000001231000012348"},
      {"12345678000195", "35260712345678000195550010000001231000012341"},
  };
  for (const auto& c : cases) {
    const std::string key =
        GerarChaveNFe2("2026-07-01", "35", c.cnpj, "1234", "1", "123", "1", "55", true);
    EXPECT_EQ(key, c.key);
    EXPECT_TRUE(ValidarChaveNFe(key, 2, true)) << key;
    EXPECT_EQ(DecodeChaveNFe(key, 2).CNPJ, c.cnpj);
    std::string wrong = key;
    wrong[43] = wrong[43] == '9' ? '0' : static_cast<char>(wrong[43] + 1);
    EXPECT_FALSE(ValidarChaveNFe(wrong, 2, true)) << wrong;
  }
  // The numeric key is the same with or without letters allowed.
  EXPECT_EQ(GerarChaveNFe2("2026-07-01", "35", "12345678000195", "1234", "1", "123", "1", "55"),
            cases[2].key);

  // Without letters allowed (manual 4.0) the alphanumeric CNPJ is refused by name.
  try {
    GerarChaveNFe2("2026-07-01", "35", "12ABC34501DE35", "1234", "1", "123", "1", "55");
    FAIL();
  } catch (const EkelNFeCheckTXT& e) {
    EXPECT_EQ(e.Message(),
              "O CNPJ alfanumérico 12ABC34501DE35 só é aceito a partir do Manual 7.0 (leiaute "
              "4.00).");
  }
  EXPECT_THROW(ValidarChaveNFe(cases[0].key, 2), EkelNFeCheckTXT);
  // Letters stay in the CNPJ: lower case, letters in its check digits or in another field.
  for (const char* cnpj : {"12abc34501de35", "12ABC34501DEA5", "12ABC34501DE3"})
    EXPECT_THROW(GerarChaveNFe2("2026-07-01", "35", cnpj, "1", "1", "1", "1", "55", true),
                 EkelNFeCheckTXT)
        << cnpj;
  EXPECT_THROW(
      GerarChaveNFe2("2026-07-01", "35", "12ABC34501DE35", "1", "1", "12A", "1", "55", true),
      EConvertError);
}

TEST_F(NFeCodes, MunicipalityCodes) {
  EXPECT_TRUE(ValidarCodigoMunicipio("3550308"));
  EXPECT_FALSE(ValidarCodigoMunicipio("3550309"));
  EXPECT_TRUE(ValidarCodigoMunicipio("3304557"));
  EXPECT_TRUE(ValidarCodigoMunicipio("5203939"));  // accepted whatever the rule gives
  EXPECT_FALSE(ValidarCodigoMunicipio("355030"));
  EXPECT_THROW(ValidarCodigoMunicipio("35503A8"), EConvertError);
}

TEST_F(NFeCodes, StatesAndVersions) {
  EXPECT_EQ(CodigoUF("SP"), "35");
  EXPECT_EQ(CodigoUF("TO"), "17");
  EXPECT_EQ(CodigoUF("XX"), "");
  EXPECT_EQ(TabelaUF().substr(0, 12), "AC=12\r\nAL=27");
  EXPECT_EQ(ManualDoEsquema(TVersaoEsquema::pl_005f), 1);
  EXPECT_EQ(ManualDoEsquema(TVersaoEsquema::pl_006e), 2);
  EXPECT_EQ(StrToVersaoEsquema("pl_006j"), TVersaoEsquema::pl_006j);
  EXPECT_EQ(StrToVersaoEsquema("pl_010"), TVersaoEsquema::pl_010);
  EXPECT_EQ(VersaoEsquemaToStr(TVersaoEsquema::pl_010), "pl_010");
  EXPECT_EQ(ManualDoEsquema(TVersaoEsquema::pl_010), 3);
  EXPECT_EQ(VersaoEsquemaPadrao(TVersaoManual::vm70), TVersaoEsquema::pl_010);
  EXPECT_EQ(VersaoEsquemaPadrao(TVersaoManual::vm40), TVersaoEsquema::pl_006i);
  EXPECT_EQ(VersaoEsquemaToStr(TVersaoEsquema::pl_005c), "pl_005c");
  EXPECT_THROW(StrToVersaoEsquema("PL_006J"), EkelNFeVersaoManualException);
  EXPECT_THROW(ManualDoEsquema(static_cast<TVersaoEsquema>(42)), EkelNFeVersaoManualException);
  EXPECT_EQ(StrToVersaoManual("2.0.2a"), TVersaoManual::vm202a);
  EXPECT_EQ(VersaoManualToStr(TVersaoManual::vm40), "4.0");
  EXPECT_EQ(VersaoManualToStr(TVersaoManual::vm70), "7.0");
  EXPECT_EQ(StrToVersaoManual("7.0"), TVersaoManual::vm70);
  EXPECT_THROW(VersaoManualToStr(static_cast<TVersaoManual>(4)), EkelNFeVersaoManualException);
  try {
    StrToVersaoManual("5.0");
    FAIL();
  } catch (const EkelNFeVersaoManualException& e) {
    EXPECT_EQ(e.Message(), "Versão do Manual informada: 5.0 não é suportada. \rUtilize: 2.0.2a, 3.0, 4.0 ou 7.0");
  }
}

TEST_F(NFeCodes, NFeDates) {
  EXPECT_EQ(DataNFeToDate("2012-10-31"), rtl::EncodeDate(2012, 10, 31));
  struct Case {
    const char* text;
    const char* message;
  };
  // Length is judged part by part from the left, so the message names the first part cut short. A
  // date of full length must also exist in the calendar, which rules out 30 February and month 13.
  const Case cases[] = {{"201", "Erro na conversão de datas: ano inválido"},
                        {"2012-1", "Erro na conversão de datas: mês inválido"},
                        {"2012-10-3", "Erro na conversão de datas: dia inválido"},
                        {"2011-02-30", "Erro na conversão de datas: data inválida"},
                        {"2011-13-01", "Erro na conversão de datas: data inválida"}};
  for (const auto& c : cases) {
    try {
      DataNFeToDate(c.text);
      ADD_FAILURE() << c.text;
    } catch (const EkelNFEConvertDateException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  EXPECT_THROW(DataNFeToDate("20x2-10-31"), EConvertError);
}

TEST_F(NFeCodes, PlainTextLookups) {
  // enviNFe is never closed, so these lookups have to work on the text and not on a parsed
  // document.
  const std::string lote =
      "<enviNFe><NFe><infNFe Id=\"NFe35111012345678000195550010000001231000012341\" versao=\"2.00\">"
      "<Signature><DigestValue>abc=</DigestValue></Signature></infNFe></NFe><nRec>351000</nRec>";
  EXPECT_EQ(ChaveDoLote(lote), "35111012345678000195550010000001231000012341");
  EXPECT_EQ(ChaveDoLote("<infNFe versao=\"2.00\">"), "");
  EXPECT_EQ(NumeroRecibo(lote), "351000");
  EXPECT_EQ(TagValue("ausente", lote), "");
  EXPECT_EQ(TagValue("x", "<x a=\"1\">v</x>"), "");  // attributes defeat the plain lookup
  EXPECT_EQ(NestedTagValue("Signature", "DigestValue", lote), "abc=");
  EXPECT_TRUE(CompararDigest(lote, "<protNFe><digVal>abc=</digVal></protNFe>"));
  EXPECT_FALSE(CompararDigest(lote, "<protNFe><digVal>abd=</digVal></protNFe>"));
  // Everything from the version folder on is cut, whether it is written vm40 or Vm40, and
  // backslashes become slashes. Without such a folder the path only gains its final slash.
  EXPECT_EQ(StripVersionDir("/opt/kel/Templates/vm40/Conversor"), "/opt/kel/Templates/");
  EXPECT_EQ(StripVersionDir("\\Templates\\Vm40"), "/Templates/");
  EXPECT_EQ(StripVersionDir("/opt/kel/Templates"), "/opt/kel/Templates/");
}

// Issuers order the attributes of infNFe either way, quote them either way and put blanks
// around "="; a value holding the attribute's name, or a longer element name, is never taken.
TEST_F(NFeCodes, StartTagsAndTheirIdWhateverTheAttributeOrder) {
  const std::string key = "35111012345678000195550010000001231000012341";
  struct Case {
    std::string Text, Id;  // Id "-": no infNFe with an Id
  } const cases[] = {
      {"<NFe><infNFe Id=\"NFe" + key + "\" versao=\"2.00\">", "NFe" + key},
      {"<NFe><infNFe versao=\"2.00\" Id=\"NFe" + key + "\">", "NFe" + key},
      {"<NFe><infNFe\n   versao='2.00'\tId = 'NFe" + key + "'>", "NFe" + key},
      {"<infNFe xmlns:x=\"u\" x:Id=\"no\" Id=\"NFe1\"/>", "NFe1"},
      {"<infNFeSupl Id=\"NFe1\"></infNFeSupl><infNFe versao=\"2.00\">", "-"},
      {"<infNFe versao=\"Id=&quot;NFe1\" Ide=\"2\">", "-"},
      {"<ide><infNFe>Id=\"NFe1\"</infNFe>", "-"},
      {"<infNFe Id=\"NFe1", "-"},
      {"<infNFe", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    std::string_view id;
    const std::size_t at = FindTagWithId(c.Text, "infNFe", 0, id);
    if (c.Id == "-") {
      EXPECT_EQ(at, std::string_view::npos);
      continue;
    }
    ASSERT_NE(at, std::string_view::npos);
    EXPECT_EQ(c.Text.compare(at, 7, "<infNFe"), 0);
    EXPECT_EQ(id, c.Id);
  }
  EXPECT_EQ(ChaveDoLote("<NFe><infNFe versao=\"2.00\" Id=\"NFe" + key + "\">"), key);
  EXPECT_EQ(ChaveDoLote("<NFe><infNFe versao=\"2.00\" Id=\"ID" + key + "\">"), "");
}

}  // namespace kel
