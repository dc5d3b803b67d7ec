/*
 * Divides an invoice over sheets and draws them. The constructor does the planning: it fixes the
 * usable area and the column widths, wraps the long texts, and Planejar deals items and
 * overflowing text out to FFolhas. Desenhar then draws one planned sheet from top to bottom, the
 * block methods passing on the y where the next block starts. Planning and drawing work out
 * heights separately, so a change to the height of a block must be made on both sides or blocks
 * will overlap.
 */
#include "DanfeLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "DanfeFormat.h"
#include "kelNFELib.hpp"
#include "platform/rtl/Unicode.h"

namespace kel::danfe {

namespace {

// Slack for comparing sums of doubles, so that a block that fits exactly is not sent to another
// sheet by a rounding error.
constexpr double kEps = 1e-6;
constexpr double kFolgaItem = 0.8;    // padding of an item row
constexpr double kCorte = 3;          // gap with the dashed cut line after the receipt stub
constexpr const char* kTextoDPEC =
    "DANFE impresso em contingência - DPEC regularmente recebida pela Receita Federal do Brasil";
// Layout 4.00 has no DPEC: its prior declaration is the EPEC event.
constexpr const char* kTextoEPEC =
    "DANFE impresso em contingência - EPEC regularmente recebida pela Receita Federal do Brasil";
constexpr const char* kConsulta =
    "Consulta de autenticidade no portal nacional da NF-e www.nfe.fazenda.gov.br/portal ou no "
    "site da Sefaz Autorizadora";

// The emission types whose notes carry the contingency barcode and its digits in the header. Type
// 4 is handled apart, by its phrase and its registration number.
bool Contingencia(const NotaDanfe& n) { return n.tpEmis == "2" || n.tpEmis == "5"; }

// The payments are printed where a note without a bill (cobr) would leave its block empty.
bool MostrarPagamentos(const NotaDanfe& n) {
  // Planejar and Fatura both ask this, so the space reserved and the block drawn agree.
  return n.Leiaute400 && !n.Pagamentos.empty() && n.Duplicatas.empty() && !n.TemFatura;
}

std::string TextoPagamento(const Pagamento& p) {
  std::string s = DescricaoPagamento(p.tPag, p.xPag);
  if (p.indPag == "0") s += " - À VISTA";
  if (p.indPag == "1") s += " - A PRAZO";
  return s;
}

std::string Endereco1(const Endereco& e) {
  std::string s = e.xLgr;
  if (!e.nro.empty()) s += ", " + e.nro;
  if (!e.xCpl.empty()) s += " - " + e.xCpl;
  return s;
}

std::string Frete(const std::string& m) {
  if (m == "0") return "0 - EMITENTE";
  if (m == "1") return "1 - DEST/REM";
  if (m == "2") return "2 - TERCEIROS";
  if (m == "9") return "9 - SEM FRETE";
  return m;
}

// Greedy word wrap to at most aMax characters (code points); longer words are cut.
std::vector<std::string> QuebrarColunas(std::string_view aTexto, int aMax) {
  std::vector<std::string> out;
  std::string line, word;
  int lineLen = 0, wordLen = 0;
  auto flushWord = [&] {
    if (word.empty()) return;
    // The blank before the word counts: with aMax 10, a line of 5 takes a word of 4 (5 + 1 + 4),
    // while a word of 5 starts a new line.
    if (lineLen > 0 && lineLen + 1 + wordLen > aMax) {
      out.push_back(line);
      line.clear();
      lineLen = 0;
    }
    if (lineLen > 0) {
      line += ' ';
      ++lineLen;
    }
    line += word;
    lineLen += wordLen;
    word.clear();
    wordLen = 0;
  };
  std::size_t pos = 0;
  while (pos < aTexto.size()) {
    const std::size_t start = pos;
    const char32_t cp = rtl::NextCodePoint(aTexto, pos);
    // Blanks, tabs and line breaks all end a word, and flushWord ignores an empty one, so a run of
    // them prints as a single blank and leading ones vanish.
    if (cp == U' ' || cp == U'\t' || cp == U'\r' || cp == U'\n') {
      flushWord();
      continue;
    }
    if (wordLen == aMax) {  // a word as long as the line: cut it
      // The piece just flushed fills its line to aMax, so the rest of the word has to start the
      // next line.
      flushWord();
    }
    word.append(aTexto.substr(start, pos - start));
    ++wordLen;
  }
  flushWord();
  if (!line.empty()) out.push_back(line);
  return out;
}

std::vector<std::string> Dividir(const std::string& aTexto, const std::string& aDelim) {
  // Text without the delimiter comes back as one piece, and text that ends in it gets an empty
  // last piece. aDelim must not be empty, or start would never advance.
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t p = aTexto.find(aDelim, start);
    out.push_back(aTexto.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + aDelim.size();
  }
  return out;
}

// Sum of XML decimals with aDecimals places, printed the Brazilian way; one value as given.
std::string Soma(const std::vector<std::string>& aValores, int aDecimals) {
  std::vector<std::string> cheios;
  for (const auto& v : aValores)
    if (!v.empty()) cheios.push_back(v);
  if (cheios.empty()) return {};
  // A single value keeps the decimals it came with, up to aDecimals, while a sum shows them all:
  // 1.5 alone prints 1,5, but 1.5 and 2.25 at 3 places add to 3750 units and print 3,750.
  if (cheios.size() == 1) return FormatDecimal(cheios[0], 0, aDecimals);
  long long total = 0;
  for (const auto& v : cheios) {
    long long u = 0;
    if (!DecimalToUnits(v, aDecimals, u)) return FormatDecimal(cheios[0], 0, aDecimals);
    total += u;
  }
  return FormatDecimal(UnitsToDecimal(total, aDecimals), aDecimals, aDecimals);
}

// The values that are not empty, once each, in the order first met: CAIXA, SACO, CAIXA gives
// "CAIXA / SACO".
std::string Distintos(const std::vector<std::string>& aValores) {
  std::vector<std::string> seen;
  for (const auto& v : aValores)
    if (!v.empty() && std::find(seen.begin(), seen.end(), v) == seen.end()) seen.push_back(v);
  std::string s;
  for (const auto& v : seen) s += (s.empty() ? "" : " / ") + v;
  return s;
}

}  // namespace

DanfeLayout::DanfeLayout(const NotaDanfe& aNota, const DanfeModel& aModelo,
                         const DanfeParams& aParams, Canvas& aCanvas, cairo_surface_t* aLogo)
    : FNota(aNota), FModelo(aModelo), FParams(aParams), FCanvas(aCanvas), FLogo(aLogo) {
  const DanfeModel& m = FModelo;
  // In landscape the receipt stub stands turned at the left edge, so its height and the cutting
  // gap come off the width here; in portrait Planejar takes them off the height of the first
  // sheet. FX already holds the left margin, which is why FW subtracts only the right one.
  FX = m.MargemEsquerda + (m.Paisagem ? m.AlturaCanhoto + kCorte : 0);
  FY = m.MargemSuperior;
  FW = m.Largura - m.MargemDireita - FX;
  FH = m.Altura - m.MargemInferior - FY;
  if (FW < 100 || FH < 100) throw ModeloInadequado("a área útil da página é pequena demais");

  double usadas = 0;
  for (int c = 0; c < kColunas; ++c) {
    FColunas.push_back(m.Colunas[c]);
    usadas += m.Colunas[c];
  }
  // The description takes what the other columns leave. Its own entry in the model is part of the
  // sum, so the columns fill FW exactly only when that entry is 0. A column of width 0 is skipped
  // in drawing and so gives its room to the description.
  FColunas[static_cast<int>(Coluna::Descricao)] = FW - usadas;
  if (FW - usadas < 15) throw ModeloInadequado("as colunas dos produtos não cabem na página");

  if (FNota.tpAmb == "2" && !FParams.FraseHomologacao.empty())
    FFrases.push_back(FParams.FraseHomologacao);
  // A 4.00 note in EPEC takes the EPEC text where the DPEC one (a 2.00 default) was set.
  const char* textoPrevio = FNota.Leiaute400 ? kTextoEPEC : kTextoDPEC;
  const bool fraseDPEC =
      FNota.Leiaute400 && FNota.tpEmis == "4" && FParams.FraseContingencia == kTextoDPEC;
  if (!FNota.tpEmis.empty() && FNota.tpEmis != "1" && !FParams.FraseContingencia.empty() &&
      !fraseDPEC)
    FFrases.push_back(FParams.FraseContingencia);
  // A type 4 note carries the text for its layout once: when the configured phrase is that same
  // text, the test above has already added it.
  if (FNota.tpEmis == "4" && FParams.FraseContingencia != textoPrevio)
    FFrases.push_back(textoPrevio);

  // A key of another length is not encoded as a barcode, though Cabecalho still prints its
  // characters.
  if (FNota.Chave.size() == 44) FBarrasChave = CodificarCode128(FNota.Chave);
  if (Contingencia(FNota)) {
    FDigitosContingencia =
        DigitosContingencia({FNota.cUF, FNota.tpEmis, FNota.EmitCNPJ, FNota.EmitCPF, FNota.vNF,
                             FNota.vICMS, FNota.vST, FNota.dEmi});
    // If a field was missing or malformed there are no digits and no bars, and Cabecalho puts the
    // consultation text in their box.
    if (!FDigitosContingencia.empty()) FBarrasContingencia = CodificarCode128(FDigitosContingencia);
  }
  // The order matters. Planejar needs the wrapped items, the font and row step chosen by
  // MedirDadosAdicionais, and a complete FFrases, because the phrases add to the header's height.
  MedirItens();
  MedirDadosAdicionais();
  Planejar();
}

double DanfeLayout::AlturaCabecalho() const {
  // Must equal the distance Cabecalho moves y: the issuer's row, two rows of fields, and 0.7 of a
  // field for each phrase. Two phrases with fields 8 high add 11.2.
  return FModelo.AlturaEmitente + 2 * FModelo.AlturaCampo +
         static_cast<double>(FFrases.size()) * 0.7 * FModelo.AlturaCampo;
}

double DanfeLayout::AlturaItem(int aLinhas) const {
  // The padding is counted once per piece, so an item split over two sheets pays it twice. Three
  // lines of 3 make 9.8.
  return aLinhas * FModelo.AlturaLinhaItem + kFolgaItem;
}

void DanfeLayout::MedirItens() {
  // Produtos leaves 0.6 free on each side of the description, so the text is wrapped at the very
  // width it is printed in.
  const double largura = FColunas[static_cast<int>(Coluna::Descricao)] - 1.2;
  for (const ItemDanfe& it : FNota.Itens) {
    std::vector<std::string> linhas = FCanvas.Quebrar(it.xProd, FonteItem(), largura);
    for (auto& l : FCanvas.Quebrar(it.infAdProd, FonteItem(), largura)) linhas.push_back(std::move(l));
    // An item without text still gets one empty line: its codes and amounts are printed beside the
    // first line, and its height is counted in lines.
    if (linhas.empty()) linhas.emplace_back();
    FLinhasItens.push_back(std::move(linhas));
  }
}

void DanfeLayout::MedirDadosAdicionais() {
  // The box for the tax office takes 30% of the width but at most 60: at FW 190 it is 57. Planejar
  // and DadosAdicionais repeat this formula, and the three must change together.
  const double larguraFisco = std::min(60.0, FW * 0.3);
  const double largura = FW - larguraFisco - 1.2;
  const double interna =
      FModelo.AlturaDadosAdicionais - FCanvas.AlturaLinha(Rotulo()) - 0.5;
  // The box holds InfCplMaxRow rows of InfCplMaxCol columns: the font shrinks until it does,
  // down to 4 points; what still does not fit continues on the next sheet.
  const int maxCol = FParams.InfCplMaxCol, maxRow = FParams.InfCplMaxRow;
  // Height and width are measured at size 1 and multiplied afterwards, which relies on both
  // growing in proportion to the font size.
  const double linhaUm = FCanvas.AlturaLinha({1, false});
  const double larguraUm = FCanvas.Largura(std::string(static_cast<std::size_t>(maxCol), '0'), {1, false});
  double tamanho = FModelo.TamanhoInfCpl;
  // First the bound by height, with rows spaced 1.1 lines apart, then the one by width. With 30
  // units of room, 10 rows and a line of 0.35 at size 1, the height allows 30 / 3.85, about size
  // 7.8.
  tamanho = std::min(tamanho, interna / (maxRow * 1.1 * linhaUm));
  if (larguraUm > 0) tamanho = std::min(tamanho, largura / larguraUm);
  tamanho = std::max(tamanho, 4.0);
  FFonteInfCpl = {tamanho, false};
  FPassoInfCpl = linhaUm * tamanho * 1.1;

  std::vector<std::string> linhas;
  auto add = [&](const std::string& texto) {
    // Splits three times: at the configured delimiter, at maxCol characters, and by measured
    // width, because wide letters can overrun a row that fits by count. QuebrarColunas returns
    // nothing for an empty piece, so two delimiters in a row do not leave a blank row.
    for (const std::string& trecho : Dividir(texto, FParams.LineDelimiter))
      for (const std::string& coluna : QuebrarColunas(trecho, maxCol))
        for (auto& l : FCanvas.Quebrar(coluna, FFonteInfCpl, largura)) linhas.push_back(std::move(l));
  };
  if (!FNota.infCpl.empty()) add(FNota.infCpl);
  if (!FNota.infAdFisco.empty()) add("INFORMAÇÕES DE INTERESSE DO FISCO: " + FNota.infAdFisco);
  if (!FNota.tpEmis.empty() && FNota.tpEmis != "1" && (!FNota.dhCont.empty() || !FNota.xJust.empty()))
    add("ENTRADA EM CONTINGÊNCIA: " + FormatDataHora(FNota.dhCont) + " JUSTIFICATIVA: " + FNota.xJust);
  // At the 4-point floor fewer than maxRow rows may fit, so the height decides as well. Rows past
  // this number go to FContinuacao.
  const auto cabem = static_cast<std::size_t>(
      std::min<double>(maxRow, std::floor((interna + kEps) / FPassoInfCpl)));
  for (std::size_t i = 0; i < linhas.size(); ++i)
    (i < cabem ? FInfCpl : FContinuacao).push_back(std::move(linhas[i]));
}

// Gives out the space in a fixed order: the blocks of the first sheet, then duplicates or
// payments, then the items, and last the continued text. livre is the height still free on the
// newest sheet. Fixed parts that cannot fit end in ModeloInadequado rather than in overlapping
// blocks.
void DanfeLayout::Planejar() {
  const DanfeModel& m = FModelo;
  const double titulo = m.AlturaTitulo, campo = m.AlturaCampo;
  // First sheet: the fixed blocks above and below the products.
  double acima = (m.Paisagem ? 0 : m.AlturaCanhoto + kCorte) + AlturaCabecalho() +
                 (titulo + 3 * campo) + (titulo + LinhasImpostos() * campo) + (titulo + 3 * campo) +
                 titulo + m.AlturaCabecalhoItens;
  // These blocks hang from the bottom of the first sheet, and the ISSQN one takes room only when
  // the note has it.
  const double abaixo = (FNota.TemISSQN ? titulo + campo : 0) + titulo + m.AlturaDadosAdicionais;
  double livre1 = FH - acima - abaixo;
  if (livre1 < -kEps) throw ModeloInadequado("os blocos da primeira folha não cabem na página");

  // Duplicates take the rows the first sheet can give; the rest continue as text.
  const std::size_t porLinha = static_cast<std::size_t>(std::max(1.0, std::floor(FW / 28)));
  if (!FNota.Duplicatas.empty() || FNota.TemFatura || MostrarPagamentos(FNota)) {
    // Rounded up: 8 duplicates at 6 in a row need (8 + 5) / 6 = 2 rows. A bill without duplicates,
    // or a block of payments, takes one.
    const std::size_t precisa =
        FNota.Duplicatas.empty() ? 1 : (FNota.Duplicatas.size() + porLinha - 1) / porLinha;
    const auto cabem = static_cast<std::size_t>(std::max(0.0, std::floor((livre1 - titulo + kEps) / campo)));
    // One row is asked for even when none fits, so that the test below reports the lack of space
    // instead of the block being lost.
    const std::size_t linhas = std::min(precisa, std::max<std::size_t>(cabem, 1));
    if (titulo + static_cast<double>(linhas) * campo > livre1 + kEps)
      throw ModeloInadequado("o bloco de duplicatas não cabe na primeira folha");
    // livre1 shrinks by what acima grows, which keeps the top of the products and their room in
    // step.
    livre1 -= titulo + static_cast<double>(linhas) * campo;
    acima += titulo + static_cast<double>(linhas) * campo;
    FDuplicatasNaFolha = static_cast<int>(std::min(FNota.Duplicatas.size(), linhas * porLinha));
  }
  if (MostrarPagamentos(FNota)) {
    // One row of payments, the change in its last box; the rest continue as text.
    const std::size_t caixas = porLinha - (DecimalPositive(FNota.vTroco) ? 1 : 0);
    // With change to give, 6 boxes leave 5 for payments. FW is at least 100, so a row has at least
    // 3 boxes and both payments and change find a place.
    FPagamentosNaFolha =
        static_cast<int>(std::min(FNota.Pagamentos.size(), std::max<std::size_t>(caixas, 1)));
    if (FPagamentosNaFolha < static_cast<int>(FNota.Pagamentos.size())) {
      std::string resto = "PAGAMENTOS (CONTINUAÇÃO):";
      for (std::size_t i = static_cast<std::size_t>(FPagamentosNaFolha);
           i < FNota.Pagamentos.size(); ++i)
        resto += (i == static_cast<std::size_t>(FPagamentosNaFolha) ? " " : " | ") +
                 TextoPagamento(FNota.Pagamentos[i]) + " VALOR " +
                 FormatValor(FNota.Pagamentos[i].vPag);
      // Wrapped at the width of the additional-data box. Continuacao draws across the whole width,
      // so these rows fit there too.
      std::vector<std::string> linhas =
          FCanvas.Quebrar(resto, FFonteInfCpl, FW - std::min(60.0, FW * 0.3) - 1.2);
      // Put in front, so the payments come before what is left of the additional information. This
      // never mixes with the duplicates below, because payments are shown only on a note that has
      // none.
      FContinuacao.insert(FContinuacao.begin(), linhas.begin(), linhas.end());
    }
  }
  if (FDuplicatasNaFolha < static_cast<int>(FNota.Duplicatas.size())) {
    std::string resto = "DUPLICATAS (CONTINUAÇÃO):";
    for (std::size_t i = static_cast<std::size_t>(FDuplicatasNaFolha); i < FNota.Duplicatas.size(); ++i) {
      const Duplicata& d = FNota.Duplicatas[i];
      resto += (i == static_cast<std::size_t>(FDuplicatasNaFolha) ? " " : " | ") + d.nDup + " VENC. " +
               FormatData(d.dVenc) + " VALOR " + FormatValor(d.vDup);
    }
    std::vector<std::string> linhas =
        FCanvas.Quebrar(resto, FFonteInfCpl, FW - std::min(60.0, FW * 0.3) - 1.2);
    FContinuacao.insert(FContinuacao.begin(), linhas.begin(), linhas.end());
  }
  FInicioProdutos1 = FY + acima;
  // The products' frame ends here whatever the number of items, and Desenhar starts the blocks
  // below it from this same y.
  FFimProdutos1 = FY + FH - abaixo;

  // Later sheets repeat the header and the product titles but none of the other fixed blocks, so
  // they hold more items than the first.
  const double topoN = AlturaCabecalho() + titulo + m.AlturaCabecalhoItens;
  const double capN = FH - topoN;
  const double capSo = FH - AlturaCabecalho();  // a sheet that holds only continued data
  // This keeps the loop below finite: a fresh sheet can take at least one line of any item.
  if (capN < AlturaItem(1)) throw ModeloInadequado("as folhas seguintes não têm espaço para os produtos");

  // The first sheet exists even for a note without items.
  FFolhas.assign(1, Folha{});
  double livre = livre1;
  auto nova = [&](double cap) {
    FFolhas.emplace_back();
    livre = cap;
  };
  const double passo = m.AlturaLinhaItem;
  for (int i = 0; i < static_cast<int>(FLinhasItens.size()); ++i) {
    const int n = static_cast<int>(FLinhasItens[static_cast<std::size_t>(i)].size());
    // The first line of the item not placed yet. Each turn tries the remaining lines as one block.
    int primeira = 0;
    while (primeira < n) {
      const double h = AlturaItem(n - primeira);
      if (h <= livre + kEps) {
        FFolhas.back().Itens.push_back({i, primeira, n});
        livre -= h;
        break;
      }
      // An item that fits a fresh sheet moves whole; a longer one is split at a line.
      if (h <= capN + kEps && !(FFolhas.size() > 1 && FFolhas.back().Itens.empty())) {
        // The second half of the test keeps a later sheet that is still empty from being passed
        // over for another just like it, which would go on without end.
        nova(capN);
        continue;
      }
      // The padding comes off before counting lines: with 20 free and lines of 3, floor(19.2 / 3)
      // = 6 lines stay here and the rest is tried on a fresh sheet. With no line fitting, nothing
      // is placed and the whole remainder moves on.
      const int k = static_cast<int>(std::floor((livre - kFolgaItem + kEps) / passo));
      if (k >= 1) {
        FFolhas.back().Itens.push_back({i, primeira, primeira + k});
        primeira += k;
      }
      nova(capN);
    }
  }
  if (FContinuacao.empty()) return;
  const double rotulo = FCanvas.AlturaLinha(Rotulo());
  if (capSo - titulo - rotulo - kFolgaItem + kEps < FPassoInfCpl)
    throw ModeloInadequado("as folhas seguintes não têm espaço para os dados adicionais");
  // Continued text never goes on the first sheet, whose foot already holds the additional-data
  // box. If the items spread to later sheets, it starts under the last of them, in whatever livre
  // has left.
  if (FFolhas.size() == 1) nova(capSo);
  int inicio = 0;
  const int total = static_cast<int>(FContinuacao.size());
  while (inicio < total) {
    const int k = static_cast<int>(
        std::floor((livre - titulo - rotulo - kFolgaItem + kEps) / FPassoInfCpl));
    if (k < 1) {  // a fresh sheet always takes a row (checked above)
      nova(capSo);
      continue;
    }
    Folha& f = FFolhas.back();
    // ContFim is one past the last row: 50 rows with room for 30 on each sheet become 0 to 30 and
    // 30 to 50.
    f.ContInicio = inicio;
    f.ContFim = std::min(total, inicio + k);
    inicio = f.ContFim;
    if (inicio < total) nova(capSo);
  }
}

void DanfeLayout::Campo(const Caixa& c, const std::string& aRotulo, const std::string& aValor,
                        Alinhamento a) {
  // The label's height is measured, not fixed, so the value moves down when the model uses a
  // larger label font and gets the height that is left in the box.
  FCanvas.Retangulo(c);
  const double r = FCanvas.AlturaLinha(Rotulo());
  FCanvas.Texto({c.X + 0.6, c.Y + 0.3, c.L - 1.2, r}, aRotulo, Rotulo());
  FCanvas.Texto({c.X + 0.6, c.Y + 0.3 + r, c.L - 1.2, c.A - r - 0.5}, aValor, Valor(), a);
}

double DanfeLayout::Titulo(double y, const std::string& aTexto) {
  FCanvas.Texto({FX, y + 0.4, FW, FModelo.AlturaTitulo - 0.4}, aTexto, {FModelo.TamanhoTitulo, true});
  // The step is the full title height that Planejar counts for each block, not the height of the
  // text.
  return y + FModelo.AlturaTitulo;
}

namespace {

// Boxes of a row: fixed widths, 0 for a flexible box sharing what the fixed ones leave.
std::vector<Caixa> Linha(double x, double y, double w, double h, std::initializer_list<double> aLarguras) {
  // {0, 38, 24} over a width of 190 leaves 190 - 62 = 128 for the first box; several zeros share
  // the rest equally. Flexible boxes never get a negative width. The widths are literals, so the
  // exact comparison with 0 is reliable.
  double fixas = 0;
  int flex = 0;
  for (double l : aLarguras) {
    fixas += l;
    if (l == 0) ++flex;
  }
  const double cada = flex ? std::max(0.0, (w - fixas) / flex) : 0;
  std::vector<Caixa> out;
  for (double l : aLarguras) {
    const double lw = l == 0 ? cada : l;
    out.push_back({x, y, lw, h});
    x += lw;
  }
  return out;
}

}  // namespace

double DanfeLayout::Canhoto(double y) {
  // Everything here is placed from FX and FW and not from the page, which lets CanhotoGirado reuse
  // the method by lending it other values.
  const double h = FModelo.AlturaCanhoto;
  const double wR = std::min(38.0, FW * 0.22);
  const double wE = FW - wR;
  const Caixa topo{FX, y, wE, h * 0.5};
  FCanvas.Retangulo(topo);
  FCanvas.Paragrafo({topo.X + 0.8, topo.Y + 0.5, topo.L - 1.6, topo.A - 1}, 
                    "RECEBEMOS DE " + FNota.EmitNome +
                        " OS PRODUTOS E/OU SERVIÇOS CONSTANTES DA NOTA FISCAL ELETRÔNICA INDICADA AO LADO",
                    Rotulo(), FCanvas.AlturaLinha(Rotulo()) * 1.05);
  const auto base = Linha(FX, y + h * 0.5, wE, h * 0.5, {std::min(42.0, wE * 0.3), 0});
  // These two are left blank to be filled in by hand when the goods arrive.
  Campo(base[0], "DATA DE RECEBIMENTO", "");
  Campo(base[1], "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR", "");
  const Caixa nfe{FX + wE, y, wR, h};
  FCanvas.Retangulo(nfe);
  FCanvas.Texto({nfe.X, nfe.Y + 0.5, nfe.L, h * 0.36}, "NF-e", {FModelo.TamanhoValor + 4, true},
                Alinhamento::Centro);
  FCanvas.Texto({nfe.X, nfe.Y + h * 0.38, nfe.L, h * 0.3}, "Nº " + FormatNumeroNF(FNota.nNF),
                ValorNegrito(), Alinhamento::Centro);
  FCanvas.Texto({nfe.X, nfe.Y + h * 0.66, nfe.L, h * 0.3}, "SÉRIE " + FNota.serie, ValorNegrito(),
                Alinhamento::Centro);
  FCanvas.Linha(FX, y + h + kCorte / 2, FX + FW, y + h + kCorte / 2, true);
  // Stub and cutting gap together: the same sum Planejar takes off the first sheet in portrait and
  // the constructor takes off the width in landscape.
  return y + h + kCorte;
}

void DanfeLayout::CanhotoGirado() {
  cairo_t* cr = FCanvas.Contexto();
  if (!cr) return;
  // The stub runs up the left edge: its top edge lies on the left margin.
  cairo_save(cr);
  // With the origin at the lower left corner and a quarter turn, x runs up the page and y runs to
  // the right. The stub is therefore as wide as FH, and its height falls in the strip the
  // constructor kept free beside FX.
  cairo_translate(cr, FModelo.MargemEsquerda, FY + FH);
  cairo_rotate(cr, -M_PI / 2);
  const double x = FX, w = FW;
  FX = 0;
  FW = FH;
  Canhoto(0);
  // The lent values must be put back before the header is drawn, or the rest of the sheet would be
  // placed as if it were turned too.
  FX = x;
  FW = w;
  cairo_restore(cr);
}

// Drawn on every sheet, with only the sheet number changing. The returned y must lie
// AlturaCabecalho() below the one passed in, because the planning of all sheets counts on that.
double DanfeLayout::Cabecalho(double y, int aFolha) {
  const DanfeModel& m = FModelo;
  const double he = m.AlturaEmitente, hc = m.AlturaCampo;
  // The third block takes the remainder, so the three always add up to FW: in portrait a width of
  // 200 gives 80, 34 and 86.
  const double w1 = FW * 0.40, w2 = FW * (m.Paisagem ? 0.13 : 0.17), w3 = FW - w1 - w2;
  const double rotulo = FCanvas.AlturaLinha(Rotulo());

  // Issuer.
  const Caixa emit{FX, y, w1, he};
  FCanvas.Retangulo(emit);
  FCanvas.Texto({emit.X + 0.6, y + 0.3, w1 - 1.2, rotulo}, "IDENTIFICAÇÃO DO EMITENTE", Rotulo());
  double tx = emit.X + 1;
  if (FLogo && FCanvas.Contexto()) {
    const double lado = he - rotulo - 1.5;
    const double iw = cairo_image_surface_get_width(FLogo), ih = cairo_image_surface_get_height(FLogo);
    // The smaller ratio keeps the logo's proportions inside a square: 300 by 100 pixels in a side
    // of 30 scale by 0.1 to 30 by 10, and centring moves the picture down by 10.
    const double escala = std::min(lado / iw, lado / ih);
    cairo_t* cr = FCanvas.Contexto();
    cairo_save(cr);
    cairo_translate(cr, tx + (lado - iw * escala) / 2, y + rotulo + 0.6 + (lado - ih * escala) / 2);
    cairo_scale(cr, escala, escala);
    cairo_set_source_surface(cr, FLogo, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    // Name and address begin to the right of the logo; their width tw is worked out afterwards and
    // shrinks with it.
    tx += lado + 1;
  }
  const double tw = emit.X + w1 - 1 - tx;
  const Fonte nome{m.TamanhoValor + 1, true};
  const double passoNome = FCanvas.AlturaLinha(nome) * 1.05;
  double ty = y + rotulo + 1;
  FCanvas.Paragrafo({tx, ty, tw, passoNome * 2}, FNota.EmitNome, nome, passoNome, Alinhamento::Centro);
  // Two lines are kept for the name even if it needs one, so the address starts at the same height
  // on every note.
  ty += passoNome * 2 + 0.5;
  const Fonte end{m.TamanhoRotulo + 1, false};
  const double passo = FCanvas.AlturaLinha(end) * 1.1;
  const Endereco& e = FNota.EmitEnd;
  std::string bairro = e.xBairro;
  if (!e.CEP.empty()) bairro += (bairro.empty() ? "CEP " : " - CEP ") + FormatCep(e.CEP);
  std::string cidade = e.xMun;
  if (!e.UF.empty()) cidade += (cidade.empty() ? "" : " - ") + e.UF;
  const std::string fone = e.fone.empty() ? "" : "Fone: " + FormatFone(e.fone);
  for (const std::string& l : {Endereco1(e), bairro, cidade, fone}) {
    // An empty line leaves no gap, and a line that would pass the lower edge of the box is left
    // out.
    if (l.empty() || ty + passo > y + he) continue;
    FCanvas.Texto({tx, ty, tw, passo}, l, end, Alinhamento::Centro);
    ty += passo;
  }

  // DANFE, entry or exit, number, series, sheet.
  const Caixa danfe{FX + w1, y, w2, he};
  FCanvas.Retangulo(danfe);
  const double x2 = danfe.X + 1, l2 = w2 - 2;
  FCanvas.Texto({x2, y + 0.5, l2, he * 0.16}, "DANFE", {m.TamanhoValor + 5, true}, Alinhamento::Centro);
  FCanvas.Paragrafo({x2, y + he * 0.17, l2, he * 0.2}, "DOCUMENTO AUXILIAR DA NOTA FISCAL ELETRÔNICA",
                    Rotulo(), rotulo * 1.05, Alinhamento::Centro);
  const double yes = y + he * 0.39;
  const Fonte es{m.TamanhoRotulo + 0.5, false};
  FCanvas.Texto({x2 + 1, yes, l2 * 0.6, he * 0.09}, "0 - ENTRADA", es);
  FCanvas.Texto({x2 + 1, yes + he * 0.09, l2 * 0.6, he * 0.09}, "1 - SAÍDA", es);
  const double q = std::min(he * 0.16, l2 * 0.25);
  // The square is centred on the boundary between the two lines of the legend, so it stands level
  // with both.
  const Caixa tp{x2 + l2 - q - 1, yes + he * 0.09 - q / 2, q, q};
  FCanvas.Retangulo(tp);
  FCanvas.Texto(tp, FNota.tpNF, {m.TamanhoValor + 2, true}, Alinhamento::Centro);
  FCanvas.Texto({x2, y + he * 0.6, l2, he * 0.13}, "Nº " + FormatNumeroNF(FNota.nNF), ValorNegrito(),
                Alinhamento::Centro);
  FCanvas.Texto({x2, y + he * 0.73, l2, he * 0.12}, "SÉRIE " + FNota.serie, ValorNegrito(),
                Alinhamento::Centro);
  // The total is already known here, since the constructor planned all sheets before any is drawn.
  FCanvas.Texto({x2, y + he * 0.85, l2, he * 0.13},
                "FOLHA " + std::to_string(aFolha + 1) + "/" + std::to_string(FFolhas.size()),
                ValorNegrito(), Alinhamento::Centro);

  // Barcode, key, consultation text or the contingency barcode.
  const double x3 = FX + w1 + w2;
  // The last height is the remainder, so the three boxes end level with the issuer's box.
  const double h1 = he * 0.36, h2 = he * 0.24, h3 = he - h1 - h2;
  FCanvas.Retangulo({x3, y, w3, h1});
  DesenharBarras(FCanvas.Contexto(), FBarrasChave, x3 + 1, y + 1, w3 - 2, h1 - 2);
  const Caixa chave{x3, y + h1, w3, h2};
  FCanvas.Retangulo(chave);
  FCanvas.Texto({chave.X + 0.6, chave.Y + 0.3, w3 - 1.2, rotulo}, "CHAVE DE ACESSO", Rotulo());
  FCanvas.Texto({chave.X + 0.6, chave.Y + rotulo, w3 - 1.2, h2 - rotulo - 0.3},
                GroupDigits(FNota.Chave, 4), ValorNegrito(), Alinhamento::Centro);
  const Caixa terceira{x3, y + h1 + h2, w3, h3};
  FCanvas.Retangulo(terceira);
  if (!FBarrasContingencia.Faixas.empty())
    DesenharBarras(FCanvas.Contexto(), FBarrasContingencia, x3 + 1, terceira.Y + 1, w3 - 2, h3 - 2);
  else
    FCanvas.Paragrafo({x3 + 1.5, terceira.Y + 1, w3 - 3, h3 - 1.5}, kConsulta,
                      {m.TamanhoRotulo + 1.5, false}, FCanvas.AlturaLinha({m.TamanhoRotulo + 1.5, false}) * 1.1,
                      Alinhamento::Centro);
  y += he;

  std::string rotuloProt = "PROTOCOLO DE AUTORIZAÇÃO DE USO";
  std::string prot = FNota.nProt;
  if (!FNota.dhRecbto.empty()) prot += (prot.empty() ? "" : " - ") + FormatDataHora(FNota.dhRecbto);
  // Types 2 and 5 replace the protocol with the contingency digits, even if the note has a
  // protocol. Type 4 shows its registration number when one was given, and otherwise keeps the
  // protocol.
  if (Contingencia(FNota)) {
    rotuloProt = "DADOS DA NF-e";
    prot = GroupDigits(FDigitosContingencia, 4);
  } else if (FNota.tpEmis == "4" && !FParams.ProtocoloDPEC.empty()) {
    rotuloProt = FNota.Leiaute400 ? "NÚMERO DE REGISTRO EPEC" : "NÚMERO DE REGISTRO DPEC";
    prot = FParams.ProtocoloDPEC;
    if (!FParams.DataHoraDPEC.empty()) prot += " - " + FormatDataHora(FParams.DataHoraDPEC);
  }
  Campo({FX, y, w1 + w2, hc}, "NATUREZA DA OPERAÇÃO", FNota.natOp);
  Campo({x3, y, w3, hc}, rotuloProt, prot, Alinhamento::Centro);
  y += hc;
  const auto ie = Linha(FX, y, FW, hc, {0, 0, 0});
  Campo(ie[0], "INSCRIÇÃO ESTADUAL", FNota.EmitIE);
  Campo(ie[1], "INSCRIÇÃO ESTADUAL DO SUBST. TRIB.", FNota.EmitIEST);
  Campo(ie[2], FNota.EmitCNPJ.empty() && !FNota.EmitCPF.empty() ? "CPF" : "CNPJ",
        FormatCnpjCpf(FNota.EmitCNPJ.empty() ? FNota.EmitCPF : FNota.EmitCNPJ));
  y += hc;
  for (const std::string& frase : FFrases) {
    const Caixa c{FX, y, FW, 0.7 * hc};
    // The grey goes first: painted later it would cover the frame and the phrase.
    FCanvas.Preencher(c, 0.9);
    FCanvas.Retangulo(c);
    FCanvas.Texto({c.X + 1, c.Y, c.L - 2, c.A}, frase, ValorNegrito(), Alinhamento::Centro);
    y += c.A;
  }
  return y;
}

// A title and three rows of fields, the height Planejar counts as titulo + 3 * campo. In each row
// the box of width 0 holds the longest text and takes what the fixed ones leave.
double DanfeLayout::Destinatario(double y) {
  const double hc = FModelo.AlturaCampo;
  y = Titulo(y, "DESTINATÁRIO / REMETENTE");
  const Endereco& e = FNota.DestEnd;
  auto r1 = Linha(FX, y, FW, hc, {0, 38, 24});
  Campo(r1[0], "NOME / RAZÃO SOCIAL", FNota.DestNome);
  // A buyer from abroad has neither: its foreign document (idEstrangeiro) takes the field.
  const std::string& doc = !FNota.DestCNPJ.empty()  ? FNota.DestCNPJ
                           : !FNota.DestCPF.empty() ? FNota.DestCPF
                                                    : FNota.DestIdEstrangeiro;
  Campo(r1[1], "CNPJ / CPF", FormatCnpjCpf(doc), Alinhamento::Centro);
  Campo(r1[2], "DATA DA EMISSÃO", FormatData(FNota.dEmi), Alinhamento::Centro);
  y += hc;
  auto r2 = Linha(FX, y, FW, hc, {0, 45, 20, 24});
  Campo(r2[0], "ENDEREÇO", Endereco1(e));
  Campo(r2[1], "BAIRRO / DISTRITO", e.xBairro);
  Campo(r2[2], "CEP", FormatCep(e.CEP), Alinhamento::Centro);
  Campo(r2[3], "DATA DA SAÍDA/ENTRADA", FormatData(FNota.dSaiEnt), Alinhamento::Centro);
  y += hc;
  auto r3 = Linha(FX, y, FW, hc, {0, 28, 9, 38, 24});
  Campo(r3[0], "MUNICÍPIO", e.xMun);
  Campo(r3[1], "FONE / FAX", FormatFone(e.fone), Alinhamento::Centro);
  Campo(r3[2], "UF", e.UF, Alinhamento::Centro);
  Campo(r3[3], "INSCRIÇÃO ESTADUAL", FNota.DestIE, Alinhamento::Centro);
  Campo(r3[4], "HORA DA SAÍDA", FNota.hSaiEnt, Alinhamento::Centro);
  return y + hc;
}

double DanfeLayout::Fatura(double y) {
  // Draws payments, nothing, the bill's totals or the duplicates, by the same conditions Planejar
  // used to reserve the space. A block drawn without that reserve would push the ones below it
  // into the products.
  if (MostrarPagamentos(FNota)) return Pagamentos(y);
  if (FNota.Duplicatas.empty() && !FNota.TemFatura) return y;
  const double hc = FModelo.AlturaCampo;
  y = Titulo(y, "FATURA / DUPLICATAS");
  if (FNota.Duplicatas.empty()) {
    auto r = Linha(FX, y, FW, hc, {0, 0, 0, 0});
    Campo(r[0], "NÚMERO", FNota.nFat);
    Campo(r[1], "VALOR ORIGINAL", FormatValor(FNota.vOrig), Alinhamento::Direita);
    Campo(r[2], "VALOR DO DESCONTO", FormatValor(FNota.vDescFat), Alinhamento::Direita);
    Campo(r[3], "VALOR LÍQUIDO", FormatValor(FNota.vLiq), Alinhamento::Direita);
    return y + hc;
  }
  const int porLinha = static_cast<int>(std::max(1.0, std::floor(FW / 28)));
  const double lc = FW / porLinha;
  int linhas = 0;
  for (int i = 0; i < FDuplicatasNaFolha; ++i) {
    const Duplicata& d = FNota.Duplicatas[static_cast<std::size_t>(i)];
    // The row of the box being drawn: at 6 in a row, index 7 falls in column 1 of row 1 and makes
    // linhas 2. After the loop it holds the number of rows used.
    linhas = i / porLinha + 1;
    CaixaTresLinhas({FX + (i % porLinha) * lc, y + (i / porLinha) * hc, lc, hc}, "Nº " + d.nDup,
                    "VENC. " + FormatData(d.dVenc), "VALOR R$ " + FormatValor(d.vDup));
  }
  return y + linhas * hc;
}

// A box of the invoice block: three lines of label-sized text.
void DanfeLayout::CaixaTresLinhas(const Caixa& c, const std::string& a, const std::string& b,
                                  const std::string& d) {
  const Fonte f = Rotulo();
  FCanvas.Retangulo(c);
  // 0.3 stays free above and below the three lines: a box 8 high gives each of them 7.4 / 3, about
  // 2.5.
  const double t = (c.A - 0.6) / 3;
  FCanvas.Texto({c.X + 0.6, c.Y + 0.3, c.L - 1.2, t}, a, f);
  FCanvas.Texto({c.X + 0.6, c.Y + 0.3 + t, c.L - 1.2, t}, b, f);
  FCanvas.Texto({c.X + 0.6, c.Y + 0.3 + 2 * t, c.L - 1.2, t}, d, f);
}

// The payments of a 4.00 note in boxes of the invoice block's width: means, term, value.
double DanfeLayout::Pagamentos(double y) {
  const double hc = FModelo.AlturaCampo;
  y = Titulo(y, "PAGAMENTO");
  const int porLinha = static_cast<int>(std::max(1.0, std::floor(FW / 28)));
  const double lc = FW / porLinha;
  auto caixa = [&](int i, const std::string& a, const std::string& b, const std::string& c) {
    CaixaTresLinhas({FX + i * lc, y, lc, hc}, a, b, c);
  };
  for (int i = 0; i < FPagamentosNaFolha; ++i) {
    const Pagamento& p = FNota.Pagamentos[static_cast<std::size_t>(i)];
    const std::string prazo = p.indPag == "0" ? "À VISTA" : p.indPag == "1" ? "A PRAZO" : "";
    caixa(i, DescricaoPagamento(p.tPag, p.xPag), prazo, "VALOR R$ " + FormatValor(p.vPag));
  }
  // The change follows the last payment printed, in the box Planejar kept free for it under this
  // same condition.
  if (DecimalPositive(FNota.vTroco))
    caixa(FPagamentosNaFolha, "TROCO", "", "VALOR R$ " + FormatValor(FNota.vTroco));
  return y + hc;
}

int DanfeLayout::LinhasImpostos() const {
  // Used both to reserve the height and to decide on the third row in Impostos400, so the two
  // cannot drift apart.
  if (!FNota.Leiaute400) return 2;
  return FNota.TemIBSCBS || FNota.TemIS ? 3 : 2;
}

double DanfeLayout::Impostos(double y) {
  const double hc = FModelo.AlturaCampo;
  // Branches off before the title, because Impostos400 writes its own.
  if (FNota.Leiaute400) return Impostos400(y);
  y = Titulo(y, "CÁLCULO DO IMPOSTO");
  const auto r1 = Linha(FX, y, FW, hc, {0, 0, 0, 0, 0});
  const std::pair<const char*, const std::string*> linha1[] = {
      {"BASE DE CÁLCULO DO ICMS", &FNota.vBC}, {"VALOR DO ICMS", &FNota.vICMS},
      {"BASE DE CÁLCULO DO ICMS SUBSTITUIÇÃO", &FNota.vBCST},
      {"VALOR DO ICMS SUBSTITUIÇÃO", &FNota.vST}, {"VALOR TOTAL DOS PRODUTOS", &FNota.vProd}};
  for (int i = 0; i < 5; ++i) Campo(r1[i], linha1[i].first, FormatValor(*linha1[i].second), Alinhamento::Direita);
  y += hc;
  const auto r2 = Linha(FX, y, FW, hc, {0, 0, 0, 0, 0, 0});
  const std::pair<const char*, const std::string*> linha2[] = {
      {"VALOR DO FRETE", &FNota.vFrete}, {"VALOR DO SEGURO", &FNota.vSeg},
      {"DESCONTO", &FNota.vDesc},        {"OUTRAS DESPESAS ACESSÓRIAS", &FNota.vOutro},
      {"VALOR DO IPI", &FNota.vIPI},     {"VALOR TOTAL DA NOTA", &FNota.vNF}};
  for (int i = 0; i < 6; ++i) Campo(r2[i], linha2[i].first, FormatValor(*linha2[i].second), Alinhamento::Direita);
  return y + hc;
}

// The 4.00 totals: the FCP, import tax, the destination state's ICMS, the returned IPI, PIS,
// COFINS and the approximate taxes beside the 2.00 ones; the tax reform's totals (IBS of the
// state and of the municipality, CBS, IS and the note's total with them) in a row of their own
// when the note has them.
double DanfeLayout::Impostos400(double y) {
  const double hc = FModelo.AlturaCampo;
  y = Titulo(y, "CÁLCULO DO IMPOSTO");
  using Valor = std::pair<const char*, const std::string*>;
  auto linha = [&](std::initializer_list<Valor> aValores) {
    // The row is divided evenly among the values it is given: nine of them in a width of 189 get
    // 21 each. Adding a value narrows the others but not the block's height, while another call
    // adds a row that LinhasImpostos must count.
    const double w = FW / static_cast<double>(aValores.size());
    double x = FX;
    for (const Valor& v : aValores) {
      // An amount the note does not have stays an empty box, since FormatValor gives empty text
      // back as it is.
      Campo({x, y, w, hc}, v.first, FormatValor(*v.second), Alinhamento::Direita);
      x += w;
    }
    y += hc;
  };
  const NotaDanfe& n = FNota;
  // Nine and ten fields a row: the longer labels in their short forms.
  linha({{"BASE DE CÁLC. DO ICMS", &n.vBC},
         {"VALOR DO ICMS", &n.vICMS},
         {"BASE DE CÁLC. ICMS ST", &n.vBCST},
         {"VALOR DO ICMS ST", &n.vST},
         {"VALOR DO FCP", &n.vFCP},
         {"VALOR DO FCP ST", &n.vFCPST},
         {"V. IMP. IMPORTAÇÃO", &n.vII},
         {"V. ICMS UF DESTINO", &n.vICMSUFDest},
         {"V. TOTAL DOS PRODUTOS", &n.vProd}});
  linha({{"VALOR DO FRETE", &n.vFrete},
         {"VALOR DO SEGURO", &n.vSeg},
         {"DESCONTO", &n.vDesc},
         {"OUTRAS DESPESAS", &n.vOutro},
         {"VALOR DO IPI", &n.vIPI},
         {"V. IPI DEVOLVIDO", &n.vIPIDevol},
         {"VALOR DO PIS", &n.vPIS},
         {"VALOR DA COFINS", &n.vCOFINS},
         {"V. APROX. TRIBUTOS", &n.vTotTrib},
         {"VALOR TOTAL DA NOTA", &n.vNF}});
  if (LinhasImpostos() > 2)
    linha({{"BASE DE CÁLCULO IBS/CBS", &n.vBCIBSCBS},
           {"VALOR DO IBS UF", &n.vIBSUF},
           {"VALOR DO IBS MUNICIPAL", &n.vIBSMun},
           {"VALOR TOTAL DO IBS", &n.vIBS},
           {"VALOR DA CBS", &n.vCBS},
           {"VALOR DO IS", &n.vIS},
           {"V. TOTAL NF-e COM IBS/CBS/IS", &n.vNFTot}});
  return y;
}

double DanfeLayout::Transporte(double y) {
  const double hc = FModelo.AlturaCampo;
  y = Titulo(y, "TRANSPORTADOR / VOLUMES TRANSPORTADOS");
  const auto r1 = Linha(FX, y, FW, hc, {0, 30, 20, 20, 9, 33});
  Campo(r1[0], "NOME / RAZÃO SOCIAL", FNota.TranspNome);
  Campo(r1[1], "FRETE POR CONTA", Frete(FNota.modFrete), Alinhamento::Centro);
  Campo(r1[2], "CÓDIGO ANTT", FNota.RNTC, Alinhamento::Centro);
  Campo(r1[3], "PLACA DO VEÍCULO", FNota.Placa, Alinhamento::Centro);
  Campo(r1[4], "UF", FNota.PlacaUF, Alinhamento::Centro);
  Campo(r1[5], "CNPJ / CPF",
        FormatCnpjCpf(FNota.TranspCNPJ.empty() ? FNota.TranspCPF : FNota.TranspCNPJ), Alinhamento::Centro);
  y += hc;
  const auto r2 = Linha(FX, y, FW, hc, {0, 45, 9, 33});
  Campo(r2[0], "ENDEREÇO", FNota.TranspEnder);
  Campo(r2[1], "MUNICÍPIO", FNota.TranspMun);
  Campo(r2[2], "UF", FNota.TranspUF, Alinhamento::Centro);
  Campo(r2[3], "INSCRIÇÃO ESTADUAL", FNota.TranspIE, Alinhamento::Centro);
  y += hc;
  // All volumes share one row: quantities and weights are added up, while kinds, brands and
  // numbers are listed once each. Volumes of 10 and 5 print 15.
  std::vector<std::string> q, esp, marca, num, pb, pl;
  for (const Volume& v : FNota.Volumes) {
    q.push_back(v.qVol);
    esp.push_back(v.esp);
    marca.push_back(v.marca);
    num.push_back(v.nVol);
    pb.push_back(v.pesoB);
    pl.push_back(v.pesoL);
  }
  const auto r3 = Linha(FX, y, FW, hc, {0, 0, 0, 0, 0, 0});
  Campo(r3[0], "QUANTIDADE", Soma(q, 0), Alinhamento::Direita);
  Campo(r3[1], "ESPÉCIE", Distintos(esp));
  Campo(r3[2], "MARCA", Distintos(marca));
  Campo(r3[3], "NUMERAÇÃO", Distintos(num));
  Campo(r3[4], "PESO BRUTO", Soma(pb, 3), Alinhamento::Direita);
  Campo(r3[5], "PESO LÍQUIDO", Soma(pl, 3), Alinhamento::Direita);
  return y + hc;
}

double DanfeLayout::CabecalhoProdutos(double y, double aFim) {
  y = Titulo(y, "DADOS DO PRODUTO / SERVIÇO");
  const double h = FModelo.AlturaCabecalhoItens;
  // Simples Nacional (1) and, in layout 4.00, the individual micro-entrepreneur (4) use CSOSN.
  const bool simples = FNota.CRT == "1" || FNota.CRT == "4";
  // In the order of the Coluna enumeration, like the values in Produtos: the index c picks width,
  // title and value together, so a new column must be put at the same place in all of them.
  const char* titulos[kColunas] = {"CÓDIGO", "DESCRIÇÃO DO PRODUTO / SERVIÇO", "NCM/SH",
                                   simples ? "CSOSN" : "CST", "CFOP", "UNID.", "QUANT.",
                                   "VALOR UNIT.", "VALOR TOTAL", "B. CÁLC. ICMS", "VALOR ICMS",
                                   "VALOR IPI", "ALÍQ. ICMS", "ALÍQ. IPI"};
  const double rotulo = FCanvas.AlturaLinha(Rotulo());
  double x = FX;
  for (int c = 0; c < kColunas; ++c) {
    const double w = FColunas[static_cast<std::size_t>(c)];
    if (w <= 0) continue;
    FCanvas.Retangulo({x, y, w, h});
    // Room for two lines of label text, but never more than the header's height.
    const double altura = std::min(h - 0.4, 2 * rotulo * 1.05);
    // A title of one word shrinks to its column rather than breaking ("CSOS" over "N").
    if (std::strchr(titulos[c], ' '))
      FCanvas.Paragrafo({x + 0.3, y + (h - altura) / 2, w - 0.6, altura}, titulos[c], Rotulo(),
                        rotulo * 1.05, Alinhamento::Centro);
    else
      FCanvas.Texto({x + 0.3, y, w - 0.6, h}, titulos[c], Rotulo(), Alinhamento::Centro);
    // The frames of the whole product area are drawn here, down to aFim; Produtos only writes text
    // into them.
    if (aFim > y + h) FCanvas.Retangulo({x, y + h, w, aFim - y - h});
    x += w;
  }
  return y + h;
}

void DanfeLayout::Produtos(const Folha& f, double y, double aFim) {
  const double passo = FModelo.AlturaLinhaItem;
  const Fonte fi = FonteItem();
  for (const Trecho& t : f.Itens) {
    const ItemDanfe& it = FNota.Itens[static_cast<std::size_t>(t.Item)];
    const auto& linhas = FLinhasItens[static_cast<std::size_t>(t.Item)];
    const double topo = y + kFolgaItem / 2;
    if (y + AlturaItem(t.Ultima - t.Primeira) > aFim + kEps) break;  // never past the area
    double x = FX;
    // The origin stands before the tax code: origin 0 with CST 60 prints 060, and with CSOSN 102
    // it prints 0102.
    const std::string cst = it.orig + (it.CSOSN.empty() ? it.CST : it.CSOSN);
    // The description's place stays empty because its lines come ready wrapped from FLinhasItens.
    const std::string valores[kColunas] = {
        it.cProd, "", it.NCM, cst, it.CFOP, it.uCom, FormatDecimal(it.qCom, 0, 4),
        FormatDecimal(it.vUnCom, 2, 4), FormatValor(it.vProd), FormatValor(it.vBC),
        FormatValor(it.vICMS), FormatValor(it.vIPI), FormatValor(it.pICMS), FormatValor(it.pIPI)};
    for (int c = 0; c < kColunas; ++c) {
      const double w = FColunas[static_cast<std::size_t>(c)];
      if (w <= 0) continue;
      const auto col = static_cast<Coluna>(c);
      if (col == Coluna::Descricao) {
        for (int l = t.Primeira; l < t.Ultima; ++l)
          FCanvas.Texto({x + 0.6, topo + (l - t.Primeira) * passo, w - 1.2, passo},
                        linhas[static_cast<std::size_t>(l)], fi);
      } else if (t.Primeira == 0) {
        // Reached only for the piece with the item's first line; a piece continued on another
        // sheet shows its description alone. Columns from Quantidade on are aligned right as
        // numbers, so this depends on the order of the enumeration.
        const bool numero = c >= static_cast<int>(Coluna::Quantidade);
        FCanvas.Texto({x + 0.5, topo, w - 1, passo}, valores[c], fi,
                      numero ? Alinhamento::Direita : Alinhamento::Centro);
      }
      x += w;
    }
    // The same height the planning took off the sheet for this piece.
    y += AlturaItem(t.Ultima - t.Primeira);
  }
}

double DanfeLayout::Issqn(double y) {
  // Returning y unchanged lets the additional data start at once; Planejar reserved nothing in
  // this case either.
  if (!FNota.TemISSQN) return y;
  const double hc = FModelo.AlturaCampo;
  y = Titulo(y, "CÁLCULO DO ISSQN");
  const auto r = Linha(FX, y, FW, hc, {0, 0, 0, 0});
  Campo(r[0], "INSCRIÇÃO MUNICIPAL", FNota.EmitIM);
  Campo(r[1], "VALOR TOTAL DOS SERVIÇOS", FormatValor(FNota.vServ), Alinhamento::Direita);
  Campo(r[2], "BASE DE CÁLCULO DO ISSQN", FormatValor(FNota.vBCISS), Alinhamento::Direita);
  Campo(r[3], "VALOR DO ISSQN", FormatValor(FNota.vISS), Alinhamento::Direita);
  return y + hc;
}

void DanfeLayout::DadosAdicionais(double y) {
  y = Titulo(y, "DADOS ADICIONAIS");
  const double h = FModelo.AlturaDadosAdicionais;
  const double wF = std::min(60.0, FW * 0.3);
  const double rotulo = FCanvas.AlturaLinha(Rotulo());
  const Caixa inf{FX, y, FW - wF, h};
  FCanvas.Retangulo(inf);
  FCanvas.Texto({inf.X + 0.6, y + 0.3, inf.L - 1.2, rotulo}, "INFORMAÇÕES COMPLEMENTARES", Rotulo());
  // FInfCpl holds only the rows that MedirDadosAdicionais found room for, so no check against the
  // box is needed here.
  for (std::size_t i = 0; i < FInfCpl.size(); ++i)
    FCanvas.Texto({inf.X + 0.6, y + rotulo + 0.3 + static_cast<double>(i) * FPassoInfCpl,
                   inf.L - 1.2, FPassoInfCpl},
                  FInfCpl[i], FFonteInfCpl);
  const Caixa fisco{FX + FW - wF, y, wF, h};
  FCanvas.Retangulo(fisco);
  FCanvas.Texto({fisco.X + 0.6, y + 0.3, wF - 1.2, rotulo}, "RESERVADO AO FISCO", Rotulo());
}

double DanfeLayout::Continuacao(const Folha& f, double y) {
  // ContInicio and ContFim are equal on a sheet that was given no continued text, and then nothing
  // is drawn, not even the title.
  if (f.ContFim <= f.ContInicio) return y;
  y = Titulo(y, "DADOS ADICIONAIS (CONTINUAÇÃO)");
  const double rotulo = FCanvas.AlturaLinha(Rotulo());
  const int n = f.ContFim - f.ContInicio;
  // Made of the parts Planejar subtracts before it counts the rows (label, rows and padding, with
  // the title drawn above), so the box ends within the sheet.
  const Caixa c{FX, y, FW, rotulo + n * FPassoInfCpl + kFolgaItem};
  FCanvas.Retangulo(c);
  FCanvas.Texto({c.X + 0.6, y + 0.3, c.L - 1.2, rotulo}, "INFORMAÇÕES COMPLEMENTARES", Rotulo());
  for (int i = 0; i < n; ++i)
    FCanvas.Texto({c.X + 0.6, y + rotulo + 0.3 + i * FPassoInfCpl, c.L - 1.2, FPassoInfCpl},
                  FContinuacao[static_cast<std::size_t>(f.ContInicio + i)], FFonteInfCpl);
  return y + c.A;
}

// A phrase along the diagonal of an area, in grey, at most 80% of the diagonal long.
void DanfeLayout::MarcaDiagonal(const Caixa& aArea, const std::string& aFrase, double aTamanho,
                                double aCinza) {
  Fonte f{aTamanho, true};
  // Measured at the wanted size and reduced in proportion if too long. An area of 190 by 277 has a
  // diagonal of about 336, of which 80% is about 269, so a phrase 300 wide at size 40 shrinks to
  // about 35.8.
  const double w = FCanvas.Largura(aFrase, f);
  const double diagonal = std::hypot(aArea.L, aArea.A) * 0.8;
  if (w > diagonal) f.Tamanho *= diagonal / w;
  FCanvas.TextoGirado(aArea, aFrase, f, -std::atan2(aArea.A, aArea.L) * 180.0 / M_PI, aCinza);
}

void DanfeLayout::MarcaHomologacao(double y, double aFim) {
  // An area lower than 20 gets no phrase, as can happen on a first sheet with little room left for
  // products.
  if (FNota.tpAmb != "2" || FParams.FraseHomologacao.empty() || aFim - y < 20) return;
  MarcaDiagonal({FX, y, FW, aFim - y}, FParams.FraseHomologacao, 40, 0.85);
}

// The protocol of a cancelled invoice (101, 151 out of time, 155) or of a denied one (110, 301
// to 303, 205 as a query answers it) says so across every page, under the content.
void DanfeLayout::MarcaSituacao() {
  static const std::set<std::string> canceladas = {"101", "151", "155"};
  static const std::set<std::string> denegadas = {"110", "205", "301", "302", "303"};
  const char* frase = canceladas.contains(FNota.cStat)  ? "NF-E CANCELADA"
                      : denegadas.contains(FNota.cStat) ? "NF-E DENEGADA"
                                                        : nullptr;
  if (frase) MarcaDiagonal({FX, FY, FW, FH}, frase, 72, 0.75);
}

void DanfeLayout::Desenhar(int aIndice) {
  // at() throws for an index that was not planned, before anything is drawn.
  const Folha& f = FFolhas.at(static_cast<std::size_t>(aIndice));
  cairo_t* cr = FCanvas.Contexto();
  if (cr) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  }
  // Comes before all other drawing, since what is painted later lies on top and the fields stay
  // readable over the phrase.
  MarcaSituacao();
  double y = FY;
  if (aIndice == 0) {
    if (FModelo.Paisagem)
      CanhotoGirado();
    else
      y = Canhoto(y);
  }
  y = Cabecalho(y, aIndice);
  if (aIndice == 0) {
    y = Destinatario(y);
    y = Fatura(y);
    y = Impostos(y);
    y = Transporte(y);
    // Needs the y after the transport block, and must come before the product table so that the
    // items are written over it.
    MarcaHomologacao(y, FFimProdutos1);
    y = CabecalhoProdutos(y, FFimProdutos1);
    Produtos(f, y, FFimProdutos1);
    // Starts from the fixed end of the product area, not from the last item, so these blocks keep
    // their place at the foot of the sheet. Issqn returns the y where the additional data begin.
    DadosAdicionais(Issqn(FFimProdutos1));
    FCanvas.Concluir();
    return;
  }
  MarcaHomologacao(y, FY + FH);
  if (!f.Itens.empty()) {
    // A sheet with items alone has its column frames drawn to the bottom. If continued text
    // follows on the same sheet, the table closes right under its last piece: title, column header
    // and the pieces' heights, the same sum the planning used.
    double fim = FY + FH;
    if (f.ContFim > f.ContInicio) {
      fim = y + FModelo.AlturaTitulo + FModelo.AlturaCabecalhoItens;
      for (const Trecho& t : f.Itens) fim += AlturaItem(t.Ultima - t.Primeira);
    }
    const double topo = CabecalhoProdutos(y, fim);
    Produtos(f, topo, fim);
    y = fim;
  }
  // On a sheet without items y is still the end of the header, so the continued text starts
  // directly below it.
  Continuacao(f, y);
  FCanvas.Concluir();
}

}  // namespace kel::danfe
