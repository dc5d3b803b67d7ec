// The converter facade: picks the reader of a text layout, finds its dataset template
// "NFeDataSets.xml" in the Conversor folder of the templates directory, and returns the lot
// of infNFe elements of the converted invoices. Not thread-safe.
#pragma once

#include <string>
#include <vector>

#include "conversion/kelConvUtils.h"
#include "foundation/kelNFeType.h"
#include "foundation/kelType.h"
#include "platform/rtl/StringList.h"

namespace kel {

class TkelNFeConverter {
 public:
  const std::string& DiretorioTemplates() const { return FDiretorioTemplates; }
  // Ends with the separator.
  void SetDiretorioTemplates(const std::string& aDiretorio);

  // aArqTxt: the name of a file holding the text, or the text itself. lkTXTDataSet reads the
  // KM4 command text, lkTXTRec the tax authority's TXT layout; any other layout raises
  // EkelNFEConvertDateException "Layout de Conversão Inválido.".
  std::string ConvertToXml(std::string aArqTxt, const std::string& aVersao,
                           TLayoutConvKind aLayotConv, TVersaoEsquema aVersaoEsquema);

  // What the last conversion's notes could not take as given (the reader's error list, of
  // either layout), and the line of the text of each entry. Every entry also goes to the
  // exception log, so that the loss is seen by hosts that only read the lot.
  const rtl::StringList& ErrorList() const { return FErros.Entradas; }
  const std::vector<int>& ErrorLines() const { return FErros.Linhas; }

  // Handed to the readers' containers: the business rules run around each note's save only
  // when these are set (the component takes them from its configuration's keys of the same
  // names, off by default).
  bool ValidaRegrasNegocio = false;
  bool ValidaRegrasNegocioHalden = false;
  std::string ExcecoesDeRegras;

 private:
  TkelRegrasConversao Regras() const;
  // EkelTemplateNotFoundException naming the resolved file when it does not exist.
  std::string TemplateFile(const std::string& aName) const;

  void LogErrors() const;

  std::string FDiretorioTemplates;
  TkelErrosConversao FErros;
};

}  // namespace kel
