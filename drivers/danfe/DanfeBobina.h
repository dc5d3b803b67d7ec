// The DANFE NFC-e on a paper roll as PDF (one page a note, as long as its lines need: a roll
// has no sheets to cut the items over) or as PNG pages. The lines of each note are measured
// at the roll's width first, then drawn; a note longer than a PDF page may be (5 m) goes on
// as many pages as it needs, none of its lines cut. One object per call; any thread.
#pragma once

#include <string>
#include <vector>

#include "DanfeBobinaModelo.h"
#include "DanfeCairo.h"
#include "DanfeNota.h"
#include "DanfeParams.h"

namespace kel::danfe {

class Canvas;

class DanfeBobina {
 public:
  // The model's font, or the built-in one (with a warning) when it is not installed; the
  // issuer's logo above the name when the settings name one.
  DanfeBobina(const ModeloBobina& aModelo, const DanfeParams& aParams);

  // Raises EkelException when a key's check digit is wrong (ValidarRegrasNegocio), a QR code
  // cannot be encoded or cairo fails.
  std::string Pdf(const std::vector<NotaDanfe>& aNotas);
  // One PNG per page into aPasta ("<key>-<page>.png"); returns the files written.
  std::vector<std::string> Png(const std::vector<NotaDanfe>& aNotas, const std::string& aPasta,
                               double aDpi = 203);

  // As on the sheet DANFE: a key with a wrong check digit is refused (EkelException) unless
  // ValidarRegrasNegocio is off. The PDF, the pages and the ESC/POS commands ask it.
  static void Verificar(const std::vector<NotaDanfe>& aNotas, const DanfeParams& aParams);

  const ModeloBobina& Modelo() const { return FModelo; }
  const std::vector<std::string>& Avisos() const { return FAvisos; }

  // Pages of one note: heights in millimetres, and the rows each draws.
  struct Linha;
  struct Pagina {
    double Altura = 0;
    std::size_t Primeira = 0, Ultima = 0;  // rows [Primeira, Ultima)
  };

 private:
  std::vector<Linha> Medir(const NotaDanfe& aNota, std::vector<Pagina>& aPaginas);
  void Desenhar(const std::vector<Linha>& aLinhas, const Pagina& aPagina);

  ModeloBobina FModelo;
  DanfeParams FParams;
  Canvas* FTela = nullptr;
  SurfacePtr FLogo;
  std::vector<std::string> FAvisos;
};

}  // namespace kel::danfe
