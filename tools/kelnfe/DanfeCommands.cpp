// kelnfe danfe: the DANFE of an NF-e file without the component, as a PDF and/or as PNG pages
// (one per sheet, 150 dpi). The shipped report models of the program directory are used unless
// --modelo names another; warnings (a model or font not used) go to standard error.
#include <iostream>
#include <memory>

#include "Commands.h"
#include "DanfeDriver.h"
#include "DanfeParams.h"
#include "kelNFELib.hpp"
#include "platform/rtl/Files.h"
#include "platform/rtl/ProgramDir.h"
#include "platform/rtl/Unicode.h"

namespace kelnfe {

namespace {

struct DanfeArgs {
  std::string Xml, Saida, Png, Modelo;
  bool Paisagem = false;
};

std::string Shipped(const char* aFile) {
  const std::string f = kel::rtl::ProgramDirectory() + "Templates/vm40/Danfe/" + aFile;
  return kel::rtl::FileExists(f) ? f : std::string();
}

int Run(const DanfeArgs& a) {
  std::string bytes;
  if (!kel::rtl::ReadFileBytes(a.Xml, bytes))
    throw kel::EkelException("Não foi possível ler o arquivo " + a.Xml + ".");
  kel::danfe::DanfeParams p;
  p.ModeloRetrato = a.Modelo.empty() ? Shipped("retrato.rtm") : a.Modelo;
  p.ModeloPaisagem = a.Modelo.empty() ? Shipped("paisagem.rtm") : a.Modelo;
  p.ForcarPaisagem = a.Paisagem;
  p.SalvarComo = a.Saida;
  kel::danfe::DanfeDriver driver(p);
  const std::string xml = kel::rtl::DecodeText(bytes);
  if (!a.Saida.empty()) driver.Exportar(xml);
  if (!a.Png.empty())
    for (const std::string& f : driver.Paginas(xml, a.Png)) std::cout << f << "\n";
  for (const std::string& w : driver.Avisos()) std::cerr << w << "\n";
  return 0;
}

}  // namespace

void AddDanfeCommands(CLI::App& aApp, Commands& aCommands) {
  auto a = std::make_shared<DanfeArgs>();
  auto* danfe = aApp.add_subcommand("danfe", "Render the DANFE of an NF-e file as PDF or PNG pages");
  danfe->add_option("arquivo", a->Xml, "NF-e, nfeProc, enviNFe or several NF-e in one XML file")
      ->required();
  auto* saida = danfe->add_option("--saida", a->Saida, "PDF file to write");
  auto* png = danfe->add_option("--png", a->Png, "Folder for one PNG per sheet (150 dpi)");
  danfe->add_option("--modelo", a->Modelo, "Report model (.rtm) for both orientations");
  danfe->add_flag("--paisagem", a->Paisagem, "Landscape, whatever tpImp says");
  danfe->callback([saida, png] {
    if (saida->count() == 0 && png->count() == 0)
      throw CLI::RequiredError("--saida or --png");
  });
  aCommands.push_back({danfe, [a] { return Run(*a); }});
}

}  // namespace kelnfe
