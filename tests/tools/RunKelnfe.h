// Runs the built command-line program as its user does: arguments as given (no shell), the
// test's environment plus some variables, no controlling terminal (a missing password cannot
// be asked for), standard input from a file, standard output and error captured.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/TestPki.h"

namespace kel::test {

struct Ran {
  int Status = -1;  // the exit status; -1 when the program did not exit normally
  std::string Out, Err;
};

// Members left out of a designated initializer keep these defaults.
struct RunOptions {
  std::string Home{};              // KELNFE_HOME for the program (empty: the test's own)
  std::vector<std::string> Env{};  // further "NAME=value" entries, before the inherited ones
  std::string Stdin = "/dev/null";
  std::string Stdout{};  // a file standard output goes to (then Ran::Out stays empty)
  std::string Cwd{};     // the program's current directory (empty: the test's)
};

Ran RunKelnfe(const std::vector<std::string>& aArgs, const RunOptions& aOptions = {});

// The built installation (the test's KELNFE_HOME), with a trailing "/".
std::string Installation();

// A program directory of the program's own, with fresh certificate stores: its nfeConfig.ini
// (SP, manual 4.0, homologation) reaches the built installation's templates, schemas and
// print driver (linked into it) and keeps its logs ("logs/") and the buyer's files ("dest/") inside.
class KelnfeHome {
 public:
  KelnfeHome();
  const std::string& Path() const { return FDir.Path(); }
  std::string File(const std::string& aName) const { return FDir.File(aName); }
  void Write(const std::string& aName, const std::string& aBytes) const { FDir.Write(aName, aBytes); }
  std::string Read(const std::string& aName) const { return FDir.Read(aName); }
  // Rewrites nfeConfig.ini: the defaults with aKeys over them (an empty value drops the key)
  // in the sections NFE, SCAN and DPEC, then aSections as they are ("[MAIL]\r\nServidor=...").
  void Configure(const std::map<std::string, std::string>& aKeys, const std::string& aSections = {}) const;
  Ran Run(const std::vector<std::string>& aArgs, RunOptions aOptions = {}) const;

 private:
  TempDir FDir;
  CertStoreEnvScope FStores;
};

}  // namespace kel::test
