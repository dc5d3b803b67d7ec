// kelnfe certificado importar|listar|remover|validade: the certificates of a store (location
// 0-4, default 2, the current user's). The PKCS#12 password comes from KELNFE_SENHA_PFX or
// from the terminal with echo off, never from an argument (arguments show in process lists).
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include "Commands.h"
#include "kelNFELib.hpp"
#include "platform/certstore/CertStore.h"
#include "platform/rtl/DateTime.h"

namespace kelnfe {

namespace {

namespace cs = kel::certstore;

struct CertArgs {
  int Local = cs::slCurrentUser;
  std::string File;
  std::string Name;
};

cs::Store OpenStore(int aLocation, int aMode) {
  cs::Store store;
  store.Open(aLocation, "MY", aMode);
  return store;
}

std::string Trim(const std::string& aText) {
  const char* blanks = " \t\r\n";
  size_t b = aText.find_first_not_of(blanks);
  if (b == std::string::npos) return {};
  return aText.substr(b, aText.find_last_not_of(blanks) - b + 1);
}

std::string Expiry(const cs::Certificate& aCert) {
  return kel::rtl::FormatDateTime("dd/mm/yyyy hh:nn:ss", aCert.ValidTo());
}

bool SameThumbprint(const std::string& aText, const std::string& aThumbprint) {
  return aText.size() == aThumbprint.size() &&
         std::equal(aText.begin(), aText.end(), aThumbprint.begin(), [](char a, char b) {
           return std::toupper(static_cast<unsigned char>(a)) == b;
         });
}

// Reads a line from the terminal with echo off; the terminal's settings are restored.
std::string PromptPassword(const std::string& aPrompt) {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    throw kel::Exception(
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

int Importar(const CertArgs& a) {
  std::ifstream in(a.File, std::ios::binary);
  if (!in) throw kel::Exception("Não foi possível ler o arquivo " + a.File);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const char* env = std::getenv("KELNFE_SENHA_PFX");
  std::string password = env ? std::string(env) : PromptPassword("Senha do arquivo PKCS#12: ");
  cs::Store store = OpenStore(a.Local, cs::omMaximumAllowed);
  cs::Certificate cert;
  try {
    cert = store.ImportPfx(bytes, password);
  } catch (...) {
    explicit_bzero(password.data(), password.size());
    throw;
  }
  explicit_bzero(password.data(), password.size());
  std::cout << "Certificado importado: " << cert.SubjectName() << "\t" << cert.Thumbprint()
            << "\t" << Expiry(cert) << "\n";
  return 0;
}

int Listar(const CertArgs& a) {
  cs::Store store = OpenStore(a.Local, cs::omReadOnly);
  for (const cs::Certificate& c : store.Certificates())
    std::cout << (c.HasPrivateKey() ? "" : "[ERROR] ") << c.SubjectName() << "\t"
              << c.Thumbprint() << "\t" << Expiry(c) << "\n";
  return 0;
}

int Remover(const CertArgs& a) {
  cs::Store store = OpenStore(a.Local, cs::omMaximumAllowed);
  const std::string name = Trim(a.Name);
  int removed = 0;
  for (const cs::Certificate& c : store.Certificates()) {
    if (c.SubjectName() != name && !SameThumbprint(name, c.Thumbprint())) continue;
    store.Remove(c);
    std::cout << "Certificado removido: " << c.SubjectName() << "\t" << c.Thumbprint() << "\n";
    ++removed;
  }
  if (removed == 0)
    throw kel::Exception("Nenhum certificado com o nome ou a impressão digital " + name +
                         " no repositório " + std::to_string(a.Local) + ".");
  return 0;
}

int Validade(const CertArgs& a) {
  cs::Store store = OpenStore(a.Local, cs::omReadOnly);
  const std::string name = Trim(a.Name);
  cs::Certificate found;
  // The last match in store order, as the component picks it.
  for (const cs::Certificate& c : store.Certificates())
    if (c.SubjectName() == name) found = c;
  if (found.IsNull())
    throw kel::Exception("O certificado: " + name + " não foi encontrado no repositório " +
                         std::to_string(a.Local) + ".");
  std::cout << Expiry(found) << "\n";
  return 0;
}

}  // namespace

void AddCertificateCommands(CLI::App& aApp, Commands& aCommands) {
  auto* group = aApp.add_subcommand("certificado", "Certificates of a certificate store");
  group->require_subcommand(1);
  auto a = std::make_shared<CertArgs>();
  auto addLocal = [&](CLI::App* sub) {
    sub->add_option("--local", a->Local,
                    "Store: 0 memory, 1 local machine, 2 current user, 3 Active Directory, "
                    "4 smart card")
        ->check(CLI::Range(0, 4))
        ->capture_default_str();
  };

  auto* importar = group->add_subcommand(
      "importar", "Import a PKCS#12 (.pfx) file; password from KELNFE_SENHA_PFX or a prompt");
  importar->add_option("arquivo", a->File, "The .pfx or .p12 file")->required();
  addLocal(importar);
  aCommands.push_back({importar, [a] { return Importar(*a); }});

  auto* listar = group->add_subcommand("listar", "List subject, thumbprint and expiry");
  addLocal(listar);
  aCommands.push_back({listar, [a] { return Listar(*a); }});

  auto* remover = group->add_subcommand("remover", "Remove certificates by subject or thumbprint");
  remover->add_option("nome", a->Name, "Subject name or SHA-1 thumbprint")->required();
  addLocal(remover);
  aCommands.push_back({remover, [a] { return Remover(*a); }});

  auto* validade = group->add_subcommand("validade", "Print a certificate's expiry");
  validade->add_option("nome", a->Name, "Subject name")->required();
  addLocal(validade);
  aCommands.push_back({validade, [a] { return Validade(*a); }});
}

}  // namespace kelnfe
