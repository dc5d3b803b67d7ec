// A program directory for component tests: the servers files, the version folders of the
// templates and schemas, and certificate stores of its own; a configuration file is written
// from lines of text.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/TestPki.h"

namespace kel::test {

class ComponentHome {
 public:
  ComponentHome() : FScope(Prog()) {}

  // The temporary root (with "/"); the program directory is its folder "prog/".
  const std::string& Root() const { return FRoot.Path(); }
  std::string Prog() const { return FRoot.Path() + "prog/"; }

  // Writes "[NFE]" and the lines (a line beginning with "[" opens another section).
  std::string Config(const std::string& aFile, const std::vector<std::string>& aLines) const {
    std::string text = "[NFE]\r\n";
    for (const auto& l : aLines) text += l + "\r\n";
    return Write(aFile, text);
  }
  // A file below the root, its folders made.
  std::string Write(const std::string& aFile, const std::string& aBytes) const {
    const std::string path = FRoot.File(aFile);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FRoot.Write(aFile, aBytes);
    return path;
  }

 private:
  struct Layout {
    explicit Layout(const TempDir& aRoot) {
      for (const char* dir : {"prog/Templates/vm40/SP", "prog/Templates/vm30/SP",
                              "prog/Esquemas/vm40", "prog/Esquemas/vm30", "prog/Log"})
        std::filesystem::create_directories(aRoot.File(dir));
      aRoot.Write("prog/nfeServidoresHom.ini", "[SP]\r\nNfeStatusServico=https://hom.sp/ws\r\n");
      aRoot.Write("prog/nfeServidoresProd.ini", "[SP]\r\nNfeStatusServico=https://prod.sp/ws\r\n");
    }
  };
  TempDir FRoot;
  Layout FLayout{FRoot};
  CertStoreEnvScope FStores;
  ProgramDirScope FScope;
};

}  // namespace kel::test
