/*
 * Draws invoices as sheets through cairo, into one PDF in memory or one PNG file per sheet. The
 * constructor prepares a model and a canvas for each orientation; Pdf and Png then check the whole
 * list, pick the style of each invoice, plan its layout and draw sheet by sheet. Planning can
 * replace a style's model, and that change lasts for the following invoices and calls. Problems
 * that have a fallback are collected as warnings, the others raise EkelException.
 */
#include "DanfeRenderer.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <map>

#include "DanfeCairo.h"
#include "DanfeCanvas.h"
#include "DanfeFiles.h"
#include "DanfeFormat.h"
#include "DanfeLayout.h"
#include "kelNFELib.hpp"
#include "platform/rtl/Files.h"

namespace kel::danfe {

namespace {

// Points per millimetre, about 2.835: an A4 width of 210 mm becomes 595.3 points.
constexpr double kMmPonto = 72.0 / 25.4;

}  // namespace

// The model and its canvas, per orientation.
struct DanfeRenderer::Estilo {
  DanfeModel Modelo;
  Canvas* Tela = nullptr;
};

DanfeRenderer::DanfeRenderer(const DanfeParams& aParams) : FParams(aParams) {
  std::string aviso;
  FRetrato = CarregarModelo(LocalizarArquivo(FParams.ModeloRetrato), false, aviso);
  Aviso(aviso);
  FPaisagem = CarregarModelo(LocalizarArquivo(FParams.ModeloPaisagem), true, aviso);
  Aviso(aviso);
  // release() hands the surface to FLogo, which the destructor destroys; it may be null.
  FLogo = LerLogotipo(FParams.LogotipoEmitente, aviso).release();
  Aviso(aviso);
  // The order fixes the indexes EstiloDe relies on: 0 is portrait, 1 is landscape.
  for (bool paisagem : {false, true}) {
    auto e = std::make_unique<Estilo>();
    e->Modelo = paisagem ? FPaisagem : FRetrato;
    e->Tela = &TelaDaThread(e->Modelo.Fonte);
    if (!e->Tela->FamiliaInstalada()) {
      const std::string interna = ModeloInterno(paisagem).Fonte;
      Aviso("Fonte " + e->Modelo.Fonte + " não está instalada: usada a fonte " + interna + ".");
      // Font name and canvas change together, since the layout receives both and they must agree.
      e->Modelo.Fonte = interna;
      e->Tela = &TelaDaThread(interna);
    }
    FEstilos.push_back(std::move(e));
  }
}

// Defined here because destroying FEstilos needs the complete Estilo, which the header only
// declares.
DanfeRenderer::~DanfeRenderer() {
  if (FLogo) cairo_surface_destroy(FLogo);
}

// Drops a text already kept, so passing the same one again after a later load adds nothing.
void DanfeRenderer::Aviso(const std::string& aTexto) {
  if (!aTexto.empty() && std::find(FAvisos.begin(), FAvisos.end(), aTexto) == FAvisos.end())
    FAvisos.push_back(aTexto);
}

bool DanfeRenderer::Paisagem(const NotaDanfe& aNota) const {
  return FParams.ForcarPaisagem || aNota.tpImp == "2";
}

DanfeRenderer::Estilo& DanfeRenderer::EstiloDe(const NotaDanfe& aNota) {
  return *FEstilos[Paisagem(aNota) ? 1 : 0];
}

// Runs before any output, so one bad key stops the whole list and Png writes no page of it.
void DanfeRenderer::Verificar(const std::vector<NotaDanfe>& aNotas) const {
  if (!FParams.ValidarRegrasNegocio) return;
  for (const NotaDanfe& n : aNotas)
    if (!ChaveValida(n.Chave))
      throw EkelException("A chave de acesso da NF-e é inválida para o DANFE: \"" + n.Chave + "\".");
}

namespace {

// Plans an invoice with its orientation's model; a model whose blocks do not fit the page
// gives way to the built-in one.
std::unique_ptr<DanfeLayout> Planejar(const NotaDanfe& aNota, DanfeModel& aModelo,
                                      const DanfeParams& aParams, Canvas& aTela,
                                      cairo_surface_t* aLogo, std::vector<std::string>& aAvisos) {
  try {
    return std::make_unique<DanfeLayout>(aNota, aModelo, aParams, aTela, aLogo);
  } catch (const ModeloInadequado& e) {
    // An empty Arquivo marks the built-in model, which has nothing left to fall back to.
    if (aModelo.Arquivo.empty())
      throw EkelException(std::string("O modelo interno do DANFE não cabe na página: ") + e.what());
    aAvisos.push_back("Modelo de DANFE " + aModelo.Arquivo + " não utilizado (" + e.what() +
                      "): usado o modelo interno.");
    // Saved before the model is overwritten: aTela was chosen for this font, and the built-in
    // model may name another.
    const std::string fonte = aModelo.Fonte;
    aModelo = ModeloInterno(aModelo.Paisagem);
    aModelo.Fonte = fonte;
    return std::make_unique<DanfeLayout>(aNota, aModelo, aParams, aTela, aLogo);
  }
}

}  // namespace

std::string DanfeRenderer::Pdf(const std::vector<NotaDanfe>& aNotas) {
  Verificar(aNotas);
  std::string pdf;
  // The A4 size in points is only a start; each sheet sets its own.
  SurfacePtr surface = PdfEmTexto(pdf, 595, 842, "DANFE");
  {
    ContextPtr cr(cairo_create(surface.get()));
    for (const NotaDanfe& n : aNotas) {
      Estilo& e = EstiloDe(n);
      e.Tela->Usar(cr.get());
      auto layout = Planejar(n, e.Modelo, FParams, *e.Tela, FLogo, FAvisos);
      for (int i = 0; i < static_cast<int>(layout->Folhas().size()); ++i) {
        // Cairo applies a new size to the current page only if nothing has been drawn on it yet.
        cairo_pdf_surface_set_size(surface.get(), layout->Largura() * kMmPonto,
                                   layout->Altura() * kMmPonto);
        // Without the reset the scale would multiply from sheet to sheet, making the second one
        // about 8 times too large instead of 2.835.
        cairo_identity_matrix(cr.get());
        cairo_scale(cr.get(), kMmPonto, kMmPonto);
        layout->Desenhar(i);
        cairo_show_page(cr.get());
      }
      // Detaches the canvas, which outlives this context.
      e.Tela->Usar(nullptr);
    }
    // A cairo context keeps its first error, so one check after the loop covers every sheet.
    CheckCairo(cairo_status(cr.get()), "o PDF");
  }
  // Finishing writes the end of the PDF into the string, so it must come before the return.
  cairo_surface_finish(surface.get());
  CheckCairo(cairo_surface_status(surface.get()), "o PDF");
  return pdf;
}

std::vector<std::string> DanfeRenderer::Png(const std::vector<NotaDanfe>& aNotas,
                                            const std::string& aPasta, double aDpi) {
  Verificar(aNotas);
  const std::string pasta = PastaDasPaginas(aPasta);
  std::vector<std::string> arquivos;
  int semChave = 0;
  for (const NotaDanfe& n : aNotas) {
    Estilo& e = EstiloDe(n);
    auto layout = Planejar(n, e.Modelo, FParams, *e.Tela, FLogo, FAvisos);
    const std::string base = pasta + BaseDasPaginas(n.Chave, semChave) + "-";
    for (int i = 0; i < static_cast<int>(layout->Folhas().size()); ++i) {
      // Sheets count from 0 in the layout and from 1 in the names, so the first ends in "-1.png".
      arquivos.push_back(base + std::to_string(i + 1) + ".png");
      // GravarPng takes the size in layout units and the resolution, so no scale is set here as
      // Pdf does.
      GravarPng(arquivos.back(), layout->Largura(), layout->Altura(), aDpi, [&](cairo_t* cr) {
        e.Tela->Usar(cr);
        layout->Desenhar(i);
        e.Tela->Usar(nullptr);
      });
    }
  }
  return arquivos;
}

}  // namespace kel::danfe
