// kelnfe: the library's operations from the command line, through its public C interface.
#include <CLI/CLI.hpp>
#include <functional>
#include <iostream>
#include <new>

#include "Commands.h"
#include "Output.h"
#include "kelNFELib.hpp"

int main(int argc, char** argv) {
  CLI::App app{"kelnfe: NF-e operations of kelNFeLib"};
  app.require_subcommand(1);
  // The global options may also follow the command ("kelnfe status --scan").
  app.fallthrough();
  kelnfe::Globals globals;
  app.add_option("--config", globals.Config,
                 "Configuration file (default: nfeConfig.ini of the program directory)");
  app.add_flag("--scan", globals.Scan,
               "SCAN contingency (emission type 2; under manual 7.0 the SVC, type 6 or 7) for "
               "status, enviar, recibo, consultar, cancelar, inutilizar, cadastro and assinar");
  kelnfe::Commands commands;
  kelnfe::AddServiceCommands(app, globals, commands);
  kelnfe::AddSignCommands(app, globals, commands);
  kelnfe::AddConversionCommands(app, globals, commands);
  kelnfe::AddCodeCommands(app, globals, commands);
  kelnfe::AddDanfeCommands(app, globals, commands);
  kelnfe::AddLogCommands(app, globals, commands);
  kelnfe::AddCertificateCommands(app, globals, commands);
  kelnfe::AddRecipientCommands(app, globals, commands);
  kelnfe::AddDpecCommands(app, globals, commands);
  kelnfe::AddConfigCommands(app, globals, commands);

  // A command's help names the global options too.
  const std::function<void(CLI::App*)> footer = [&footer](CLI::App* aApp) {
    for (CLI::App* sub : aApp->get_subcommands({})) {
      sub->footer(
          "Global options, before or after the command: --config FILE (default: nfeConfig.ini of "
          "the program directory), --scan (SCAN contingency; the SVC under manual 7.0)");
      footer(sub);
    }
  };
  footer(&app);

  CLI11_PARSE(app, argc, argv);
  int status = 0;
  try {
    // The library falls back on the program directory's nfeConfig.ini for a name that is no
    // file (hosts rely on it); a user's typo must not run on another configuration.
    if (!globals.Config.empty()) kelnfe::CheckConfigFile(globals.Config);
    for (const auto& c : commands)
      if (*c.Sub) {
        status = c.Run();
        break;
      }
  } catch (const kel::Exception& e) {
    status = kelnfe::ReportError(e);
  } catch (const std::bad_alloc&) {
    status = kelnfe::ReportError("kelnfe: out of memory");
  } catch (const std::exception& e) {
    status = kelnfe::ReportError(std::string("kelnfe: ") + e.what());
  }
  return kelnfe::FinishOutput(status);
}
