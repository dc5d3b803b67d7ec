// The DANFE NFC-e on a roll read back as a person and a scanner would: the text of the PDF
// (pdftotext), its QR code (zbarimg), the roll's width and length, the ESC/POS commands
// decoded by a small reader, the bytes a raw IPP queue receives, and the roll models.
#include <cairo.h>
#include <iconv.h>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "DanfeBobinaConteudo.h"
#include "DanfeBobinaModelo.h"
#include "DanfeDriver.h"
#include "DanfeEscPos.h"
#include "DanfeNota.h"
#include "danfe/DanfeIppPrinter.h"
#include "danfe/DanfeTestSupport.h"
#include "kelNFELib.hpp"
#include "platform/rtl/Files.h"
#include "support/TempDir.h"

namespace kel::danfe {
namespace {

constexpr const char* kChave = "35260711222333000181650010000001231000045675";
constexpr const char* kGrupos = "3526 0711 2223 3300 0181 6500 1000 0001 2310 0004 5675";

// The processed NFC-e of layout 4.00: one item, homologation, cash with change, no consumer.
std::string Nfce() { return test::ReadSourceFile("tests/danfe/fixtures/nfce-4.00.xml"); }

std::string QrCodeOf(const std::string& aXml) { return test::Tag(aXml, "qrCode"); }

std::string Modelo(const char* aNome) {
  return std::string(KELNFE_SOURCE_DIR) + "/resources/Templates/vm70/Danfe/" + aNome;
}

// The QR codes zbarimg reads on page aPage.
std::vector<std::string> QrCodes(const std::string& aPdf, int aPage = 1, int aDpi = 300) {
  const std::string png = aPdf + "-qr";
  test::Output(std::string(PDFTOPPM) + " -r " + std::to_string(aDpi) + " -f " +
               std::to_string(aPage) + " -l " + std::to_string(aPage) + " -singlefile -png '" +
               aPdf + "' '" + png + "'");
  std::istringstream lines(test::Output(std::string(ZBARIMG) + " -q '" + png + ".png'"));
  std::vector<std::string> codes;
  for (std::string l; std::getline(lines, l);)
    if (l.rfind("QR-Code:", 0) == 0) codes.push_back(l.substr(8));
  return codes;
}

std::size_t Colunas(const std::string& aUtf8) {
  std::size_t n = 0;
  for (unsigned char c : aUtf8) n += (c & 0xC0) != 0x80;
  return n;
}

std::string Export(const test::TempDir& aDir, const std::string& aXml, DanfeParams p = {},
                   const std::string& aName = "nfce.pdf") {
  p.SalvarComo = aDir.File(aName);
  DanfeDriver(p).Exportar(aXml);
  return p.SalvarComo;
}

TEST(DanfeBobina, ThePdfOfEachRollReadsBackWithItsQrCode) {
  test::TempDir dir;
  const struct {
    const char* Modelo;  // empty: the built-in model of a consumer's note
    double Largura;
    int Itens;
    bool Offline;  // the long QR code of version 3 offline, with its signature
  } casos[] = {{"", 80, 1, false}, {"", 80, 60, false}, {"nfce58.rtm", 58, 1, true},
               {"nfce58.rtm", 58, 60, false}};
  const std::string offline =
      "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=" + std::string(kChave) +
      "|3|2|05|37.80|2|12345678909|" + std::string(340, 'A') + "Zz09+/==";
  double altura1 = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.Modelo) + " " + std::to_string(c.Itens));
    DanfeParams p;
    if (*c.Modelo) p.ModeloNFCe = Modelo(c.Modelo);
    std::string xml = test::WithItems(Nfce(), c.Itens);
    if (c.Offline) xml = test::WithTag(xml, "qrCode", offline);
    const std::string pdf = Export(dir, xml, p);
    ASSERT_EQ(test::PdfPages(pdf), 1);
    const auto [largura, altura] = test::PageSize(pdf);
    EXPECT_NEAR(largura, c.Largura, 0.1);
    if (c.Itens == 1) altura1 = std::max(altura1, altura);
    else EXPECT_GT(altura, altura1 + 59 * 4);  // the roll grows with the items
    EXPECT_EQ(QrCodes(pdf), std::vector<std::string>{QrCodeOf(xml)});

