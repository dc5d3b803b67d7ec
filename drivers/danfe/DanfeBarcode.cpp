#include "DanfeBarcode.h"

#include <zint.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "kelNFELib.hpp"

namespace kel::danfe {

namespace {

struct SymbolFree {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

constexpr int kZonaSilenciosa = 10;
constexpr int kZonaQRCode = 4;
constexpr int kNivelM = 2;  // zint's option_1: 1 L, 2 M, 3 Q, 4 H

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

QRCode CodificarQRCode(const std::string& aTexto) {
  std::unique_ptr<zint_symbol, SymbolFree> sym(ZBarcode_Create());
  if (!sym) throw EkelException("Não foi possível criar o QR Code do DANFE.");
  sym->symbology = BARCODE_QRCODE;
  // zint picks the mask pattern by the standard's penalty, trying all eight: nine tenths of its
  // time (0.2 ms a note), kept for the scanners' sake.
  sym->input_mode = DATA_MODE;
  sym->option_1 = kNivelM;
  const int rc = ZBarcode_Encode(sym.get(), reinterpret_cast<const unsigned char*>(aTexto.data()),
                                 static_cast<int>(aTexto.size()));
  if (rc >= ZINT_ERROR)
    throw EkelException(std::string("QR Code do DANFE recusado: ") + sym->errtxt);
  QRCode qr;
  qr.Modulos = sym->width;
  // A QR code's rows are one module high: the encoded matrix is read run by run.
  for (int r = 0; r < sym->rows; ++r) {
    int inicio = -1;
    for (int c = 0; c <= sym->width; ++c) {
      const bool escuro =
          c < sym->width && ((sym->encoded_data[r][c / 8] >> (c % 8)) & 1) != 0;
      if (escuro && inicio < 0) inicio = c;
      if (!escuro && inicio >= 0) {
        qr.Faixas.push_back({r, inicio, c - inicio});
        inicio = -1;
      }
    }
  }
  return qr;
}

void DesenharQRCode(cairo_t* aCr, const QRCode& aQR, double x, double y, double aLado) {
  if (!aCr || aQR.Modulos == 0) return;
  // One module a pixel of a 1-bit mask, scaled up without smoothing: the PDF holds a stencil
  // of a few hundred bytes, where a rectangle a run of modules cost far more to write.
  const int n = aQR.Modulos;
  std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> mascara(
      cairo_image_surface_create(CAIRO_FORMAT_A1, n, n), cairo_surface_destroy);
  if (cairo_surface_status(mascara.get()) != CAIRO_STATUS_SUCCESS)
    throw EkelException("Não foi possível desenhar o QR Code do DANFE.");
  cairo_surface_flush(mascara.get());
  unsigned char* dados = cairo_image_surface_get_data(mascara.get());
  const int passo = cairo_image_surface_get_stride(mascara.get());
  for (const QRCode::Faixa& f : aQR.Faixas) {
    auto* linha = reinterpret_cast<uint32_t*>(dados + f.Linha * passo);
    for (int c = f.Coluna; c < f.Coluna + f.Comprimento; ++c)
      // A1 pixels fill 32-bit words from their low bit on little-endian machines.
      linha[c / 32] |= __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 1u << (c % 32) : 1u << (31 - c % 32);
  }
  cairo_surface_mark_dirty(mascara.get());
  const double modulo = aLado / (n + 2 * kZonaQRCode);
  cairo_save(aCr);
  cairo_translate(aCr, x + kZonaQRCode * modulo, y + kZonaQRCode * modulo);
  cairo_scale(aCr, modulo, modulo);
  cairo_set_source_rgb(aCr, 0, 0, 0);
  cairo_pattern_t* padrao = cairo_pattern_create_for_surface(mascara.get());
  cairo_pattern_set_filter(padrao, CAIRO_FILTER_NEAREST);
  cairo_mask(aCr, padrao);
  cairo_pattern_destroy(padrao);
  cairo_restore(aCr);
}

}  // namespace kel::danfe
