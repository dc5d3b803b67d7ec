/*
 * Holds the cairo steps the DANFE writers share: opening a PDF that collects in a string, turning
 * cairo's statuses into exceptions, loading the logo and writing a page as an image. Handles come
 * back in owning pointers, so an exception on the way frees them. A missing logo is only reported
 * to the caller, while a page or PDF that fails raises.
 */
#include "DanfeCairo.h"

#include <cairo-pdf.h>

#include <map>

#include "DanfeCanvas.h"
#include "DanfeFiles.h"
#include "kelNFELib.hpp"
#include "platform/rtl/Files.h"

namespace kel::danfe {

namespace {

// cairo hands over the PDF in pieces; aClosure is the string given to PdfEmTexto.
cairo_status_t AppendTo(void* aClosure, const unsigned char* aData, unsigned int aLength) {
  static_cast<std::string*>(aClosure)->append(reinterpret_cast<const char*>(aData), aLength);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

SurfacePtr PdfEmTexto(std::string& aPdf, double aLargura, double aAltura, const char* aTitulo) {
  // The string must outlive the surface, which may write until it is finished or destroyed; only
  // then is the PDF complete.
  SurfacePtr surface(cairo_pdf_surface_create_for_stream(AppendTo, &aPdf, aLargura, aAltura));
  CheckCairo(cairo_surface_status(surface.get()), "o PDF");
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, aTitulo);
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "kelNFeLib");
  return surface;
}

void CheckCairo(cairo_status_t aStatus, const char* aWhat) {
  if (aStatus != CAIRO_STATUS_SUCCESS)
    throw EkelException(std::string("Falha ao gerar ") + aWhat + " do DANFE: " +
                        cairo_status_to_string(aStatus));
}

Canvas& TelaDaThread(const std::string& aFamilia) {
  thread_local std::map<std::string, std::unique_ptr<Canvas>> telas;
  // A new family starts as a null pointer and is filled once. Map nodes do not move, so references
  // handed out earlier survive new families.
  std::unique_ptr<Canvas>& t = telas[aFamilia];
  if (!t) t = std::make_unique<Canvas>(aFamilia);
  return *t;
}

SurfacePtr LerLogotipo(const std::string& aNome, std::string& aAviso) {
  aAviso.clear();
  if (aNome.empty()) return nullptr;
  const std::string file = LocalizarArquivo(aNome);
  if (!rtl::FileExists(file)) {
    aAviso = "Logotipo do emitente " + file + " não encontrado: DANFE impresso sem logotipo.";
    return nullptr;
  }
  SurfacePtr logo(cairo_image_surface_create_from_png(file.c_str()));
  // cairo returns a surface in an error state rather than null, so the status tells whether the
  // file was read.
  if (cairo_surface_status(logo.get()) != CAIRO_STATUS_SUCCESS ||
      cairo_image_surface_get_width(logo.get()) <= 0 || cairo_image_surface_get_height(logo.get()) <= 0) {
    aAviso = "Logotipo do emitente " + file + " não é uma imagem PNG legível (" +
             cairo_status_to_string(cairo_surface_status(logo.get())) + "): DANFE impresso sem logotipo.";
    return nullptr;
  }
  return logo;
}

std::string PastaDasPaginas(const std::string& aPasta) {
  const std::string pasta = rtl::IncludeTrailingPathDelimiter(ArquivoLocal(aPasta));
  if (!rtl::DirectoryExists(pasta))
    throw EkelException("A pasta " + pasta + " não existe: as páginas do DANFE não foram gravadas.");
  return pasta;
}

// The counter is the caller's and advances only for a key that is empty or holds another
// character: the first such note is "danfe1", the next "danfe2".
std::string BaseDasPaginas(const std::string& aChave, int& aSemChave) {
  // Digits, or the letters of an alphanumeric CNPJ.
  return !aChave.empty() && aChave.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos
             ? aChave
             : "danfe" + std::to_string(++aSemChave);
}

void GravarPng(const std::string& aArquivo, double aLargura, double aAltura, double aDpi,
               const std::function<void(cairo_t*)>& aDesenhar) {
  // Pixels per millimetre: at 150 dpi it is about 5.906, so 210 mm gives 1240.2 and rounds to 1240
  // pixels.
  const double escala = aDpi / 25.4;
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24,
                                                static_cast<int>(aLargura * escala + 0.5),
                                                static_cast<int>(aAltura * escala + 0.5)));
  CheckCairo(cairo_surface_status(surface.get()), "a página");
  ContextPtr cr(cairo_create(surface.get()));
  // A new RGB24 image starts black, so it is painted white before the scale is set and the drawing
  // begins.
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  cairo_scale(cr.get(), escala, escala);
  aDesenhar(cr.get());
  // An error stays in the context once it happens, so one check after the drawing covers each step
  // of it.
  CheckCairo(cairo_status(cr.get()), "a página");
  if (cairo_surface_write_to_png(surface.get(), aArquivo.c_str()) != CAIRO_STATUS_SUCCESS)
    throw EkelException("Não foi possível gravar a página do DANFE em " + aArquivo + ".");
}

}  // namespace kel::danfe
