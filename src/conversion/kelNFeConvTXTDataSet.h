// The reader of the KM4 command text: a line per command (INCLUIR, INCLUIRITEM, SALVARITEM,
// INCLUIRCOBRANCA, SALVARCOBRANCA, INCLUIRPARTE=group, SALVARPARTE=group, SALVAR, CANCELAR)
// or per assignment "field=value" into the NF-e dataset container it owns. Not thread-safe.
#pragma once

#include <string>
#include <vector>

#include "conversion/kelConvUtils.h"
#include "data/kelNFeDataSetContainer.h"
#include "foundation/kelNFeType.h"

namespace kel {

class TkelNFeConvTXTDataSet {
 public:
  TkelNFeConvTXTDataSet();
  ~TkelNFeConvTXTDataSet();
  TkelNFeConvTXTDataSet(const TkelNFeConvTXTDataSet&) = delete;
  TkelNFeConvTXTDataSet& operator=(const TkelNFeConvTXTDataSet&) = delete;

  // The text, or the name of a file that holds it. EkelNFeDataSetException "Conteúdo a ser
  // convertido é inválido." when it is empty.
  void SetTXT(const std::string& aTXT);
  // The text itself, never taken for a file name (what a caller already read from a file).
  void SetConteudo(std::string aTexto);
  void SetXMLDicionario(std::string aFileName) { FXMLDicionario = std::move(aFileName); }
  void SetVersaoEsquema(TVersaoEsquema aVersao) { FVersaoEsquema = aVersao; }

  // Set on the reader's container before the conversion.
  TkelRegrasConversao Regras;

  // "EXCEPTION, class, message" for every value cut to its field's size and every note
  // without items; other faults of the text stop the conversion, naming the line.
  const rtl::StringList& ErrorList() const { return FErros.Entradas; }
  // The line of the text (from 1) of each entry of ErrorList, in its order.
  const std::vector<int>& ErrorLines() const { return FErros.Linhas; }

  // The lot: one infNFe per saved note, each followed by CR LF.
  std::string Converter();
  // The reader's own container, filled (it goes with the reader).
  TkelNFeDataSets& ConverterDataSet();

 private:
  void Run(std::string* aOut);

  std::string FTXT;
  std::string FXMLDicionario;
  TVersaoEsquema FVersaoEsquema = TVersaoEsquema::pl_005a;
  TkelNFeDataSets FDataSet;
  TkelErrosConversao FErros;
};

}  // namespace kel
