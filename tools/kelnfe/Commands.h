// The subcommands of kelnfe. Each group registers its subcommands on the application and
// returns, per subcommand, the action run when the user chose it (its exit status).
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <vector>

namespace kelnfe {

struct Command {
  CLI::App* Sub;
  std::function<int()> Run;
};
using Commands = std::vector<Command>;

// chave, acentos
void AddCodeCommands(CLI::App& aApp, Commands& aCommands);
// certificado importar|listar|remover|validade
void AddCertificateCommands(CLI::App& aApp, Commands& aCommands);
// assinar
void AddSignCommands(CLI::App& aApp, Commands& aCommands);
// danfe
void AddDanfeCommands(CLI::App& aApp, Commands& aCommands);
// converter
void AddConversionCommands(CLI::App& aApp, Commands& aCommands);

// config verificar, logs listar|ler
void AddConfigCommands(CLI::App& aApp, Commands& aCommands);
// destinatario gerar|enviar|validar
void AddRecipientCommands(CLI::App& aApp, Commands& aCommands);

}  // namespace kelnfe
