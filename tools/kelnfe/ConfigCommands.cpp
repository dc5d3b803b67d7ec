// kelnfe config verificar: a configuration loaded and checked by the library as an operation
// loads it, with the folders, servers file and interface it resolves to (never a password).
#include <iostream>
#include <memory>
#include <string>

#include "Commands.h"

namespace kelnfe {

void AddConfigCommands(CLI::App& aApp, const Globals& aGlobals, Commands& aCommands) {
  const Globals& g = aGlobals;
  auto* config = aApp.add_subcommand("config", "Read and check a component configuration");
  config->require_subcommand(1);
  auto arquivo = std::make_shared<std::string>();
  auto* verificar = config->add_subcommand(
      "verificar", "Load and check a configuration; print its folders, servers file and interface");
  verificar->add_option("arquivo", *arquivo,
                        "Configuration file (default: --config, else nfeConfig.ini of the "
                        "program directory)");
  aCommands.push_back({verificar, [&g, arquivo] {
                         const std::string file = arquivo->empty() ? g.Config : *arquivo;
                         if (!arquivo->empty()) CheckConfigFile(file);
                         PrintResult(Take(VerificarConfiguracao(Wide(file))));
                         std::cout << "Configuração verificada.\n";
                         return 0;
                       }});
}

}  // namespace kelnfe