    // Lines broken at the roll's width read as one text.
    const std::string t = std::regex_replace(test::PdfText(pdf), std::regex(R"(\s+)"), " ");
    for (const char* s :
         {"MERCADO DO BAIRRO LTDA", "CNPJ: 11.222.333/0001-81", "RUA DAS FLORES, 100, CENTRO",
          "Documento Auxiliar da Nota Fiscal de Consumidor Eletrônica", "CAFÉ TORRADO E MOÍDO",
          "Qtde. total de itens", "Valor a Pagar R$", "37,80", "FORMA DE PAGAMENTO",
          "01 - DINHEIRO", "50,00", "Troco R$", "12,20", "CONSUMIDOR NÃO IDENTIFICADO",
          "EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL",
          "Consulte pela Chave de Acesso em",
          "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica",
          "NFC-e nº 000.000.123", "Série 1", "05/07/2026 10:30:00",
          "Protocolo de autorização: 135260000012345", "Consulta via leitor de QR Code",
          "Tributos Totais Incidentes", "5,10", "OBRIGADO PELA PREFERÊNCIA", "VOLTE SEMPRE"})
      EXPECT_NE(t.find(s), std::string::npos) << s << "\n" << t;
    // The key in groups of four, broken between groups where the roll is narrow.
    EXPECT_NE(t.find(kGrupos), std::string::npos) << t;
    for (int i = 1; i <= c.Itens; ++i) {
      char code[16];
      std::snprintf(code, sizeof code, "P%04d", i);
      EXPECT_EQ(test::Count(t, code), 1) << code;
    }
    EXPECT_EQ(test::Count(t, "Protocolo de autorização"), 1);
  }
}

// The most items a note may have run past the longest page a PDF reader takes: the roll goes
// on over pages, each item on exactly one, the QR code after the last.
TEST(DanfeBobina, ANoteLongerThanAPageGoesOnOverPagesWithNothingCut) {
  test::TempDir dir;
  DanfeParams p;
  p.ModeloNFCe = Modelo("nfce58.rtm");
  const std::string pdf = Export(dir, test::WithItems(Nfce(), 990), p);
  const int paginas = test::PdfPages(pdf);
  ASSERT_GE(paginas, 2);
  for (int i = 1; i <= paginas; ++i) EXPECT_LE(test::PageSize(pdf, i).second, 5000.1) << i;
  const std::string t = test::PdfText(pdf);
  for (int i = 1; i <= 990; i += 7) {
    char code[16];
    std::snprintf(code, sizeof code, "P%04d", i);
    EXPECT_EQ(test::Count(t, code), 1) << code;
  }
  EXPECT_EQ(QrCodes(pdf, paginas, 150), std::vector<std::string>{QrCodeOf(Nfce())});
}

TEST(DanfeBobina, ConsumerEmissionTypeAndEnvironmentChangeWhatIsPrinted) {
  test::TempDir dir;
  const std::string dest =
      "<dest><CPF>12345678909</CPF><xNome>MARIA DA SILVA</xNome><indIEDest>9</indIEDest></dest>";
  std::string identificado = Nfce();
  identificado.insert(identificado.find("<det "), dest);
  // Offline contingency in production: no protocol yet.
  std::string offline = test::WithTag(test::WithTag(Nfce(), "tpEmis", "9"), "tpAmb", "1");
  offline.erase(offline.find("<protNFe"), offline.find("</protNFe>") + 10 - offline.find("<protNFe"));
  const struct {
    std::string Xml;
    std::vector<std::string> Tem, NaoTem;
  } casos[] = {
      {identificado, {"CONSUMIDOR - CPF: 123.456.789-09", "MARIA DA SILVA"},
       {"CONSUMIDOR NÃO IDENTIFICADO"}},
      {offline, {"EMITIDA EM CONTINGÊNCIA", "Pendente de autorização"},
       {"HOMOLOGAÇÃO", "Protocolo de autorização"}},
  };
  for (const auto& c : casos) {
    const std::string t =
        std::regex_replace(test::PdfText(Export(dir, c.Xml)), std::regex(R"(\s+)"), " ");
    for (const auto& s : c.Tem) EXPECT_NE(t.find(s), std::string::npos) << s << "\n" << t;
    for (const auto& s : c.NaoTem) EXPECT_EQ(t.find(s), std::string::npos) << s << "\n" << t;
  }
}

