// Code 128 barcodes of digit strings (the access key, the contingency data) and the QR code of
// the DANFE NFC-e: zint encodes, and the bars and modules are drawn as filled rectangles, so
// the PDF holds vectors, not an image. An even number of digits encodes wholly in subset C; a
// QR code holds the text as its bytes at error correction level M. Any thread.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

namespace kel::danfe {

struct Barras {
  int Modulos = 0;  // width of the symbol in modules, without quiet zones
  // Dark bars: first module and width in modules.
  std::vector<std::pair<int, int>> Faixas;
};

// Raises EkelException when zint refuses the data.
Barras CodificarCode128(const std::string& aDigitos);
// Draws the bars inside the box, leaving a quiet zone of 10 modules on each side.
void DesenharBarras(cairo_t* aCr, const Barras& aBarras, double x, double y, double aLargura,
                    double aAltura);

struct QRCode {
  int Modulos = 0;  // side in modules, without the quiet zone
  // Dark runs: row, first column and length in modules.
  struct Faixa {
    int Linha, Coluna, Comprimento;
  };
  std::vector<Faixa> Faixas;
};

// Raises EkelException when zint refuses the text (too long for a QR code).
QRCode CodificarQRCode(const std::string& aTexto);
// Draws the symbol in a square of side aLado at (x, y), a quiet zone of 4 modules inside it.
void DesenharQRCode(cairo_t* aCr, const QRCode& aQR, double x, double y, double aLado);

}  // namespace kel::danfe
