// The rendered DANFE read back: the text of every block, the barcodes a scanner reads, the
// sheets of a long note, the emission types and the additional data that continues.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include <thread>

#include "DanfeDriver.h"
#include "DanfeNota.h"
#include "DanfeRenderer.h"
#include "danfe/DanfeTestSupport.h"
#include "kelNFELib.hpp"
#include "platform/rtl/Files.h"
#include "support/TempDir.h"

namespace kel::danfe {
namespace {

// The key as printed: 11 groups of 4 digits.
std::string Grupos(const std::string& aKey) {
  // A space goes before each group but the first: the 44 digits give steps 0, 4 ... 40, hence 11
  // groups and 10 spaces.
  std::string out;
  for (std::size_t i = 0; i < aKey.size(); i += 4) out += (i ? " " : "") + aKey.substr(i, 4);
  return out;
}

// Each test gets its own fixture, and so a fresh folder. Two exports under the same name in one
// test write to the same file, so whatever is needed from the first must be read before the
// second.
class DanfeRender : public ::testing::Test {
 protected:
  // Exports the XML and returns the PDF file.
  std::string Export(const std::string& aXml, DanfeParams p = {}, const std::string& aName = "d.pdf") {
    // p is a copy, so the caller can use its parameters again for another export without finding
    // this path in them.
    p.SalvarComo = Dir.File(aName);
    DanfeDriver d(p);
    d.Exportar(aXml);
    // Holds the warnings of the latest export that returned. If Exportar throws, this line is
    // skipped and the former list stays.
    Avisos = d.Avisos();
    return p.SalvarComo;
  }
  test::TempDir Dir;
  std::vector<std::string> Avisos;
};

TEST_F(DanfeRender, RichNoteShowsEveryBlockWithItsValuesAndAReadableKey) {
  const std::string inf = test::NormalInf();
  const std::string pdf = Export(test::AsProc(inf));
  const std::string t = test::PdfText(pdf);
  for (const char* label :
       {"RECEBEMOS DE EMPRESA TESTE LTDA", "DATA DE RECEBIMENTO", "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR",
        "DANFE", "DOCUMENTO AUXILIAR DA NOTA", "FISCAL ELETRÔNICA", "0 - ENTRADA", "1 - SAÍDA", "FOLHA 1/1",
        "CHAVE DE ACESSO", "Consulta de autenticidade", "NATUREZA DA OPERAÇÃO",
        "PROTOCOLO DE AUTORIZAÇÃO DE USO", "INSCRIÇÃO ESTADUAL DO SUBST. TRIB.", "DESTINATÁRIO / REMETENTE",
        "DATA DA EMISSÃO", "DATA DA SAÍDA/ENTRADA", "HORA DA SAÍDA", "FATURA / DUPLICATAS",
        "CÁLCULO DO IMPOSTO", "BASE DE CÁLCULO DO ICMS SUBSTITUIÇÃO", "VALOR TOTAL DA NOTA",
        "OUTRAS DESPESAS ACESSÓRIAS", "TRANSPORTADOR / VOLUMES TRANSPORTADOS", "FRETE POR CONTA",
        "CÓDIGO ANTT", "PESO LÍQUIDO", "DADOS DO PRODUTO / SERVIÇO", "NCM/SH", "CÁLCULO DO ISSQN",
        "INSCRIÇÃO MUNICIPAL", "DADOS ADICIONAIS", "INFORMAÇÕES COMPLEMENTARES", "RESERVADO AO FISCO"})
    EXPECT_NE(t.find(label), std::string::npos) << label;
  for (const char* value :
       {"EMPRESA TESTE LTDA", "12.345.678/0001-95", "11.222.333/0001-81", "99.888.777/0001-66",
        "CEP 01001-000", "20000-000", "(11) 3333-4444", "Nº 000.004.321", "SÉRIE 1",
        "135110000012345 - 15/04/2011 10:15:30",
        "VENDA DE PRODUCAO DO ESTABELECIMENTO", "15/04/2011", "16/04/2011", "10:30:00", "4321-1",
        "15/05/2011", "1.350,00", "2.629,40", "2.600,00", "1.000,0000", "0 - EMITENTE", "ABC1234",
        "1.061,000", "PRODUTO IMPORTADO", "PRODUTO COM GARANTIA", "30049099", "110", "OLEO DIESEL",
        "PEDIDO 123", "REGIME ESPECIAL 123", "SEM VALOR FISCAL"})
    EXPECT_NE(t.find(value), std::string::npos) << value;
  // A normal emission carries neither the contingency phrase nor its data.
  EXPECT_NE(t.find(Grupos(test::KeyOf(inf))), std::string::npos);
  EXPECT_EQ(t.find("Danfe em contingência"), std::string::npos);
  EXPECT_EQ(t.find("DADOS DA NF-e"), std::string::npos);
  // Comparing the whole list also rules out a second code, such as the data barcode of a
  // contingency note.
  EXPECT_EQ(test::Barcodes(pdf, 1), std::vector<std::string>{test::KeyOf(inf)});
}

TEST_F(DanfeRender, AFirstLayoutNoteRendersToo) {
  const std::string inf = test::ReadSourceFile("tests/support/fixtures/infNFe_rich_pl005d.xml");
  DanfeParams p;
  p.Versao = "3.0";
  const std::string pdf = Export(test::AsNFe(inf), p);
  EXPECT_NE(test::PdfText(pdf).find("CLIENTE TESTE SA"), std::string::npos);
  const auto codes = test::Barcodes(pdf, 1);  // the key, and the contingency data (tpEmis 2)
  ASSERT_EQ(codes.size(), 2u);
  // Barcodes sorts what it reads, so index 0 is the lowest string and not the code drawn first on
  // the page.
  EXPECT_EQ(codes[0], test::KeyOf(inf));
}

TEST_F(DanfeRender, FontsAreEmbeddedAsSubsetsAndPagesHoldNoImages) {
  const std::string pdf = Export(test::AsProc(test::NormalInf()));
  const std::string fonts = test::Output(std::string(PDFFONTS) + " '" + pdf + "'");
  // The trailing space matters: without it the bold font's name would match as well, and a missing
  // regular font would go unnoticed.
  EXPECT_NE(fonts.find("LiberationSans "), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("LiberationSans-Bold"), std::string::npos) << fonts;
  // pdffonts prints yes or no in its columns for embedding, subsetting and the Unicode map, so a
  // single no for any font fails here.
  EXPECT_EQ(fonts.find(" no "), std::string::npos) << "every font embedded and subset: " << fonts;
  const std::string images = test::Output(std::string(PDFIMAGES) + " -list '" + pdf + "'");
  EXPECT_EQ(test::Count(images, "\n"), 2) << images;  // the two heading lines only
}

TEST_F(DanfeRender, SixtyItemsRunOverSheetsEachItemOnExactlyOne) {
  const std::string pdf = Export(test::AsProc(test::WithItems(test::NormalInf(), 60)));
  const int n = test::PdfPages(pdf);
  ASSERT_GE(n, 2);
  // Slot 0 stays unused so that the index is the item number, 1 to 60.
  std::vector<int> seen(61, 0);
  for (int page = 1; page <= n; ++page) {
    const std::string t = test::PdfText(pdf, page);
    EXPECT_NE(t.find("FOLHA " + std::to_string(page) + "/" + std::to_string(n)), std::string::npos) << page;
    EXPECT_NE(t.find("EMPRESA TESTE LTDA"), std::string::npos) << page;
    EXPECT_NE(t.find(Grupos(test::KeyOf(test::NormalInf()))), std::string::npos) << page;
    // Compares two truth values: the receipt stub must be on page 1 and must be absent from the
    // later ones.
    EXPECT_EQ(t.find("RECEBEMOS DE") != std::string::npos, page == 1) << page;
    for (int i = 1; i <= 60; ++i) {
      char code[16];
      // Must keep the format WithItems uses for cProd, otherwise nothing is found and the counts
      // stay 0.
      std::snprintf(code, sizeof code, "P%04d", i);
      // Counts are added up over the pages, so an item lost at a page break ends at 0 and one
      // repeated on the next sheet ends at 2.
      seen[static_cast<std::size_t>(i)] += test::Count(t, code);
    }
  }
  for (int i = 1; i <= 60; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], 1) << "item " << i;
}

TEST_F(DanfeRender, ContingencyOnSecurityPaperPrintsTheDataBarcode) {
  // The fixture itself: tpEmis 2, homologation.
  const std::string inf = test::RichInfNFe();
  const std::string pdf = Export(test::AsNFe(inf));
  const std::string t = test::PdfText(pdf);
  EXPECT_NE(t.find("DADOS DA NF-e"), std::string::npos);
  EXPECT_NE(t.find("3521 2345 6780 0019 5000 0000 0262 9401 1152"), std::string::npos);
  EXPECT_NE(t.find("Danfe em contingência - Impresso em decorrência de problemas técnicos"), std::string::npos);
  EXPECT_NE(t.find("SEM VALOR FISCAL"), std::string::npos);
  EXPECT_NE(t.find("SEFAZ DE ORIGEM"), std::string::npos);
  // In the order Barcodes returns, sorted as text: 3511... comes before 3521... In the second
  // code, 352 is followed by the CNPJ 12345678000195 and then by 00000000262940, the 2.629,40 of
  // the rich note in cents.
  const std::vector<std::string> want = {"35110412345678000195550010000043212000012346",
                                         "352123456780001950000000026294011152"};
  EXPECT_EQ(test::Barcodes(pdf, 1), want);
}

TEST_F(DanfeRender, PhrasesFollowEmissionTypeAndEnvironment) {
  const std::string dpecText =
      "DANFE impresso em contingência - DPEC regularmente recebida pela Receita Federal do Brasil";
  // The same parameters serve both halves of the test. The second export therefore shows that the
  // DPEC data and the homologation phrase stay off the page when the note does not call for them,
  // even though they are set.
  DanfeParams p;
  p.ProtocoloDPEC = "123456789012345";
  p.DataHoraDPEC = "2011-04-15T11:00:00";
  p.FraseHomologacao = "HOMOLOGACAO SEM VALOR";
  // tpEmis is one of the fields the key is built from, so the key has to be made again after
  // changing it.
  std::string dpec = test::Rekeyed(test::WithTag(test::RichInfNFe(), "tpEmis", "4"));
  std::string t = test::PdfText(Export(test::AsNFe(dpec), p));
  EXPECT_NE(t.find(dpecText), std::string::npos);
  EXPECT_NE(t.find("NÚMERO DE REGISTRO DPEC"), std::string::npos);
  EXPECT_NE(t.find("123456789012345 - 15/04/2011 11:00:00"), std::string::npos);
  EXPECT_NE(t.find("HOMOLOGACAO SEM VALOR"), std::string::npos);
  // Reads the file just exported, before the next export replaces it. One code means that emission
  // type 4 gets the key but no data barcode, unlike type 2.
  EXPECT_EQ(test::Barcodes(Dir.File("d.pdf"), 1).size(), 1u);

  // AsProc writes tpAmb 2 into the protocol whatever the note says, so the missing phrase below
  // also shows that the note's own tpAmb decides.
  const std::string producao = test::Rekeyed(test::WithTag(test::WithTag(test::RichInfNFe(), "tpEmis", "1"), "tpAmb", "1"));
  t = test::PdfText(Export(test::AsProc(producao), p));
  EXPECT_EQ(t.find("HOMOLOGACAO SEM VALOR"), std::string::npos);
  EXPECT_EQ(t.find("contingência"), std::string::npos);
}

// Pixels of the first page, rendered in grey at 20 dpi, that are of the marks' light grey.
int LightGreyPixels(const std::string& aPdf) {
  // With no output name pdftoppm writes the image to standard output: a short text header, then
  // one byte for each pixel.
  const std::string pgm = test::Output(std::string(PDFTOPPM) + " -r 20 -f 1 -l 1 -gray '" + aPdf + "'");
  std::istringstream in(pgm);
  std::string magic;
  // If the command yields nothing these stay 0, the loop does not run and the result is 0.
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  // Takes the single whitespace byte that ends the header. Left in place, it would be read as the
  // first pixel and shift the rest by one.
  in.get();
  int n = 0;
  for (int i = 0; i < w * h; ++i) {
    const int v = in.get();
    // Leaves out the white of the paper (255) and dark text. Smoothed edges of ordinary text can
    // fall in this range too, so callers compare with an unmarked page instead of expecting 0.
    if (v >= 150 && v <= 235) ++n;
  }
  return n;
}

// The protocol's status: a cancelled or a denied invoice says so across every page (a grey
// word along the diagonal, each its own); an authorised one carries no such mark. The words
// are drawn as glyphs along the diagonal, which pdftotext does not give back as text.
TEST_F(DanfeRender, ACancelledOrDeniedInvoiceSaysSoAcrossThePage) {
  const std::string autorizada = test::AsProc(test::NormalInf());
  const std::string status = "<cStat>100</cStat>";
  // The lambda replaces this text, and a replace at npos would throw, so the test stops here if
  // the protocol's wording has changed.
  ASSERT_NE(autorizada.find(status), std::string::npos);
  // Exports the same note with another status in the protocol and measures its first page. The
  // status also names the file, so the exports do not overwrite each other.
  auto grey = [&](const std::string& aStat) {
    std::string proc = autorizada;
    proc.replace(proc.find(status), status.size(), "<cStat>" + aStat + "</cStat>");
    return LightGreyPixels(Export(proc, {}, aStat + ".pdf"));
  };
  const int base = grey("100");
  // Status 150 must give the very same count as 100, meaning that nothing grey was added to the
  // page.
  EXPECT_EQ(grey("150"), base);
  std::map<std::string, int> marked;
  for (const char* stat : {"101", "151", "110", "302"}) {
    marked[stat] = grey(stat);
    // The margin keeps a stray pixel from passing as a mark. At 20 dpi an A4 page has roughly 165
    // x 234 pixels, so a word across it adds far more than a few.
    EXPECT_GT(marked[stat], base + 200) << stat;
  }
  // The words cannot be read back, so the pixel count stands in for them: equal counts for the
  // same word, different counts for different ones.
  EXPECT_EQ(marked["101"], marked["151"]);  // the same word
  EXPECT_EQ(marked["110"], marked["302"]);
  EXPECT_NE(marked["101"], marked["110"]);  // another word
}

TEST_F(DanfeRender, LandscapeNotesGetLandscapeSheetsWithTheStubAlongTheEdge) {
  const std::string inf = test::Rekeyed(test::WithTag(test::NormalInf(), "tpImp", "2"));
  const std::string pdf = Export(test::AsProc(inf));
  const std::string info = test::Output(std::string(PDFINFO) + " '" + pdf + "'");
  // 841.89 x 595.276 points at 72 to the inch are 297 x 210 mm, an A4 sheet lying on its side.
  EXPECT_NE(info.find("841.89 x 595.276 pts"), std::string::npos) << info;
  const std::string t = test::PdfText(pdf);
  EXPECT_NE(t.find("DATA DE RECEBIMENTO"), std::string::npos);
  EXPECT_NE(t.find("DADOS DO PRODUTO / SERVIÇO"), std::string::npos);
  EXPECT_EQ(test::Barcodes(pdf, 1), std::vector<std::string>{test::KeyOf(inf)});
  // Forced landscape for a portrait note.
  DanfeParams p;
  p.ForcarPaisagem = true;
  EXPECT_NE(test::Output(std::string(PDFINFO) + " '" + Export(test::AsProc(test::NormalInf()), p) + "'")
                .find("841.89 x 595.276 pts"),
            std::string::npos);
}

TEST_F(DanfeRender, AdditionalDataIsCutAtTheDelimiterAndContinuesOnTheNextSheet) {
  std::string cpl;
  // Gives LINHA1|LINHA2|...|LINHA12, with the delimiter between the lines and none at either end.
  for (int i = 1; i <= 12; ++i) cpl += (i > 1 ? "|" : "") + std::string("LINHA") + std::to_string(i);
  DanfeParams p;
  // Four lines fit on the first sheet, which leaves LINHA5 to LINHA12 for the second.
  p.InfCplMaxRow = 4;
  const std::string inf = test::WithTag(test::NormalInf(), "infCpl", cpl);
  const std::string pdf = Export(test::AsProc(inf), p);
  ASSERT_EQ(test::PdfPages(pdf), 2);
  const std::string first = test::PdfText(pdf, 1), second = test::PdfText(pdf, 2);
  for (int i = 1; i <= 12; ++i) {
    // The line break closes the word. Without it LINHA1 would also be found in LINHA10, LINHA11
    // and LINHA12.
    const std::string l = "LINHA" + std::to_string(i) + "\n";
    EXPECT_EQ(test::Count(first, l) + test::Count(second, l), 1) << l;
    EXPECT_EQ(first.find(l) != std::string::npos, i <= 4) << l;
  }
  EXPECT_NE(second.find("DADOS ADICIONAIS (CONTINUAÇÃO)"), std::string::npos);
  EXPECT_NE(second.find("FOLHA 2/2"), std::string::npos);
}

// Texts far longer than their boxes wrap and continue; none is lost, none is drawn outside.
TEST_F(DanfeRender, LongTextsWrapAndContinueWithoutLoss) {
  std::string descr;
  // The words W1000X to W1499X all differ, and the closing X shows that a word was not cut short.
  for (int i = 0; i < 500; ++i) descr += "W" + std::to_string(1000 + i) + "X ";  // ~5,000 chars
  // Each word carries the length of the text before it, so they run Z100000, Z100008, Z100016 and
  // so on without a repeat.
  std::string cpl;
  while (cpl.size() < 100 * 1024) cpl += "Z" + std::to_string(100000 + cpl.size()) + " ";
  // The three items share this description, which is why each of its words is expected three times
  // below.
  std::string inf = test::WithItems(test::NormalInf(), 3, descr);
  inf = test::WithTag(inf, "infCpl", cpl);
  const std::string pdf = Export(test::AsProc(inf));
  const int n = test::PdfPages(pdf);
  ASSERT_GT(n, 2);
  std::string all;
  for (int page = 1; page <= n; ++page) all += test::PdfText(pdf, page);
  // A sample of 14 words, from 0 to 481 in steps of 37, since each check searches the text of the
  // whole document.
  for (int i = 0; i < 500; i += 37)
    EXPECT_EQ(test::Count(all, "W" + std::to_string(1000 + i) + "X"), 3) << i;
  for (std::size_t at = 0; at < cpl.size(); at += 9973) {
    // at usually lands inside a word, so the search moves to the next start: 9973 leads to
    // position 9976 and the word Z109976.
    const std::size_t z = cpl.find('Z', at);
    const std::string word = cpl.substr(z, cpl.find(' ', z) - z);
    EXPECT_EQ(test::Count(all, word), 1) << word;
  }
}

TEST_F(DanfeRender, OddInvoicesStillGiveSoundPages) {
  // No items, an unknown delimiter, a key that is not one when business rules are off.
  std::string inf = test::NormalInf();
  // Joins what precedes the first item to what follows the last; 6 is the length of the closing
  // tag. This relies on the items standing next to each other.
  inf = inf.substr(0, inf.find("<det ")) + inf.substr(inf.rfind("</det>") + 6);
  EXPECT_EQ(test::PdfPages(Export(test::AsNFe(inf))), 1);
  DanfeParams p;
  p.ValidarRegrasNegocio = false;
  std::string semChave = test::NormalInf();
  // 51 characters are the 7 of the prefix and the 44 of the key. The closing quote is not among
  // them and still ends the attribute.
  semChave.replace(semChave.find("Id=\"NFe"), 51, "Id=\"NFe123");
  const std::string pdf = Export(test::AsNFe(semChave), p, "preview.pdf");
  EXPECT_NE(test::PdfText(pdf).find("DANFE"), std::string::npos);
  // The short key is tolerated as text, but no barcode is drawn for it.
  EXPECT_TRUE(test::Barcodes(pdf, 1).empty());
}

TEST_F(DanfeRender, BusinessRulesRejectAKeyWithAWrongCheckDigit) {
  std::string inf = test::NormalInf();
  // 7 skips the prefix and 43 leads to the last of the 44 digits, the check digit.
  const std::size_t dv = inf.find("Id=\"NFe") + 7 + 43;
  // Moves to the next digit, with 9 going round to 0, so the result is still a digit but never the
  // right one.
  inf[dv] = inf[dv] == '9' ? '0' : static_cast<char>(inf[dv] + 1);
  try {
    Export(test::AsNFe(inf));
    FAIL();
  } catch (const EkelException& e) {
    EXPECT_NE(e.Message().find("chave de acesso"), std::string::npos) << e.Message();
  }
  // The rejection must also leave no file behind under the requested name.
  EXPECT_FALSE(rtl::FileExists(Dir.File("d.pdf")));
}

TEST_F(DanfeRender, TheIssuersLogoIsDrawnWhenItIsAPng) {
  // A 2x2 PNG written by cairo itself.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2, 2);
  cairo_surface_write_to_png(s, Dir.File("logo.png").c_str());
  cairo_surface_destroy(s);
  DanfeParams p;
  p.LogotipoEmitente = Dir.File("logo.png");
  const std::string pdf = Export(test::AsProc(test::NormalInf()), p);
  EXPECT_TRUE(Avisos.empty());
  // The two heading lines of the listing and one line for the logo.
  EXPECT_EQ(test::Count(test::Output(std::string(PDFIMAGES) + " -list '" + pdf + "'"), "\n"), 3);

  Dir.Write("nologo.png", "this is not an image");
  // One file exists but is no image, the other does not exist. Either way the export goes on
  // without the logo and gives one warning that names the path.
  for (const std::string& logo : {Dir.File("nologo.png"), Dir.File("missing.png")}) {
    p.LogotipoEmitente = logo;
    const std::string sem = Export(test::AsProc(test::NormalInf()), p, "sem.pdf");
    ASSERT_EQ(Avisos.size(), 1u) << logo;
    EXPECT_NE(Avisos[0].find(logo), std::string::npos) << Avisos[0];
    EXPECT_NE(test::PdfText(sem).find("DANFE"), std::string::npos);
  }
}

TEST_F(DanfeRender, PngPagesOnePerSheetAt150Dpi) {
  DanfeParams p;
  DanfeDriver d(p);
  const auto files = d.Paginas(test::AsProc(test::WithItems(test::NormalInf(), 60)), Dir.Path());
  ASSERT_GE(files.size(), 2u);
  const std::string key = test::KeyOf(test::NormalInf());
  // The files are named after the access key and the sheet number, counted from 1.
  EXPECT_EQ(files[0], Dir.File(key + "-1.png"));
  cairo_surface_t* s = cairo_image_surface_create_from_png(files[0].c_str());
  // 210 mm at 150 dpi are 1240.2 pixels and 297 mm are 1753.9, rounded to 1240 and 1754.
  EXPECT_EQ(cairo_image_surface_get_width(s), 1240);
  EXPECT_EQ(cairo_image_surface_get_height(s), 1754);
  cairo_surface_destroy(s);
  // A folder that does not exist is reported as an error instead of being created.
  EXPECT_THROW(d.Paginas(test::AsProc(test::NormalInf()), Dir.File("no/such/folder")), EkelException);
}

}  // namespace
}  // namespace kel::danfe

