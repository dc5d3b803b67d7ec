// Printing a PDF, or a thermal printer's own commands, through CUPS: to a queue of the CUPS server by name (the default queue when
// the name is empty) or straight to an IPP printer given by its URI ("ipp://host:port/ipp/print").
// Any thread; each call opens its own connection.
#pragma once

#include <string>

namespace kel::danfe {

// Raises EkelException when the printer is unknown, unreachable or refuses the job.
void ImprimirPdf(const std::string& aPdf, const std::string& aImpressora, int aCopias,
                 const std::string& aTitulo);
// Sends printer commands as they are (ESC/POS) to a raw queue: a CUPS queue without a driver
// ("Local Raw Printer") or an IPP printer that takes raw documents. Any other queue is refused
// before a job is made: its driver would print the commands as text or refuse them.
void ImprimirBruto(const std::string& aBytes, const std::string& aImpressora,
                   const std::string& aTitulo);

}  // namespace kel::danfe
