// The text of a template file as the requests use it (decoded, accents removed), read once per
// process while the file keeps its identity, size and times. Any thread.
#pragma once

#include <string>

namespace kel {

// The file must exist (the caller has looked); a file that cannot be read raises as
// ReadTextFile does.
std::string LerModelo(const std::string& aFileName);

}  // namespace kel
