// kelnfe certificado listar|validade|remover|importar: the certificates of the store the
// configuration names, the configured certificate's expiry, and PKCS#12 files imported into a
// store. The PKCS#12 password comes from KELNFE_SENHA_PFX or from the terminal with echo off,
// never from an argument (arguments show in process lists); it is wiped after the call.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "Commands.h"
#include "Utf16.h"

namespace kelnfe {

namespace {

struct CertArgs {
  int Local = 2;
  std::string File, Name;
};

// Reads a line from the terminal with echo off; the terminal's settings are restored.
std::string PromptPassword(const std::string& aPrompt) {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    throw std::runtime_error(
        "Senha do arquivo PKCS#12 não informada: defina KELNFE_SENHA_PFX ou use um terminal.");
  termios saved{};
  const bool isTerminal = tcgetattr(fd, &saved) == 0;
  if (isTerminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  if (write(fd, aPrompt.data(), aPrompt.size()) < 0) {
  }
  std::string password;
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n') password += c;
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (isTerminal) tcsetattr(fd, TCSAFLUSH, &saved);
  close(fd);
  return password;
}

// Wipes a secret's bytes when it goes, on every path.
template <typename S>
struct Wiped {
  S Text;
  ~Wiped() { explicit_bzero(Text.data(), Text.size() * sizeof(typename S::value_type)); }
};

int Importar(const CertArgs& a) {
  const char* env = std::getenv("KELNFE_SENHA_PFX");
  Wiped<std::string> password{env ? std::string(env) : PromptPassword("Senha do arquivo PKCS#12: ")};
  Wiped<std::u16string> wide{ToUtf16(password.Text)};
  const std::string thumbprint = Take(ImportarCertificado(Wide(a.File), wide.Text.c_str(), a.Local));
  std::cout << thumbprint << "\n";
  return 0;
}

}  // namespace

void AddCertificateCommands(CLI::App& aApp, const Globals& aGlobals, Commands& aCommands) {
  const Globals& g = aGlobals;
  auto* group = aApp.add_subcommand("certificado", "Certificates of the certificate stores");
  group->require_subcommand(1);
  auto a = std::make_shared<CertArgs>();

  auto* listar = group->add_subcommand("listar", "List the certificates of the configured store, one a line");
  aCommands.push_back({listar, [&g] {
                         for (const std::string& line : SplitList(Take(ObterCertificados(Wide(g.Config)))))
                           std::cout << line << "\n";
                         return 0;
                       }});

  auto* validade = group->add_subcommand("validade", "Print the configured certificate's expiry date");
  aCommands.push_back({validade, [&g] {
                         PrintResult(Take(GetVencimentoCertificado(Wide(g.Config))));
                         return 0;
                       }});

  auto* remover = group->add_subcommand("remover", "Remove a certificate from the current user's store");
  remover->add_option("nome", a->Name, "Subject name of the certificate")->required();
  aCommands.push_back({remover, [a] {
                         // -1 when the certificate was removed, 0 otherwise.
                         if (RemoverCertificado(Wide(a->Name)) != -1) {
                           std::cerr << "kelnfe certificado remover: the certificate " << a->Name
                                     << " was not removed\n";
                           return 1;
                         }
                         return 0;
                       }});

  auto* importar = group->add_subcommand(
      "importar", "Import a PKCS#12 (.pfx) file; prints its thumbprint. Password from "
                  "KELNFE_SENHA_PFX or a prompt");
  importar->add_option("arquivo", a->File, "The .pfx or .p12 file")->required();
  importar->add_option("--local", a->Local, "Store: 1 the local machine's, 2 the current user's")
      ->check(CLI::Range(1, 2))
      ->capture_default_str();
  aCommands.push_back({importar, [a] { return Importar(*a); }});
}

}  // namespace kelnfe
