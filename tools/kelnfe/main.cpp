// kelnfe: the library's operations from the command line.
#include <CLI/CLI.hpp>
#include <iostream>

#include "Commands.h"
#include "Output.h"
#include "foundation/kelException.h"

int main(int argc, char** argv) {
  CLI::App app{"kelnfe: NF-e operations of kelNFeLib"};
  app.require_subcommand(1);
  kelnfe::Commands commands;
  kelnfe::AddCodeCommands(app, commands);
  kelnfe::AddCertificateCommands(app, commands);
  kelnfe::AddSignCommands(app, commands);
  kelnfe::AddDanfeCommands(app, commands);
  kelnfe::AddConfigCommands(app, commands);
  kelnfe::AddConversionCommands(app, commands);
  kelnfe::AddRecipientCommands(app, commands);

  CLI11_PARSE(app, argc, argv);
  int status = 0;
  try {
    (void)kel::TakeUnloggedException();
    for (const auto& c : commands)
      if (*c.Sub) {
        status = c.Run();
        break;
      }
  } catch (const kel::Exception& e) {
    status = kelnfe::ReportError(e);
  } catch (const std::exception& e) {
    status = kelnfe::ReportError(std::string("kelnfe: ") + e.what());
  }
  return kelnfe::FinishOutput(status);
}