TEST(DanfeBobina, TheModelFilePicksTheRollAndMixedLotsAreRefused) {
  test::TempDir dir;
  // A sheet note printed with a roll model given as the model of the call.
  DanfeParams p;
  p.ModeloRetrato = p.ModeloPaisagem = Modelo("nfce58.rtm");
  const std::string pdf = Export(dir, test::AsProc(test::NormalInf()), p);
  EXPECT_NEAR(test::PageSize(pdf).first, 58, 0.1);
  EXPECT_NE(test::PdfText(pdf).find("DANFE - Documento Auxiliar da Nota Fiscal Eletrônica"),
            std::string::npos);

  // nfce80.rtm beside the portrait model is the consumer's notes' model.
  ASSERT_TRUE(rtl::ForceDirectories(dir.File("modelos")));
  dir.Write("modelos/retrato.rtm", test::ReadSourceFile("resources/Templates/vm40/Danfe/retrato.rtm"));
  dir.Write("modelos/nfce80.rtm", "[Bobina]\r\nLargura=72\r\n");
  DanfeParams beside;
  beside.ModeloRetrato = dir.File("modelos/retrato.rtm");
  EXPECT_NEAR(test::PageSize(Export(dir, Nfce(), beside)).first, 72, 0.1);

  // NFC-e and NF-e in one XML: each model is printed apart, nothing is written.
  const std::string lote = "<lote>" + Nfce().substr(Nfce().find("<NFe ")) + test::AsNFe(test::NormalInf()) + "</lote>";
  const std::string lotXml = std::regex_replace(lote, std::regex(R"(</nfeProc>)"), "");
  const std::string m = Message([&] { Export(dir, lotXml, {}, "misto.pdf"); });
  EXPECT_NE(m.find("modelo 65"), std::string::npos) << m;
  EXPECT_FALSE(rtl::FileExists(dir.File("misto.pdf")));
}

// Editing for a consumer's note opens its roll model, written beside the portrait model when
// missing; its pages as images are the roll's.
TEST(DanfeBobina, EditAndPagesFollowTheRoll) {
  test::TempDir dir;
  dir.Write("editor.sh", "#!/bin/sh\necho \"$1\" > '" + dir.File("editor.log") + "'\n");
  ::chmod(dir.File("editor.sh").c_str(), 0700);
  EnvScope visual("VISUAL", dir.File("editor.sh"));
  DanfeParams p;
  p.ModeloRetrato = dir.File("retrato.rtm");
  p.ModeloPaisagem = dir.File("paisagem.rtm");
  EXPECT_EQ(DanfeDriver(p).Editar(Nfce()), dir.File("nfce80.rtm"));
  EXPECT_EQ(dir.Read("editor.log"), dir.File("nfce80.rtm") + "\n");
  EXPECT_EQ(dir.Read("nfce80.rtm"), TextoModeloBobina(ModeloBobinaInterno()));
  EXPECT_FALSE(rtl::FileExists(dir.File("retrato.rtm")));

  ASSERT_TRUE(rtl::ForceDirectories(dir.File("png")));
  p.ModeloNFCe = Modelo("nfce58.rtm");
  const auto files = DanfeDriver(p).Paginas(Nfce(), dir.File("png"));
  ASSERT_EQ(files, std::vector<std::string>{dir.File("png/") + kChave + "-1.png"});
  // The PNG's width in its IHDR chunk: 58 mm at 203 dpi, a thermal printer's resolution.
  const std::string png = dir.Read("png/" + std::string(kChave) + "-1.png");
  ASSERT_GT(png.size(), 24u);
  const auto byte = [&](int i) { return static_cast<unsigned>(static_cast<unsigned char>(png[i])); };
  EXPECT_EQ(byte(16) << 24 | byte(17) << 16 | byte(18) << 8 | byte(19), 464u);
}

