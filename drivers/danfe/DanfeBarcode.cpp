/*
 * Turns a digit string into bars measured in whole modules, then scales those modules to a box on
 * a cairo context. The two steps share only the Barras value, so one encoding can be drawn at
 * several sizes. No zint object outlives the encoding step.
 */
#include "DanfeBarcode.h"

#include <zint.h>

#include <cmath>
#include <memory>

#include "kelNFELib.hpp"

namespace kel::danfe {

namespace {

struct SymbolFree {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

constexpr int kZonaSilenciosa = 10;

}  // namespace

Barras CodificarCode128(const std::string& aDigitos) {
  std::unique_ptr<zint_symbol, SymbolFree> sym(ZBarcode_Create());
  if (!sym) throw EkelException("Não foi possível criar o código de barras do DANFE.");
  sym->symbology = BARCODE_CODE128;
  sym->show_hrt = 0;
  const int rc = ZBarcode_Encode_and_Buffer_Vector(
      sym.get(), reinterpret_cast<const unsigned char*>(aDigitos.data()),
      static_cast<int>(aDigitos.size()), 0);
  // Codes below ZINT_ERROR are warnings, and the symbol is still used. The message copies errtxt
  // before sym is freed.
  if (rc >= ZINT_ERROR || !sym->vector)
    throw EkelException("Código de barras do DANFE recusado (" + aDigitos + "): " + sym->errtxt);
  Barras b;
  b.Modulos = sym->width;
  // The vector is in units of the X dimension times a fixed factor: its width over the symbol's.
  const double unidade = sym->vector->width / static_cast<double>(sym->width);
  // Rounding brings the scaled doubles back to whole modules: at 2 units per module, a bar at x 22
  // and 4 wide becomes {11, 2}.
  for (const zint_vector_rect* r = sym->vector->rectangles; r; r = r->next)
    b.Faixas.emplace_back(static_cast<int>(std::lround(r->x / unidade)),
                          static_cast<int>(std::lround(r->width / unidade)));
  return b;
}

void DesenharBarras(cairo_t* aCr, const Barras& aBarras, double x, double y, double aLargura,
                    double aAltura) {
  if (!aCr || aBarras.Modulos == 0) return;
  // The quiet zones count as modules: 277 modules in a box 89.1 wide give 89.1 / 297 = 0.3 each.
  const double modulo = aLargura / (aBarras.Modulos + 2 * kZonaSilenciosa);
  // The bars go to the page in device space: a plain rectangle each in the PDF.
  double x0 = x + kZonaSilenciosa * modulo, y0 = y, passo = modulo, altura = aAltura;
  // Converted while the caller's matrix is still set; the identity matrix below replaces it.
  cairo_user_to_device(aCr, &x0, &y0);
  double zero = 0;
  cairo_user_to_device_distance(aCr, &passo, &zero);
  zero = 0;
  cairo_user_to_device_distance(aCr, &zero, &altura);
  cairo_save(aCr);
  cairo_identity_matrix(aCr);
  cairo_set_source_rgb(aCr, 0, 0, 0);
  for (const auto& [inicio, largura] : aBarras.Faixas)
    cairo_rectangle(aCr, x0 + inicio * passo, y0, largura * passo, altura);
  cairo_fill(aCr);
  cairo_restore(aCr);
}

}  // namespace kel::danfe
