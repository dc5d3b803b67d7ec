// The subcommands of kelnfe. Each group registers its subcommands on the application and
// returns, per subcommand, the action run when the user chose it (its exit status). The
// actions call the library through its public interface only.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <vector>

#include "Host.h"

namespace kelnfe {

struct Command {
  CLI::App* Sub;
  std::function<int()> Run;
};
using Commands = std::vector<Command>;

// chave, acentos
void AddCodeCommands(CLI::App& aApp, const Globals& aGlobals, Commands& aCommands);
// certificado importar|listar|remover|validade
void AddCertificateCommands(CLI::App& aApp, const Globals& aGlobals, Commands& aCommands);
// assinar
void AddSignCommands(CLI::App& aApp, const Globals& aGlobals, Commands& aCommands);
// danfe exportar|imprimir|visualizar|editar|prever
void AddDanfeCommands(CLI::App& aApp, const Globals& aGlobals, Commands& aCommands);
// converter
void AddConversionCommands(CLI::App& aApp, const Globals& aGlobals, Commands& aCommands);
// logs listar|ler|danfe
void AddLogCommands(CLI::App& aApp, const Globals& aGlobals, Commands& aCommands);
// destinatario gerar|enviar|anexos|cancelamento|validar
void AddRecipientCommands(CLI::App& aApp, const Globals& aGlobals, Commands& aCommands);
// status, enviar, recibo, consultar, cancelar, inutilizar, cadastro
void AddServiceCommands(CLI::App& aApp, const Globals& aGlobals, Commands& aCommands);
// config verificar
void AddConfigCommands(CLI::App& aApp, const Globals& aGlobals, Commands& aCommands);
// dpec assinar|enviar|consultar|danfe
void AddDpecCommands(CLI::App& aApp, const Globals& aGlobals, Commands& aCommands);

}  // namespace kelnfe