// The issuer's logo heads the roll; one that cannot be read is a warning and the roll is
// printed without it.
TEST(DanfeBobina, TheIssuersLogoHeadsTheRoll) {
  test::TempDir dir;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 20);
  cairo_surface_write_to_png(s, dir.File("logo.png").c_str());
  cairo_surface_destroy(s);
  dir.Write("nologo.png", "not a PNG");
  for (const std::string& logo : {dir.File("logo.png"), dir.File("nologo.png")}) {
    DanfeParams p;
    p.LogotipoEmitente = logo;
    p.SalvarComo = dir.File("logo.pdf");
    DanfeDriver d(p);
    d.Exportar(Nfce());
    const bool lido = logo == dir.File("logo.png");
    EXPECT_EQ(d.Avisos().size(), lido ? 0u : 1u) << logo;
    // pdfimages: two lines of heading, then the logo (when read) and the QR code's stencil.
    const std::string imagens = test::Output(std::string(PDFIMAGES) + " -list '" + p.SalvarComo + "'");
    EXPECT_EQ(test::Count(imagens, "\n"), lido ? 4 : 3) << imagens;
    EXPECT_EQ(QrCodes(p.SalvarComo), std::vector<std::string>{QrCodeOf(Nfce())});
  }
}

TEST(DanfeBobinaModelo, ShippedModelsAreTheBuiltInOnesAndBrokenOnesSayWhy) {
  for (const auto& [nome, largura] : {std::pair{"nfce80.rtm", 80.0}, std::pair{"nfce58.rtm", 58.0}}) {
    std::string aviso;
    const ModeloBobina m = CarregarModeloBobina(Modelo(nome), aviso);
    EXPECT_EQ(aviso, "") << nome;
    EXPECT_TRUE(EhModeloBobina(Modelo(nome)));
    EXPECT_EQ(TextoModeloBobina(m), TextoModeloBobina(ModeloBobinaInterno(largura))) << nome;
  }
  test::TempDir dir;
  const struct {
    const char* Texto;
    const char* Motivo;
  } casos[] = {
      {"[Bobina]\r\nLargura=300\r\n", "Bobina/Largura fora de 40 a 120"},
      {"[Bobina]\r\n[Impressao]\r\nFormato=ZPL\r\n", "Formato ZPL"},
      {"[Bobina]\r\n[Impressao]\r\nTabelaCaracteres=UTF8\r\n", "TabelaCaracteres UTF8"},
      {"[Bobina]\r\n[Impressao]\r\nColunas=abc\r\n", "Impressao/Colunas fora de 24 a 80"},
      {"[Bobina]\r\nLargura=58\r\n[QRCode]\r\nLado=58\r\n", "mais largo"},
  };
  for (const auto& c : casos) {
    dir.Write("m.rtm", c.Texto);
    std::string aviso;
    const ModeloBobina m = CarregarModeloBobina(dir.File("m.rtm"), aviso);
    EXPECT_NE(aviso.find(c.Motivo), std::string::npos) << aviso;
    EXPECT_EQ(m.Arquivo, "");
  }
  std::string aviso;
  const ModeloBobina m = CarregarModeloBobina(dir.File("nenhum.rtm"), aviso);
  EXPECT_EQ(aviso, "arquivo não encontrado");
  EXPECT_EQ(AvisoModeloBobina(dir.File("nenhum.rtm"), aviso, m),
            "Modelo de DANFE NFC-e " + dir.File("nenhum.rtm") +
                " não utilizado (arquivo não encontrado): usado o modelo interno de 80 mm.");
}

