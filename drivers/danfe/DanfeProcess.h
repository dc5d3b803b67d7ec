// Runs a desktop program (the PDF viewer, the model editor) with an argument vector, never
// through a shell, and waits for it. Any thread.
#pragma once

#include <string>
#include <vector>

namespace kel::danfe {

// The exit status of the program. Raises EkelException when it cannot be started or ends on a
// signal.
int Executar(const std::vector<std::string>& aArgs);

// The words of a command setting such as $EDITOR ("code --wait"), split at blanks; no quoting,
// no expansion.
std::vector<std::string> Palavras(const std::string& aComando);

}  // namespace kel::danfe