namespace kel::danfe {
namespace {

// Hosts may call the driver from several threads: each keeps its own fonts and surfaces.
TEST(DanfeThreads, SeveralThreadsExportAtOnce) {
  test::TempDir dir;
  const std::string xml = test::AsProc(test::WithItems(test::NormalInf(), 12));
  std::vector<std::thread> threads;
  // Sized before the threads start and written by each thread in its own slot, so no lock is
  // needed.
  std::vector<std::string> errors(4);
  // The lambda takes t by value because the loop goes on changing it while the threads run; the
  // rest is shared by reference and outlives them.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      try {
        for (int i = 0; i < 3; ++i) {
          DanfeParams p;
          p.SalvarComo = dir.File("t" + std::to_string(t) + "-" + std::to_string(i) + ".pdf");
          DanfeDriver(p).Exportar(xml);
        }
      } catch (const std::exception& e) {
        // An exception that left the thread function would end the whole program, so its text is
        // kept for the main thread to check.
        errors[static_cast<std::size_t>(t)] = e.what();
      }
    });
  // The joins must come before the checks: until then the slots and the files may still be being
  // written.
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(errors[static_cast<std::size_t>(t)], "");
    // Run 2 is the last of each thread's three, and P0012 is the last of the 12 items, so its
    // presence shows that the note was rendered to the end.
    EXPECT_NE(test::PdfText(dir.File("t" + std::to_string(t) + "-2.pdf")).find("P0012"), std::string::npos);
  }
}

}  // namespace
}  // namespace kel::danfe
