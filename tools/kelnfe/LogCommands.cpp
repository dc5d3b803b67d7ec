// kelnfe logs listar|ler|danfe: the transaction logs of the configured log directory.
#include <iostream>
#include <memory>
#include <string>

#include "Commands.h"
#include "Output.h"

namespace kelnfe {

namespace {

// The filters by the kind they list, in the order of their numbers.
constexpr const char* kFilterNames[] = {"xml", "nfe",     "env-lot", "rec",     "ped-rec", "pro-rec",
                                        "den", "ped-can", "can",     "ped-inu", "inu",     "ped-sit",
                                        "sit", "ped-sta", "sta",     "custom"};

std::string FilterNames() {
  std::string names;
  for (const char* n : kFilterNames) names += (names.empty() ? "" : ", ") + std::string(n);
  return names;
}

// A kind of the list or a filter's number.
bool ParseFilter(const std::string& aText, int32_t& aFilter) {
  // The position in kFilterNames is the filter's number, so nfe gives 1 and custom 15. A name
  // inserted in the middle would shift those after it, and the bound must match the array's
  // length.
  for (int i = 0; i < 16; ++i)
    if (aText == kFilterNames[i]) {
      aFilter = i;
      return true;
    }
  // At most three digits reach stoi, so it can neither throw nor overflow; signs and blanks are
  // refused here. 999 converts and then fails the limit of 255, with aFilter already changed.
  if (aText.empty() || aText.size() > 3 || aText.find_first_not_of("0123456789") != std::string::npos)
    return false;
  aFilter = std::stoi(aText);
  return aFilter <= 255;
}

struct LogArgs {
  std::string Filtro = "xml", Padrao, Arquivo;
};

}  // namespace

void AddLogCommands(CLI::App& aApp, const Globals& aGlobals, Commands& aCommands) {
  const Globals& g = aGlobals;
  // Parsing fills this struct after the function has returned; the pointer copies held by the
  // command lambdas keep it alive until then.
  auto a = std::make_shared<LogArgs>();
  auto* logs = aApp.add_subcommand("logs", "List and read the transaction logs");
  // Exactly one subcommand must follow logs, so ler and danfe can both bind Arquivo.
  logs->require_subcommand(1);

  auto* listar = logs->add_subcommand("listar", "List the logs of one kind, one full name a line");
  listar->add_option("--filtro", a->Filtro, "Kind: " + FilterNames() + ", or the filter's number")
      ->capture_default_str();
  listar->add_option("--padrao", a->Padrao, "Text the name holds before the kind; with custom, the whole pattern");
  // The lambda reads g.Config when it runs, after parsing. It refers to the caller's Globals,
  // which must outlive the commands.
  aCommands.push_back({listar, [&g, a] {
                         int32_t filter = 0;
                         if (!ParseFilter(a->Filtro, filter))
                           return ReportError("kelnfe logs listar: --filtro " + a->Filtro +
                                              ": unknown; use one of " + FilterNames() + ", or a number");
                         // The loop keeps the returned vector alive, and its strings are copies,
                         // so the names stay valid although the Wide temporaries and Take's text
                         // are gone by the first pass.
                         for (const std::string& name :
                              SplitList(Take(ListarLogs(filter, Wide(a->Padrao), Wide(g.Config)))))
                           std::cout << name << "\n";
                         return 0;
                       }});

  auto* ler = logs->add_subcommand("ler", "Print one log (name in the default log directory, or path)");
  ler->add_option("arquivo", a->Arquivo, "The log file")->required();
  aCommands.push_back({ler, [a] {
                         PrintResult(Take(LerLog(Wide(a->Arquivo))));
                         return 0;
                       }});

  auto* danfe = logs->add_subcommand("danfe", "Show the DANFE of the invoices of a log");
  danfe->add_option("arquivo", a->Arquivo, "The log file")->required();
  aCommands.push_back({danfe, [&g, a] {
                         VisualizarDanfeLog(Wide(a->Arquivo), Wide(g.Config));
                         return 0;
                       }});
}

}  // namespace kelnfe
