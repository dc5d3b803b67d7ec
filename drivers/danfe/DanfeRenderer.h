// The DANFEs of a list of invoices as one PDF (every sheet of every invoice, fonts embedded and
// subset) or as PNG pages at a resolution. The report models and the logo are read once, when
// the renderer is made; what could not be used is kept as a warning. A renderer is used by one
// thread at a time.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "DanfeModel.h"
#include "DanfeNota.h"
#include "DanfeParams.h"

namespace kel::danfe {

class Canvas;

class DanfeRenderer {
 public:
  explicit DanfeRenderer(const DanfeParams& aParams);
  ~DanfeRenderer();
  DanfeRenderer(const DanfeRenderer&) = delete;
  DanfeRenderer& operator=(const DanfeRenderer&) = delete;

  // Raises EkelException when an invoice breaks a check (ValidarRegrasNegocio) or cairo fails.
  std::string Pdf(const std::vector<NotaDanfe>& aNotas);
  // Writes one PNG per sheet into aPasta ("<key>-<sheet>.png"); returns the files written.
  std::vector<std::string> Png(const std::vector<NotaDanfe>& aNotas, const std::string& aPasta,
                               double aDpi = 150);

  // Why a model, a font or the logo was not used; empty when all were.
  const std::vector<std::string>& Avisos() const { return FAvisos; }
  const DanfeModel& Modelo(bool aPaisagem) const { return aPaisagem ? FPaisagem : FRetrato; }

 private:
  struct Estilo;
  bool Paisagem(const NotaDanfe& aNota) const;
  Estilo& EstiloDe(const NotaDanfe& aNota);
  void Verificar(const std::vector<NotaDanfe>& aNotas) const;
  void Aviso(const std::string& aTexto);

  DanfeParams FParams;
  DanfeModel FRetrato, FPaisagem;
  cairo_surface_t* FLogo = nullptr;
  std::vector<std::unique_ptr<Estilo>> FEstilos;
  std::vector<std::string> FAvisos;
};

}  // namespace kel::danfe
