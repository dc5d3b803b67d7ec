// The parameter lines the component hands the driver: "name=value", each ended by CR LF, names
// without regard to letter case. A line that is absent takes the component's default; a value
// that is not a number where one is expected takes the default as well.
#pragma once

#include <string>
#include <string_view>

namespace kel::danfe {

struct DanfeParams {
  int QtdeCopias = 1;
  std::string Versao = "4.0";  // manual version: "2.0.2a", "3.0" or "4.0"
  std::string ModeloRetrato, ModeloPaisagem, LogotipoEmitente;
  // The roll model of the consumer's notes (model 65); empty: nfce80.rtm beside the portrait
  // model, else the one of the program's templates, else the built-in one.
  std::string ModeloNFCe;
  std::string FraseContingencia = "Danfe em contingência - Impresso em decorrência de problemas técnicos";
  std::string FraseHomologacao = "SEM VALOR FISCAL";
  std::string LineDelimiter = "|";
  int InfCplMaxCol = 68;
  int InfCplMaxRow = 7;
  std::string Impressora, SalvarComo;
  // "ValidarRegrasNegocio=0" (preview of invoices not yet sent) skips the access key check.
  bool ValidarRegrasNegocio = true;
  std::string ProtocoloDPEC, DataHoraDPEC;
  // Not a parameter line: the command-line program's choice of landscape for every invoice.
  bool ForcarPaisagem = false;

  static DanfeParams Parse(std::string_view aLines);
};

}  // namespace kel::danfe
