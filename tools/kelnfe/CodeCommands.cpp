// kelnfe chave, kelnfe acentos: the access key from its fields, accents replaced in a text.
#include <iostream>
#include <memory>

#include "Commands.h"
#include "foundation/kelNFeCodes.h"
#include "foundation/kelUtils.h"

namespace kelnfe {

namespace {

struct ChaveArgs {
  std::string Data, UF, CNPJ, Modelo = "55", Serie = "1", Numero, Codigo, TpEmis = "1";
  int Manual = 2;
};

}  // namespace

void AddCodeCommands(CLI::App& aApp, Commands& aCommands) {
  auto a = std::make_shared<ChaveArgs>();
  auto* chave = aApp.add_subcommand("chave", "Compute an NF-e access key from its fields");
  chave->add_option("--data", a->Data, "Emission date YYYY-MM-DD")->required();
  chave->add_option("--uf", a->UF, "State code (cUF), e.g. 35")->required();
  chave->add_option("--cnpj", a->CNPJ, "Issuer CNPJ, 14 digits")->required();
  chave->add_option("--modelo", a->Modelo, "Document model")->capture_default_str();
  chave->add_option("--serie", a->Serie, "Series")->capture_default_str();
  chave->add_option("--numero", a->Numero, "Invoice number (nNF)")->required();
  chave->add_option("--codigo", a->Codigo, "Numeric code (cNF)")->required();
  chave->add_option("--tpemis", a->TpEmis, "Emission type (second layout)")->capture_default_str();
  chave->add_option("--manual", a->Manual, "Key layout: 1 (manuals 2.0.2a, 3.0) or 2 (4.0)")
      ->check(CLI::Range(1, 2))
      ->capture_default_str();
  aCommands.push_back({chave, [a] {
                         std::cout << (a->Manual == 1
                                           ? kel::GerarChaveNFe1(a->Data, a->UF, a->CNPJ, a->Codigo,
                                                                 a->Numero, a->Serie, a->Modelo)
                                           : kel::GerarChaveNFe2(a->Data, a->UF, a->CNPJ, a->Codigo,
                                                                 a->TpEmis, a->Numero, a->Serie,
                                                                 a->Modelo))
                                    << "\n";
                         return 0;
                       }});

  auto texto = std::make_shared<std::string>();
  auto* acentos = aApp.add_subcommand("acentos", "Replace the accented letters of a text");
  acentos->add_option("texto", *texto, "Text (read from standard input when absent)");
  aCommands.push_back({acentos, [texto, acentos] {
                         if (acentos->count("texto") == 0) {
                           std::string line;
                           while (std::getline(std::cin, line))
                             std::cout << kel::RemoverAcentos(line) << "\n";
                         } else {
                           std::cout << kel::RemoverAcentos(*texto) << "\n";
                         }
                         return 0;
                       }});
}

}  // namespace kelnfe
