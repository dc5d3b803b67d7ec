// The driver's four commands over the parameter lines and the XML: export to a PDF file, print
// through CUPS, preview in the desktop's viewer, edit the report model. Each raises
// EkelException on a failure; what was replaced by a default (a model, a font, the logo) is
// collected in Avisos(). One object per call; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "DanfeParams.h"

namespace kel::danfe {

class DanfeDriver {
 public:
  explicit DanfeDriver(DanfeParams aParams) : FParams(std::move(aParams)) {}

  // Writes the PDF to SalvarComo.
  void Exportar(std::string_view aXml);
  // Sends the PDF to Impressora (the default printer when empty), QtdeCopias copies.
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
  std::string Pdf(std::string_view aXml);

  DanfeParams FParams;
  std::vector<std::string> FAvisos;
};

}  // namespace kel::danfe
