// kelnfe: the library's operations from the command line.
#include <CLI/CLI.hpp>
#include <iostream>

#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "foundation/kelUtils.h"

int main(int argc, char** argv) {
  CLI::App app{"kelnfe: NF-e operations of kelNFeLib"};
  app.require_subcommand(1);

  auto* chave = app.add_subcommand("chave", "Compute an NF-e access key from its fields");
  std::string data, uf, cnpj, modelo = "55", serie = "1", numero, codigo, tpEmis = "1";
  int manual = 2;
  chave->add_option("--data", data, "Emission date YYYY-MM-DD")->required();
  chave->add_option("--uf", uf, "State code (cUF), e.g. 35")->required();
  chave->add_option("--cnpj", cnpj, "Issuer CNPJ, 14 digits")->required();
  chave->add_option("--modelo", modelo, "Document model")->capture_default_str();
  chave->add_option("--serie", serie, "Series")->capture_default_str();
  chave->add_option("--numero", numero, "Invoice number (nNF)")->required();
  chave->add_option("--codigo", codigo, "Numeric code (cNF)")->required();
  chave->add_option("--tpemis", tpEmis, "Emission type (second layout)")->capture_default_str();
  chave->add_option("--manual", manual, "Key layout: 1 (manuals 2.0.2a, 3.0) or 2 (4.0)")
      ->check(CLI::Range(1, 2))
      ->capture_default_str();

  auto* acentos = app.add_subcommand("acentos", "Replace the accented letters of a text");
  std::string texto;
  acentos->add_option("texto", texto, "Text (read from standard input when absent)");

  CLI11_PARSE(app, argc, argv);
  try {
    if (*chave) {
      std::cout << (manual == 1 ? kel::GerarChaveNFe1(data, uf, cnpj, codigo, numero, serie, modelo)
                                : kel::GerarChaveNFe2(data, uf, cnpj, codigo, tpEmis, numero, serie,
                                                      modelo))
                << "\n";
    } else if (*acentos) {
      if (acentos->count("texto") == 0) {
        std::string line;
        while (std::getline(std::cin, line)) std::cout << kel::RemoverAcentos(line) << "\n";
      } else {
        std::cout << kel::RemoverAcentos(texto) << "\n";
      }
    }
  } catch (const kel::Exception& e) {
    std::cerr << e.ClassName() << ": " << e.Message() << "\n";
    return 1;
  }
  return 0;
}
