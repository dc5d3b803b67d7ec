// kelnfe converter: a lot of invoices in the tax authority's TXT layout or in the KM4 command
// text to the lot of their infNFe elements (standard output). The values the notes could not
// take as given go to standard error, and the exit status is then 2.
#include <iostream>
#include <iterator>
#include <memory>

#include "Commands.h"
#include "Output.h"
#include "conversion/kelNFeConverter.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeType.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/ProgramDir.h"
#include "platform/rtl/Unicode.h"

namespace kelnfe {

namespace {

struct ConverterArgs {
  std::string Arquivo;
  std::string Leiaute = "txt";
  std::string Versao = "pl_006j";
  std::string Modelos;
  bool Regras = false;
};

int Converter(const ConverterArgs& a) {
  const kel::TVersaoEsquema versao = kel::StrToVersaoEsquema(a.Versao);
  kel::TkelNFeConverter converter;
  converter.SetDiretorioTemplates(!a.Modelos.empty() ? a.Modelos
                                  : kel::rtl::ProgramDirectory() + "Templates/" +
                                        (kel::ManualDoEsquema(versao) == 1 ? "vm30" : "vm40"));
  converter.ValidaRegrasNegocio = a.Regras;
  converter.ValidaRegrasNegocioHalden = a.Regras;
  std::string texto;
  if (a.Arquivo == "-") {
    // Read like a file: a byte-order mark, UTF-8, or Windows-1252 for files made on Windows.
    texto = kel::rtl::DecodeText(std::string(std::istreambuf_iterator<char>(std::cin), {}));
  } else {
    if (!kel::rtl::FileExists(a.Arquivo))
      throw kel::CreateFmt<kel::EkelFileNotFoundException>("Arquivo: %s não encontrado.", {a.Arquivo});
    texto = a.Arquivo;  // the converter reads it
  }
  const auto leiaute = a.Leiaute == "km4" ? kel::TLayoutConvKind::lkTXTDataSet : kel::TLayoutConvKind::lkTXTRec;
  std::cout << converter.ConvertToXml(std::move(texto), "2.00", leiaute, versao);
  for (int i = 0; i < converter.ErrorList().Count(); ++i) std::cerr << converter.ErrorList()[i] << "\n";
  return converter.ErrorList().Count() > 0 ? 2 : 0;
}

}  // namespace

void AddConversionCommands(CLI::App& aApp, Commands& aCommands) {
  auto a = std::make_shared<ConverterArgs>();
  auto* cmd = aApp.add_subcommand(
      "converter", "Convert a lot in the TXT layout or the KM4 text to infNFe elements (exit 2: values lost)");
  cmd->add_option("arquivo", a->Arquivo, "File of the lot, or - for standard input")->required();
  cmd->add_option("--leiaute", a->Leiaute, "Text layout")->check(CLI::IsMember({"txt", "km4"}))->capture_default_str();
  cmd->add_option("--versao", a->Versao, "Schema version (pl_005a ... pl_006j)")->capture_default_str();
  cmd->add_option("--modelos", a->Modelos, "Templates folder holding Conversor/NFeDataSets.xml "
                                           "(default: the shipped Templates/vm40, vm30 for pl_005x)");
  cmd->add_flag("--regras", a->Regras, "Apply the business rules (the authority's and the fix-up rules)");
  aCommands.push_back({cmd, [a] { return Converter(*a); }});
}

}  // namespace kelnfe
