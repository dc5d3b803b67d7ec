// The log-append writer every log of the library uses: appends a text and CR LF to a file,
// serialised by one process-wide lock (and an exclusive flock against other processes that
// honour it). Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace kel {

// Raises EkelLogException "Não foi possível gravar o log no arquivo %s." on any failure.
void AppendLog(std::string_view aText, const std::string& aFileName);

}  // namespace kel
