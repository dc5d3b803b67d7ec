// The DANFE print driver library as the component calls it: loaded by its name on the first
// call in the process and kept until the library itself is unloaded. Safe on several threads:
// concurrent first calls load it once, and the entries run outside any lock.
#pragma once

#include <string>

namespace kel {

// Runs the entry of aCommand ("Visualizar", "Imprimir", "Editar" or "Exportar", any letter
// case) of the driver aDriverFile with the parameter text and the XML. An empty file name:
// EkelCheckParams; a library that does not load, a missing entry or an unknown command, and
// any failure inside the driver: EkelException with the message of that failure. A library
// that failed to load is tried again on the next call.
void ExecutarDriverDanfe(const std::string& aDriverFile, const std::string& aCommand,
                         const std::string& aParametros, const std::string& aXml);

}  // namespace kel
