// kelnfe: the library's operations from the command line.
#include <CLI/CLI.hpp>
#include <iostream>

#include "Commands.h"
#include "foundation/kelException.h"

int main(int argc, char** argv) {
  CLI::App app{"kelnfe: NF-e operations of kelNFeLib"};
  app.require_subcommand(1);
  kelnfe::Commands commands;
  kelnfe::AddCodeCommands(app, commands);
  kelnfe::AddCertificateCommands(app, commands);

  CLI11_PARSE(app, argc, argv);
  try {
    for (const auto& c : commands)
      if (*c.Sub) return c.Run();
  } catch (const kel::Exception& e) {
    std::cerr << e.ClassName() << ": " << e.Message() << "\n";
    return 1;
  }
  return 0;
}
