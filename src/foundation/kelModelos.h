// The text of a template file as the requests use it (decoded, accents removed), read once per
// process while the file keeps its identity, size and times. Any thread.
#pragma once

#include <string>

namespace kel {

// The file must exist (the caller has looked); a file that cannot be read raises as
// ReadTextFile does.
std::string LerModelo(const std::string& aFileName);
// The same for a name that may not be a file: false (and no read) when it is none. One look
// at the file serves both the test and the cache's stamp.
bool LerModeloSeExiste(const std::string& aFileName, std::string& aTexto);

}  // namespace kel
