/*
 * Starts a program found through PATH with posix_spawnp and blocks until it ends; Palavras turns a
 * command setting into the first words of such an argument list.
 */
#include "DanfeProcess.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "kelNFELib.hpp"

extern char** environ;

namespace kel::danfe {

int Executar(const std::vector<std::string>& aArgs) {
  if (aArgs.empty() || aArgs[0].empty()) throw EkelException("Nenhum programa informado.");
  std::vector<char*> argv;
  // The pointers lead into aArgs, which outlives the call; the cast only meets the signature.
  for (const std::string& a : aArgs) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  // posix_spawnp returns the error number instead of setting errno.
  if (rc != 0)
    throw EkelException("Não foi possível executar " + aArgs[0] + ": " + std::strerror(rc));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal handled by this process can interrupt the wait; the child is still running, so wait
    // again.
    if (errno != EINTR)
      throw EkelException("Não foi possível aguardar " + aArgs[0] + ": " + std::strerror(errno));
  }
  if (WIFSIGNALED(status))
    throw EkelException(aArgs[0] + " terminou pelo sinal " + std::to_string(WTERMSIG(status)) + ".");
  return WEXITSTATUS(status);
}

std::vector<std::string> Palavras(const std::string& aComando) {
  std::vector<std::string> out;
  std::string w;
  for (char c : aComando) {
    if (c == ' ' || c == '\t') {
      if (!w.empty()) out.push_back(std::move(w));
      // A moved-from string has no guaranteed content, so it is cleared before reuse.
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) out.push_back(std::move(w));
  return out;
}

}  // namespace kel::danfe