// The commands of an ESC/POS stream and its text lines, decoded from the printer's table.
struct EscPosLido {
  int Inicios = 0, Cortes = 0, QRImpressos = 0, Tabela = -1, ModuloQR = 0;
  std::vector<std::string> Linhas, Negrito, Centro, QRCodes;
  std::string Erro;  // the first byte the reader does not know
};

std::string DeTabela(const std::string& aBytes, const char* aConjunto) {
  iconv_t c = iconv_open("UTF-8", aConjunto);
  std::string out(aBytes.size() * 4, '\0');
  char* in = const_cast<char*>(aBytes.data());
  char* o = out.data();
  std::size_t nin = aBytes.size(), nout = out.size();
  iconv(c, &in, &nin, &o, &nout);
  iconv_close(c);
  out.resize(out.size() - nout);
  return out;
}

EscPosLido LerEscPos(const std::string& b, const char* aConjunto = "CP850") {
  EscPosLido r;
  bool negrito = false;
  int alinha = 0;
  std::string linha;
  auto u = [&](std::size_t i) { return i < b.size() ? static_cast<unsigned char>(b[i]) : 0u; };
  for (std::size_t i = 0; i < b.size() && r.Erro.empty();) {
    const unsigned char c = u(i);
    if (c == 0x1B && (b[i + 1] == '@')) { ++r.Inicios; i += 2; }
    else if (c == 0x1B && b[i + 1] == 't') { r.Tabela = u(i + 2); i += 3; }
    else if (c == 0x1B && b[i + 1] == 'a') { alinha = u(i + 2); i += 3; }
    else if (c == 0x1B && b[i + 1] == 'E') { negrito = u(i + 2) & 1; i += 3; }
    else if (c == 0x1D && b[i + 1] == 'V') { ++r.Cortes; i += u(i + 2) >= 65 ? 4 : 3; }
    else if (c == 0x1D && b[i + 1] == '(' && b[i + 2] == 'k') {
      const std::size_t n = u(i + 3) + 256 * u(i + 4);
      const std::string dados = b.substr(i + 5, n);
      if (dados[0] != '1') r.Erro = "GS ( k cn " + std::to_string(dados[0]);
      if (dados[1] == 'C') r.ModuloQR = static_cast<unsigned char>(dados[2]);
      if (dados[1] == 'P') r.QRCodes.push_back(dados.substr(3));
      if (dados[1] == 'Q') ++r.QRImpressos;
      i += 5 + n;
    } else if (c == 0x0A) {
      const std::string t = DeTabela(linha, aConjunto);
      r.Linhas.push_back(t);
      if (negrito) r.Negrito.push_back(t);
      if (alinha == 1) r.Centro.push_back(t);
      linha.clear();
      ++i;
    } else if (c >= 0x20 && c != 0x7F) { linha += b[i]; ++i; }
    else r.Erro = "byte " + std::to_string(c) + " na posição " + std::to_string(i);
  }
  if (!linha.empty() && r.Erro.empty()) r.Erro = "texto sem fim de linha: " + linha;
  return r;
}

