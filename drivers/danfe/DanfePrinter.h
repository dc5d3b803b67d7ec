// Printing a PDF through CUPS: to a queue of the CUPS server by name (the default queue when
// the name is empty) or straight to an IPP printer given by its URI ("ipp://host:port/ipp/print").
// Any thread; each call opens its own connection.
#pragma once

#include <string>

namespace kel::danfe {

// Raises EkelException when the printer is unknown, unreachable or refuses the job.
void ImprimirPdf(const std::string& aPdf, const std::string& aImpressora, int aCopias,
                 const std::string& aTitulo);

}  // namespace kel::danfe
