// Code 128 barcodes of digit strings (the access key, the contingency data): zint encodes,
// and the bars are drawn as filled rectangles, so the PDF holds vectors, not an image. An
// even number of digits encodes wholly in subset C. Any thread.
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

}  // namespace kel::danfe