TEST(DanfeEscPos, TheStreamDecodesToTheRollsCommandsAndText) {
  const std::string xml = test::WithTag(test::WithItems(Nfce(), 3), "xProd",
                                        "CAFÉ\tTORRADO ÇÃÕ ÁÉÍÓÚ ÂÊÔ À Ü ☕ €");
  for (const auto& [nome, colunas] : {std::pair{"nfce80.rtm", 48}, std::pair{"nfce58.rtm", 32}}) {
    SCOPED_TRACE(nome);
    std::string aviso;
    const ModeloBobina m = CarregarModeloBobina(Modelo(nome), aviso);
    const EscPosLido r = LerEscPos(EscPosBobina(LerNotas(xml), m, "|", 2));
    ASSERT_EQ(r.Erro, "");
    EXPECT_EQ(r.Inicios, 2);  // each copy resets the printer and ends in its cut
    EXPECT_EQ(r.Cortes, 2);
    EXPECT_EQ(r.Tabela, 2);  // PC850
    EXPECT_EQ(r.ModuloQR, m.ModuloQRCode);
    EXPECT_EQ(r.QRCodes, (std::vector<std::string>{QrCodeOf(Nfce()), QrCodeOf(Nfce())}));
    EXPECT_EQ(r.QRImpressos, 2);
    std::string todo;
    for (const std::string& l : r.Linhas) {
      EXPECT_LE(Colunas(l), static_cast<std::size_t>(colunas)) << l;
      todo += l + " ";
    }
    // Accents of the table come back; what it lacks is a question mark, the tab a blank.
    todo = std::regex_replace(todo, std::regex(" +"), " ");
    for (const char* s : {"MERCADO DO BAIRRO LTDA", "SÃO PAULO", "001 P0001 CAFÉ TORRADO ÇÃÕ",
                          "ÁÉÍÓÚ ÂÊÔ À Ü ? ?", "CONSUMIDOR NÃO IDENTIFICADO", "12,20", "Troco R$"})
      EXPECT_NE(todo.find(s), std::string::npos) << s << "\n" << todo;
    std::string chave;
    for (const std::string& l : r.Linhas)
      if (l.find_first_not_of("0123456789 ") == std::string::npos && l.size() >= 4) chave += l + " ";
    EXPECT_NE(std::regex_replace(chave, std::regex(" +"), " ").find(kGrupos), std::string::npos) << chave;
    EXPECT_NE(std::find(r.Centro.begin(), r.Centro.end(), "MERCADO DO BAIRRO LTDA"), r.Centro.end());
    const auto pagar = std::find_if(r.Negrito.begin(), r.Negrito.end(), [](const std::string& l) {
      return l.rfind("Valor a Pagar R$", 0) == 0;
    });
    ASSERT_NE(pagar, r.Negrito.end()) << todo;
    EXPECT_EQ(Colunas(*pagar), static_cast<std::size_t>(colunas));  // value flush right
    EXPECT_EQ(pagar->substr(pagar->size() - 6), " 37,80");
  }
}

// Each code table the model may name is the printer's ESC t number of that table, the text
// written in it; what a table lacks is a question mark. Corte=0 leaves the paper uncut.
TEST(DanfeEscPos, EachCodeTableWritesItsOwnBytes) {
  const std::string xml = test::WithTag(Nfce(), "xProd", "AÇÃO € ü");
  const struct {
    const char* Tabela;
    int Numero;
    const char* Conjunto;
    const char* Texto;
  } casos[] = {{"PC437", 0, "CP437", "AÇ?O ? ü"},    {"PC850", 2, "CP850", "AÇÃO ? ü"},
               {"PC858", 19, "CP858", "AÇÃO € ü"},   {"PC860", 3, "CP860", "AÇÃO ? ü"},
               {"WPC1252", 16, "CP1252", "AÇÃO € ü"}};
  for (const auto& c : casos) {
    ModeloBobina m = ModeloBobinaInterno();
    m.TabelaCaracteres = c.Tabela;
    m.Corte = false;
    const EscPosLido r = LerEscPos(EscPosBobina(LerNotas(xml), m, "|"), c.Conjunto);
    ASSERT_EQ(r.Erro, "") << c.Tabela;
    EXPECT_EQ(r.Tabela, c.Numero) << c.Tabela;
    EXPECT_EQ(r.Cortes, 0) << c.Tabela;
    const auto item = std::find_if(r.Linhas.begin(), r.Linhas.end(), [](const std::string& l) {
      return l.rfind("001 P0001 ", 0) == 0;
    });
    ASSERT_NE(item, r.Linhas.end()) << c.Tabela;
    EXPECT_EQ(item->substr(10), c.Texto) << c.Tabela;
  }
}

