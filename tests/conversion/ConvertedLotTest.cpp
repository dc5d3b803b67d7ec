// Whole converted lots against their stored text: the TXT reader on the rich note, the real
// sample, the benchmark lot and a note of values that need escaping, in both manual versions,
// with and without the rules, and the KM4 reader. The writers are tuned for speed; any change
// of a byte they write shows here. KELNFE_WRITE_EXPECTED=1 writes the stored text anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../../bench/NFeBenchNotes.h"
#include "conversion/kelNFeConvRecDataSet.h"
#include "conversion/kelNFeConvTXTDataSet.h"
#include "data/NFeNotes.h"
#include "data/kelNFeDataSetContainer.h"
#include "foundation/kelNFeCodes.h"
#include "rules/kelRegrasDoContainer.h"
#include "support/TempDir.h"

namespace kel {

namespace {

using V = TVersaoEsquema;

const char kExpected[] = KELNFE_SOURCE_DIR "/tests/support/fixtures/lots_expected.txt";

std::string FixtureText(const std::string& aName) {
  std::ifstream in(KELNFE_SOURCE_DIR "/tests/support/fixtures/" + aName, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Values the writers escape or keep as they stand, and empty and absent positions.
const char kEscapes[] =
    "A|2.00|NFe|\n"
    "B|35|1234|VENDA & TROCA <1> \"A\" 'B'|1|55|1|4321|2011-04-15|||1|3550308|1|1||2|1|0|kel|||\n"
    "C|EMPRESA &amp; FILHOS &#233; R&#D|||||||\nC02|12345678000195|\n"
    "C05|RUA > 1|1||CENTRO|3550308|SAO PAULO|SP|01001000|1058|BRASIL||\n"
    "H|1|INFO &lt;A&gt; &#x41; &#;|\n"
    "I|001||PRODUTO É \"BOM\" & BARATO|12345678||5102|UN|1.5000|10.0000000000|15.00||UN|1.5000|10.0000000000|||||1|\n"
    "M|\nN|\nN02|0|00|3|100.00|18.00|18.00|\n"
    "W|\nW02|100.00|18.00|0.00|0.00|15.00|0.00|0.00|0.00|0.00|0.00|0.00|0.00|0.00|15.00|\n"
    "X|9|\nZ||OBS & <MAIS>|\n";

// The lot a container holds: each infNFe followed by CR LF.
std::string Lot(TkelNFeDataSets& aContainer) {
  std::string out;
  for (int i = 0; i < aContainer.LoteNFe().Count(); ++i) out += aContainer.LoteNFe()[i] + "\r\n";
  return out;
}

std::string ConvertTxt(const std::string& aText, V aVersao, bool aRules) {
  TkelNFeDataSets container;
  container.SetVersaoEsquema(aVersao);
  container.SetXMLDicionario(test::NFeTemplateFile());
  container.ValidaRegrasNegocio = aRules;
  container.ValidaRegrasNegocioHalden = aRules;
  container.SetRegras(std::make_unique<TkelRegrasDoContainer>());
  container.Relogio = [] { return DataNFeToDate("2011-04-16") + 0.5; };
  TkelNFeRecToDs reader;
  reader.SetConteudo(aText);
  std::string out;
  try {
    reader.Converter(container);
    out = Lot(container);
  } catch (const std::exception& e) {
    out = Lot(container) + "! " + e.what() + "\n";
  }
  return out + reader.ErrorList().Text();
}

std::string ConvertKm4(const std::string& aText, V aVersao) {
  TkelNFeConvTXTDataSet reader;
  reader.SetVersaoEsquema(aVersao);
  reader.SetXMLDicionario(test::NFeTemplateFile());
  reader.SetConteudo(aText);
  try {
    return reader.Converter();
  } catch (const std::exception& e) {
    return std::string("! ") + e.what() + "\n";
  }
}

std::string AllLots() {
  const std::string inputs[][2] = {{"rich", FixtureText("txt_rich_2.00.txt")},
                                   {"real", FixtureText("txt_real_2.00.txt")},
                                   {"bench", bench::TxtLot(3)},
                                   {"escapes", kEscapes}};
  std::string out;
  for (V versao : {V::pl_006j, V::pl_005d})
    for (bool rules : {false, true})
      for (const auto& input : inputs) {
        out += "== " + input[0] + (versao == V::pl_006j ? " pl_006j" : " pl_005d") +
               (rules ? " rules" : "") + "\n";
        out += ConvertTxt(input[1], versao, rules);
      }
  for (V versao : {V::pl_006j, V::pl_005d}) {
    out += std::string("== km4 ") + (versao == V::pl_006j ? "pl_006j" : "pl_005d") + "\n";
    out += ConvertKm4(FixtureText("km4_rich.txt"), versao);
  }
  return out;
}

}  // namespace

TEST(ConvertedLot, IsByteForByteTheStoredText) {
  test::TempDir dir;
  test::ProgramDirScope scope(dir.Path());
  const std::string lots = AllLots();
  if (const char* write = std::getenv("KELNFE_WRITE_EXPECTED"); write && *write == '1') {
    std::ofstream(kExpected, std::ios::binary) << lots;
    GTEST_SKIP() << "written anew";
  }
  const std::string expected = FixtureText("lots_expected.txt");
  ASSERT_FALSE(expected.empty());
  if (lots == expected) return;
  std::size_t at = 0;
  while (at < lots.size() && at < expected.size() && lots[at] == expected[at]) ++at;
  FAIL() << "first difference at byte " << at << ":\n  stored: "
         << expected.substr(at > 80 ? at - 80 : 0, 200) << "\n  now:    " << lots.substr(at > 80 ? at - 80 : 0, 200);
}

}  // namespace kel
