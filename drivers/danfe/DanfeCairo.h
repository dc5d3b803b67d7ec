// What the sheet and the roll DANFE share on cairo: handles that free themselves, a PDF
// written into a string, the status check, the thread's canvas of a font family, the issuer's
// logo, and one page written as a PNG image. Any thread; a canvas is its thread's own.
#pragma once

#include <cairo.h>

#include <functional>
#include <memory>
#include <string>

namespace kel::danfe {

class Canvas;

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceFree>;
using ContextPtr = std::unique_ptr<cairo_t, ContextFree>;

// A PDF surface of a first page of aLargura x aAltura points whose bytes go to aPdf.
SurfacePtr PdfEmTexto(std::string& aPdf, double aLargura, double aAltura, const char* aTitulo);
// Raises EkelException naming aWhat ("o PDF", "a página") when cairo failed.
void CheckCairo(cairo_status_t aStatus, const char* aWhat);
// The thread's canvas of a font family: its faces and glyph metrics are found once per
// thread, not once per DANFE.
Canvas& TelaDaThread(const std::string& aFamilia);

// The issuer's logo, a PNG file a setting names; null, with the reason in aAviso, when it is
// missing or not a readable PNG (the DANFE is then printed without it).
SurfacePtr LerLogotipo(const std::string& aNome, std::string& aAviso);

// The folder the pages go to, with its delimiter; raises EkelException when it does not exist.
std::string PastaDasPaginas(const std::string& aPasta);
// The name of a note's page files: its key, or "danfeN" for a note without a numeric one.
std::string BaseDasPaginas(const std::string& aChave, int& aSemChave);
// aDesenhar draws in millimetres on a white page of aLargura x aAltura mm at aDpi; the page is
// written to aArquivo as PNG.
void GravarPng(const std::string& aArquivo, double aLargura, double aAltura, double aDpi,
               const std::function<void(cairo_t*)>& aDesenhar);

}  // namespace kel::danfe