class RawPrinter : public IppPrinter {
 protected:
  RawPrinter() { Formatos = "application/vnd.cups-raw"; }
};

TEST_F(RawPrinter, EscPosModelsSendTheCommandsToARawQueue) {
  Dir.Write("escpos.rtm", "[Bobina]\r\nLargura=80\r\n[Impressao]\r\nFormato=ESCPOS\r\n");
  DanfeParams p;
  p.ModeloNFCe = Dir.File("escpos.rtm");
  p.Impressora = Uri;
  p.QtdeCopias = 2;
  DanfeDriver(p).Imprimir(Nfce());
  EXPECT_EQ(JobEnv(), "CONTENT_TYPE=application/vnd.cups-raw\nIPP_COPIES=1\n");
  std::string bytes;
  ASSERT_TRUE(rtl::ReadFileBytes(Dir.File("job.pdf"), bytes));
  std::string aviso;
  EXPECT_EQ(bytes, EscPosBobina(LerNotas(Nfce()), CarregarModeloBobina(p.ModeloNFCe, aviso), "|", 2));
  EXPECT_EQ(LerEscPos(bytes).Cortes, 2);

  // A model that cannot be read does not turn into the built-in PDF model for the printer:
  // nothing is printed. Exporting takes the built-in model with a warning.
  Dir.Write("quebrado.rtm", "[Bobina]\r\n[Impressao]\r\nFormato=ESCPOS\r\nTabelaCaracteres=UTF8\r\n");
  DanfeParams quebrado = p;
  quebrado.ModeloNFCe = Dir.File("quebrado.rtm");
  ::unlink(Dir.File("job.env").c_str());
  const std::string m = Message([&] { DanfeDriver(quebrado).Imprimir(Nfce()); });
  EXPECT_NE(m.find("TabelaCaracteres UTF8"), std::string::npos) << m;
  EXPECT_NE(m.find("não foi impresso"), std::string::npos) << m;
  quebrado.SalvarComo = Dir.File("quebrado.pdf");
  DanfeDriver exportar(quebrado);
  exportar.Exportar(Nfce());
  ASSERT_EQ(exportar.Avisos().size(), 1u);
  EXPECT_NE(exportar.Avisos()[0].find("usado o modelo interno de 80 mm"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(rtl::FileExists(Dir.File("job.env")));

  // A key whose check digit is wrong is refused before the printer is asked, as for the PDF.
  const std::string torta = std::regex_replace(Nfce(), std::regex(std::string(kChave)),
                                               std::string(kChave).substr(0, 43) + "0");
  EXPECT_NE(Message([&] { DanfeDriver(p).Imprimir(torta); }).find("chave de acesso"), std::string::npos);
  EXPECT_NE(Message([&] { Export(Dir, torta); }).find("chave de acesso"), std::string::npos);
}

TEST_F(IppPrinter, EscPosToAQueueThatIsNotRawIsRefusedBeforeAnyJob) {
  Dir.Write("escpos.rtm", "[Bobina]\r\n[Impressao]\r\nFormato=ESCPOS\r\n");
  DanfeParams p;
  p.ModeloNFCe = Dir.File("escpos.rtm");
  p.Impressora = Uri;
  const std::string m = Message([&] { DanfeDriver(p).Imprimir(Nfce()); });
  EXPECT_NE(m.find("não é uma fila raw"), std::string::npos) << m;
  EXPECT_NE(m.find(Uri), std::string::npos) << m;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(rtl::FileExists(Dir.File("job.env")));
  // The roll's PDF model still prints to it, as a PDF.
  p.ModeloNFCe.clear();
  DanfeDriver(p).Imprimir(Nfce());
  EXPECT_EQ(JobEnv(), "CONTENT_TYPE=application/pdf\nIPP_COPIES=1\n");
  EXPECT_NE(test::PdfText(Dir.File("job.pdf")).find("CONSUMIDOR NÃO IDENTIFICADO"), std::string::npos);
}

}  // namespace
}  // namespace kel::danfe
