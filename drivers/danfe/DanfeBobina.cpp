/*
 * Turns notes into roll-wide PDF pages or PNG files in two passes. Medir makes a note's rows,
 * gives each its height and place, and groups them into pages; Desenhar then draws one page's rows
 * at those places. Both work through the same canvas, which has no cairo context while measuring
 * and is given the target's only around the drawing. Pdf and Png check the keys of all notes
 * first, then measure and draw note by note. Layout is in millimetres, which Pdf scales to points.
 */
#include "DanfeBobina.h"

#include <cairo-pdf.h>

#include <algorithm>

#include "DanfeBarcode.h"
#include "DanfeBobinaConteudo.h"
#include "DanfeCairo.h"
#include "DanfeCanvas.h"
#include "DanfeFormat.h"
#include "kelNFELib.hpp"

namespace kel::danfe {

namespace {

// Points per millimetre: a roll of 80 mm becomes about 226.8 points wide.
constexpr double kMmPonto = 72.0 / 25.4;
// 200 inches are 5080 mm, so this stays just below that limit.
constexpr double kAlturaMaxima = 5000;  // mm: PDF readers take pages up to 200 inches
constexpr double kEntrelinha = 1.15;
constexpr double kSeparador = 2.2;
constexpr double kEspacoValor = 1.5;  // between a pair's text and its value
constexpr double kMenor = 0.75;       // the smallest a whole line is shrunk to
constexpr double kAlturaLogo = 16;    // the logo's height at the most, with half its width

Alinhamento DoLado(Lado aLado) {
  switch (aLado) {
    case Lado::Centro: return Alinhamento::Centro;
    case Lado::Direita: return Alinhamento::Direita;
    default: return Alinhamento::Esquerda;
  }
}

}  // namespace

// The first invalid key raises and names itself. Pdf and Png call this before creating any output,
// so a bad key in the last note leaves no earlier pages behind.
void DanfeBobina::Verificar(const std::vector<NotaDanfe>& aNotas, const DanfeParams& aParams) {
  if (!aParams.ValidarRegrasNegocio) return;
  for (const NotaDanfe& n : aNotas)
    if (!ChaveValida(n.Chave))
      throw EkelException("A chave de acesso da NFC-e é inválida para o DANFE: \"" + n.Chave + "\".");
}

// A row of the roll at its place: a line of text, a pair's value, a separator or a QR code.
struct DanfeBobina::Linha {
  // Forma decides which of the other fields count: Texto, Valor, Letra and Alinha for text, QR for
  // the code, Largura for the logo.
  enum class Tipo { Texto, Separador, QRCode, Logo } Forma = Tipo::Texto;
  double Y = 0, Altura = 0;  // from the top of the note
  std::string Texto, Valor;  // Valor: flush right on the same row
  Fonte Letra;
  Alinhamento Alinha = Alinhamento::Esquerda;
  QRCode QR;
  double Largura = 0;  // the logo's
};

DanfeBobina::DanfeBobina(const ModeloBobina& aModelo, const DanfeParams& aParams)
    : FModelo(aModelo), FParams(aParams) {
  FTela = &TelaDaThread(FModelo.Fonte);
  // The fallback replaces the name in FModelo too, so Modelo() reports the font actually in use.
  if (!FTela->FamiliaInstalada()) {
    const std::string interna = ModeloBobinaInterno(FModelo.Largura).Fonte;
    FAvisos.push_back("Fonte " + FModelo.Fonte + " não está instalada: usada a fonte " + interna + ".");
    FModelo.Fonte = interna;
    FTela = &TelaDaThread(interna);
  }
  std::string aviso;
  FLogo = LerLogotipo(FParams.LogotipoEmitente, aviso);
  if (!aviso.empty()) FAvisos.push_back(aviso);
}

std::vector<DanfeBobina::Linha> DanfeBobina::Medir(const NotaDanfe& aNota,
                                                   std::vector<Pagina>& aPaginas) {
  const double largura = FModelo.Largura - FModelo.MargemEsquerda - FModelo.MargemDireita;
  std::vector<Linha> linhas;
  double y = 0;
  auto poe = [&](Linha l) {
    l.Y = y;
    y += l.Altura;
    linhas.push_back(std::move(l));
  };
  FTela->Usar(nullptr);
  if (FLogo) {
    // Kept in proportion within half the roll's width and the logo's height.
    const double w = cairo_image_surface_get_width(FLogo.get());
    const double h = cairo_image_surface_get_height(FLogo.get());
    // The tighter limit wins. With 72 mm usable, a logo of 400 x 200 pixels gets min(36 / 400, 16
    // / 200) = 0.08 and measures 32 x 16 mm. A small logo is enlarged by the same rule.
    const double escala = std::min(largura / 2 / w, kAlturaLogo / h);
    Linha l;
    l.Forma = Linha::Tipo::Logo;
    l.Largura = w * escala;
    // The height includes a gap below the logo, so Desenhar must recover the scale from Largura
    // instead.
    l.Altura = h * escala + kSeparador / 2;
    poe(std::move(l));
  }
  for (const LinhaBobina& b : LinhasBobina(aNota, FParams.LineDelimiter)) {
    const Fonte f{b.Pequeno ? FModelo.TamanhoPequeno : FModelo.TamanhoTexto, b.Negrito};
    const double passo = FTela->AlturaLinha(f) * kEntrelinha;
    switch (b.Forma) {
      case LinhaBobina::Tipo::Separador: {
        Linha l;
        l.Forma = Linha::Tipo::Separador;
        l.Altura = kSeparador;
        poe(std::move(l));
        break;
      }
      case LinhaBobina::Tipo::QRCode: {
        Linha l;
        l.Forma = Linha::Tipo::QRCode;
        l.QR = CodificarQRCode(b.Esquerda);
        l.Altura = FModelo.LadoQRCode;
        poe(std::move(l));
        break;
      }
      case LinhaBobina::Tipo::Texto:
      case LinhaBobina::Tipo::Par: {
        const bool par = b.Forma == LinhaBobina::Tipo::Par;
        const double valor = par ? FTela->Largura(b.Direita, f) + kEspacoValor : 0;
        std::vector<std::string> partes;
        // A whole line stays in one piece if shrinking it to kMenor is enough: on 72 mm, text up
        // to 96 mm wide qualifies. Longer text is broken like any other, with the value's width
        // kept free on every row.
        if (b.Inteira && FTela->Largura(b.Esquerda, f) * kMenor <= largura)
          partes.push_back(b.Esquerda);  // the canvas shrinks it into the line
        else
          partes = FTela->Quebrar(b.Esquerda, f, largura - valor);
        // Empty text still takes a row; without one, a pair would lose its value, which hangs on
        // the last part.
        if (partes.empty()) partes.emplace_back();
        for (std::size_t i = 0; i < partes.size(); ++i) {
          Linha l;
          l.Texto = std::move(partes[i]);
          if (par && i + 1 == partes.size()) l.Valor = b.Direita;
          l.Letra = f;
          l.Alinha = DoLado(b.Alinha);
          l.Altura = passo;
          poe(std::move(l));
        }
        break;
      }
    }
  }
  // Pages: all rows on one, unless the note is longer than a page may be.
  const double margens = FModelo.MargemSuperior + FModelo.MargemInferior;
  aPaginas.clear();
  Pagina p;
  double inicio = 0;
  for (std::size_t i = 0; i < linhas.size(); ++i) {
    // The first test gives every page at least one row, even one too tall by itself. With margins
    // of 10 in all, a row at 4988 of height 4 would need 5002, so it opens the next page and this
    // one closes at 4998.
    if (i > p.Primeira && linhas[i].Y + linhas[i].Altura - inicio + margens > kAlturaMaxima) {
      p.Ultima = i;
      p.Altura = linhas[i].Y - inicio + margens;
      aPaginas.push_back(p);
      p.Primeira = i;
      inicio = linhas[i].Y;
    }
  }
  // The last page is closed here, so even a note without rows yields one page, as high as its
  // margins.
  p.Ultima = linhas.size();
  p.Altura = y - inicio + margens;
  aPaginas.push_back(p);
  return linhas;
}

void DanfeBobina::Desenhar(const std::vector<Linha>& aLinhas, const Pagina& aPagina) {
  const double x = FModelo.MargemEsquerda;
  const double largura = FModelo.Largura - FModelo.MargemEsquerda - FModelo.MargemDireita;
  // Moves the page's first row to the top margin: if that row lies at 4988 and the margin is 5,
  // topo is -4983 and the row lands at 5. The test covers a page without rows.
  const double topo = FModelo.MargemSuperior - (aPagina.Primeira < aLinhas.size() ? aLinhas[aPagina.Primeira].Y : 0);
  for (std::size_t i = aPagina.Primeira; i < aPagina.Ultima; ++i) {
    const Linha& l = aLinhas[i];
    const double y = topo + l.Y;
    switch (l.Forma) {
      case Linha::Tipo::Separador:
        FTela->Linha(x, y + l.Altura / 2, x + largura, y + l.Altura / 2, true);
        break;
      case Linha::Tipo::Logo: {
        cairo_t* cr = FTela->Contexto();
        if (!cr) break;
        // The image is drawn in pixels, so the context is scaled to millimetres, after the move
        // that centres it.
        const double escala = l.Largura / cairo_image_surface_get_width(FLogo.get());
        cairo_save(cr);
        cairo_translate(cr, x + (largura - l.Largura) / 2, y);
        cairo_scale(cr, escala, escala);
        cairo_set_source_surface(cr, FLogo.get(), 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        break;
      }
      case Linha::Tipo::QRCode:
        DesenharQRCode(FTela->Contexto(), l.QR, x + (largura - FModelo.LadoQRCode) / 2, y,
                       FModelo.LadoQRCode);
        break;
      case Linha::Tipo::Texto:
        FTela->Texto({x, y, largura, l.Altura}, l.Texto, l.Letra, l.Alinha);
        if (!l.Valor.empty())
          FTela->Texto({x, y, largura, l.Altura}, l.Valor, l.Letra, Alinhamento::Direita);
        break;
    }
  }
  FTela->Concluir();
}

std::string DanfeBobina::Pdf(const std::vector<NotaDanfe>& aNotas) {
  Verificar(aNotas, FParams);
  std::string pdf;
  // The 100 mm are only a starting height; each page sets its own. The string is declared before
  // the surface that writes to it, so it outlives it.
  SurfacePtr surface = PdfEmTexto(pdf, FModelo.Largura * kMmPonto, 100 * kMmPonto, "DANFE NFC-e");
  {
    ContextPtr cr(cairo_create(surface.get()));
    std::vector<Pagina> paginas;
    for (const NotaDanfe& n : aNotas) {
      const std::vector<Linha> linhas = Medir(n, paginas);
      // Set after Medir, which takes the canvas off any context.
      FTela->Usar(cr.get());
      for (const Pagina& p : paginas) {
        // Cairo applies a new size to the current page only if nothing has been drawn on it yet.
        cairo_pdf_surface_set_size(surface.get(), FModelo.Largura * kMmPonto, p.Altura * kMmPonto);
        // Without this reset, the scale of the previous page would be multiplied by the next one.
        cairo_identity_matrix(cr.get());
        cairo_scale(cr.get(), kMmPonto, kMmPonto);
        Desenhar(linhas, p);
        cairo_show_page(cr.get());
      }
      FTela->Usar(nullptr);
    }
    // Cairo keeps the first error in the context, so one check covers all pages drawn.
    CheckCairo(cairo_status(cr.get()), "o PDF");
  }
  // Finishing writes the end of the document; only then is the string complete, and late write
  // errors show in the surface's status.
  cairo_surface_finish(surface.get());
  CheckCairo(cairo_surface_status(surface.get()), "o PDF");
  return pdf;
}

std::vector<std::string> DanfeBobina::Png(const std::vector<NotaDanfe>& aNotas,
                                          const std::string& aPasta, double aDpi) {
  Verificar(aNotas, FParams);
  const std::string pasta = PastaDasPaginas(aPasta);
  std::vector<std::string> arquivos;
  int semChave = 0;
  std::vector<Pagina> paginas;
  for (const NotaDanfe& n : aNotas) {
    const std::vector<Linha> linhas = Medir(n, paginas);
    const std::string base = pasta + BaseDasPaginas(n.Chave, semChave) + "-";
    for (std::size_t i = 0; i < paginas.size(); ++i) {
      // Page numbers restart at 1 for each note; the base name tells the notes apart.
      arquivos.push_back(base + std::to_string(i + 1) + ".png");
      GravarPng(arquivos.back(), FModelo.Largura, paginas[i].Altura, aDpi, [&](cairo_t* cr) {
        FTela->Usar(cr);
        Desenhar(linhas, paginas[i]);
        FTela->Usar(nullptr);
      });
    }
  }
  return arquivos;
}

}  // namespace kel::danfe
