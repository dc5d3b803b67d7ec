// The driver's four commands over the parameter lines and the XML: export to a PDF file, print
// through CUPS, preview in the desktop's viewer, edit the report model. Consumer's notes
// (model 65), and any note when the portrait model is a roll model, get the DANFE NFC-e on a
// roll, which the roll model may have printed as ESC/POS commands instead of a PDF. Each raises
// EkelException on a failure; what was replaced by a default (a model, a font, the logo) is
// collected in Avisos(). One object per call; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "DanfeBobinaModelo.h"
#include "DanfeNota.h"
#include "DanfeParams.h"

namespace kel::danfe {

class DanfeDriver {
 public:
  explicit DanfeDriver(DanfeParams aParams) : FParams(std::move(aParams)) {}

  // Writes the PDF to SalvarComo.
  void Exportar(std::string_view aXml);
  // Sends the PDF to Impressora (the default printer when empty), QtdeCopias copies; or, for
  // a roll model of Formato=ESCPOS, its commands to that raw queue.
  void Imprimir(std::string_view aXml);
  // Writes the PDF to a new temporary file and opens it with $KELNFE_VIEWER (a command split
  // at blanks; the file is removed once it has exited) or xdg-open (the file stays for the
  // viewer it starts); returns the file.
  std::string Visualizar(std::string_view aXml);
  // Opens the model of the first invoice's orientation with $VISUAL, $EDITOR or xdg-open,
  // writing the built-in model there first when the file does not exist; returns the file.
  std::string Editar(std::string_view aXml);
  // Writes one PNG per sheet into aPasta; returns the files.
  std::vector<std::string> Paginas(std::string_view aXml, const std::string& aPasta);

  const std::vector<std::string>& Avisos() const { return FAvisos; }

 private:
  std::string Pdf(const std::vector<NotaDanfe>& aNotas);
  // The roll model the notes are printed with; false for the sheet DANFE. A model file that
  // cannot be used gives the built-in model with a warning, or, with aExigir (printing, where
  // the model says what the printer takes), raises.
  bool Bobina(const std::vector<NotaDanfe>& aNotas, ModeloBobina& aModelo, bool aExigir = false);
  std::string ArquivoBobina() const;

  DanfeParams FParams;
  std::vector<std::string> FAvisos;
};

}  // namespace kel::danfe
