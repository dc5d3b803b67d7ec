// kelnfe config verificar, kelnfe logs listar|ler: a configuration loaded and checked as the
// component does before an operation, and the transaction logs of its log directory.
#include <iostream>
#include <memory>
#include <string>

#include "Commands.h"
#include "Output.h"
#include "component/kelNFe.h"
#include "foundation/kelException.h"
#include "platform/rtl/SysUtils.h"
#include "transport/kelNFE30Intf.h"
#include "transport/kelNFE40Intf.h"

namespace kelnfe {

namespace {

using kel::TLogFilter;

// The filters by the kind they list, in the order of their numbers.
constexpr const char* kFilterNames[] = {"xml",     "nfe", "env-lot", "rec",     "ped-rec", "pro-rec",
                                        "den",     "ped-can", "can", "ped-inu", "inu",     "ped-sit",
                                        "sit",     "ped-sta", "sta", "custom"};

// The separator goes in front of each name and is left out while the result is still empty, so the
// text neither starts nor ends with a comma: "xml, nfe, env-lot, ...". The help text of logs
// listar and its error message both come from here, so a name added to the table appears in both.
std::string FilterNames() {
  std::string names;
  for (const char* n : kFilterNames) names += (names.empty() ? "" : ", ") + std::string(n);
  return names;
}

// A kind of the list or a filter's number (a number past the last lists every XML file).
bool ParseFilter(const std::string& aText, TLogFilter& aFilter) {
  // Names are tried before numbers, without regard to case, and the position in the table becomes
  // the filter: "nfe" or "NFE" stands at index 1 and gives filter 1, the same as typing 1. The
  // bound of 16 has to change together with the table, or a new name is never matched.
  for (int i = 0; i < 16; ++i)
    if (kel::rtl::SameText(aText, kFilterNames[i])) {
      aFilter = static_cast<TLogFilter>(i);
      return true;
    }
  int64_t n = 0;
  // Text that is no number, a negative one or 256 and above is refused, and aFilter is then left
  // unassigned; 255 still passes.
  if (!kel::rtl::TryStrToInt64(aText, n) || n < 0 || n > 255) return false;
  aFilter = static_cast<TLogFilter>(n);
  return true;
}

// GetNFeInterface is reached only after HasNFeInterface has answered true, since a reference
// cannot say that there is none. The pointer form of dynamic_cast gives null on a mismatch, so an
// interface of another class falls through to the last return instead of throwing.
std::string InterfaceName(const kel::TkelNFe& aNFe) {
  if (!aNFe.HasNFeInterface()) return "nenhuma";
  const kel::TkelNFEInterface& intf = aNFe.GetNFeInterface();
  if (dynamic_cast<const kel::TkelNFE40Intf*>(&intf)) return "TkelNFE40Intf";
  if (dynamic_cast<const kel::TkelNFE30Intf*>(&intf)) return "TkelNFE30Intf";
  return "desconhecida";
}

// A value other than the two cases leaves the switch and reads as "nenhum".
std::string AmbienteName(kel::TAmbienteKind aAmbiente) {
  switch (aAmbiente) {
    case kel::TAmbienteKind::akProducao: return "1 (produção)";
    case kel::TAmbienteKind::akHomologacao: return "2 (homologação)";
  }
  return "nenhum";
}

// What the operations would use; no password is shown.
int Verificar(const std::string& aArquivo) {
  kel::TkelNFe nfe;
  nfe.LoadConfig(aArquivo);
  // Runs after LoadConfig and before NFeData is read, because the report below prints the fields
  // of that data.
  nfe.AtualizarNFeData();
  const kel::TNFeData& d = nfe.NFeData();
  // Both flags can be false; the servers file in use is then printed as "nenhum", while the files
  // of the two environments are still listed on their own lines.
  const bool producao = nfe.GetAmbiente() == kel::TAmbienteKind::akProducao;
  const bool homologacao = nfe.GetAmbiente() == kel::TAmbienteKind::akHomologacao;
  std::cout << "Arquivo de configuração: " << nfe.GetConfigFileName() << "\n"
            << "Versão do manual: " << kel::VersaoManualToStr(nfe.GetVersaoManual()) << "\n"
            << "Interface: " << InterfaceName(nfe) << "\n"
            << "UF: " << d.UF << " (" << d.LocalCode << ")\n"
            << "CNPJ: " << d.CNPJ << "\n"
            << "Ambiente: " << AmbienteName(nfe.GetAmbiente()) << "\n"
            << "Arquivo de servidores: "
            << (producao ? d.ArquivoServidoresProd : homologacao ? d.ArquivoServidoresHom : "nenhum")
            << "\n"
            << "Servidores de homologação: " << d.ArquivoServidoresHom << "\n"
            << "Servidores de produção: " << d.ArquivoServidoresProd << "\n"
            << "Diretório de templates: " << d.DiretorioTemplates << "\n"
            << "Templates da UF: " << nfe.GetDiretorioTemplatesUF() << "\n"
            << "Diretório de esquemas: " << d.DiretorioEsquemas << "\n"
            << "Diretório de log: " << d.DiretorioLog << "\n"
            << "Diretório XML do destinatário: " << nfe.ResolveDirectory(nfe.GetDiretorioXmlDestinatario()) << "\n"
            << "Certificado: " << (d.NomeCeritificado.empty() ? "nenhum" : d.NomeCeritificado)
            << "\n";
  // Flushed before the check so that the whole report is already out if CheckConfig throws; the
  // closing line is printed only when it returns.
  std::cout.flush();
  nfe.CheckConfig();
  std::cout << "Configuração verificada.\n";
  return 0;
}

// Shared by listar and ler: Filtro and Texto serve the first, Nome the second, Config both.
struct LogArgs {
  std::string Config;
  std::string Filtro;
  std::string Texto;
  std::string Nome;
};

int Listar(const LogArgs& a) {
  TLogFilter filter;
  // The filter is parsed before any configuration is loaded, so a mistyped kind is answered with
  // the list of valid ones even if the configuration could not be read. The variable has no value
  // until ParseFilter returns true.
  if (!ParseFilter(a.Filtro, filter))
    return ReportError("kelnfe logs listar: filtro " + a.Filtro + " desconhecido; use um de: " +
                       FilterNames() + ", ou o número do filtro");
  kel::TkelNFe nfe;
  nfe.LoadConfig(a.Config);
  kel::rtl::StringList list;
  nfe.ListarLogs(&list, filter, a.Texto);
  for (const auto& name : list.Items()) std::cout << name << "\n";
  return 0;
}

int Ler(const LogArgs& a) {
  kel::TkelNFe nfe;
  nfe.LoadConfig(a.Config);
  // The log goes out as LerLog returns it, with no line end added, so redirected output gains no
  // extra characters.
  std::cout << nfe.LerLog(a.Nome);
  return 0;
}

}  // namespace

// The actions run after this function has returned, so they hold the option values through shared
// pointers captured by copy; capturing the local pointers by reference would leave them dangling.
void AddConfigCommands(CLI::App& aApp, Commands& aCommands) {
  auto* config = aApp.add_subcommand("config", "Read and check a component configuration");
  config->require_subcommand(1);
  auto arquivo = std::make_shared<std::string>();
  auto* verificar = config->add_subcommand(
      "verificar", "Load and check a configuration; print its folders, servers file and interface");
  // Not required: when omitted, the string stays empty and Verificar hands it to LoadConfig like
  // that.
  verificar->add_option("arquivo", *arquivo,
                        "Configuration file (default: nfeConfig.ini of the program directory)");
  aCommands.push_back({verificar, [arquivo] { return Verificar(*arquivo); }});

  auto a = std::make_shared<LogArgs>();
  auto* logs = aApp.add_subcommand("logs", "List and read the transaction logs");
  logs->require_subcommand(1);
  auto* listar = logs->add_subcommand("listar", "List the logs of one kind, one full name a line");
  listar->add_option("filtro", a->Filtro, "Kind: " + FilterNames() + ", or the filter's number")
      ->required();
  listar->add_option("--texto", a->Texto,
                     "Text the name holds before the kind; with custom, the whole pattern");
  listar->add_option("--config", a->Config, "Configuration file naming the log directory");
  aCommands.push_back({listar, [a] { return Listar(*a); }});
  auto* ler = logs->add_subcommand("ler", "Print one log");
  ler->add_option("nome", a->Nome, "Log file name")->required();
  ler->add_option("--config", a->Config, "Configuration file naming the log directory");
  aCommands.push_back({ler, [a] { return Ler(*a); }});
}

}  // namespace kelnfe
