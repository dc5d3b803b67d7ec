// The reader of the tax authority's TXT layout: drives an NF-e dataset container record by
// record (a note per "A", an item per "H", a repeated part per its record) and writes every
// value into the field the template ties to its record and position. Values the note cannot
// take do not stop the conversion: each is a line of ErrorList. Not thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "conversion/kelConvUtils.h"
#include "conversion/kelRecParser.h"
#include "foundation/kelNFeType.h"
#include "platform/rtl/StringList.h"

namespace kel {

class TkelNFeDataSets;
class TkelNFeXMLField;
class TXmlDataSet;

class TkelNFeRecToDs {
 public:
  TkelNFeRecToDs();
  ~TkelNFeRecToDs();
  TkelNFeRecToDs(const TkelNFeRecToDs&) = delete;
  TkelNFeRecToDs& operator=(const TkelNFeRecToDs&) = delete;

  // The text, or the name of a file that holds it.
  void SetTXT(std::string aTXT) {
    FTXT = std::move(aTXT);
    FSoTexto = false;
  }
  // The text itself, never taken for a file name (what a caller already read from a file).
  void SetConteudo(std::string aTexto) {
    FTXT = std::move(aTexto);
    FSoTexto = true;
  }
  void SetVersaoEsquema(TVersaoEsquema aVersao) { FVersaoEsquema = aVersao; }
  void SetXMLDicionario(std::string aFileName) { FXMLDicionario = std::move(aFileName); }

  // "EXCEPTION, class, message" for every non-empty value the note could not take as given
  // (no field at its position, refused by the field, cut to the field's size; one outside
  // its list also fails the note when its group is posted), for every record with no place open for it (a detail outside or before its item,
  // its declaration or its volume), for a note without items, and for a header that
  // announces another number of notes than the text holds.
  const rtl::StringList& ErrorList() const { return FErros.Entradas; }
  // The line of the text of each entry of ErrorList, in its order.
  const std::vector<int>& ErrorLines() const { return FErros.Linhas; }
  // Record identifiers skipped whole: the header "NOTA FISCAL" / "NOTAFISCAL".
  const rtl::StringList& IgnoreList() const { return FIgnoreTags; }

  // Set on the container ConverterXML makes.
  TkelRegrasConversao Regras;

  // Fills the container from the text (TXT is taken as text or as the name of a file).
  void Converter(TkelNFeDataSets& aDataSet);
  // A container of the version and template, filled; its lot: one infNFe per note, each
  // followed by CR LF.
  std::string ConverterXML();

 private:
  void OnRecord(std::string_view aGroup, const std::vector<TRecElements>& aElements, int aLast);
  // False when the record has no place open (its entry is made): its values are not written.
  bool Structure(std::string_view aGroup, const std::vector<TkelNFeXMLField*>* aFields);
  // True when aTable's place is open; otherwise the record's entry is made.
  bool Posicionar(std::string_view aGroup, const TXmlDataSet& aTable);
  void SalvarNota();
  // An entry of the line being read, or of aLinha.
  void Erro(std::string_view aClass, const std::string& aMessage, int aLinha = -1);

  TkelRecParser FRecParser;
  TVersaoEsquema FVersaoEsquema = TVersaoEsquema::pl_005a;
  std::string FXMLDicionario;
  std::string FTXT;
  bool FSoTexto = false;
  TkelNFeDataSets* FDataset = nullptr;
  std::string* FOut = nullptr;  // ConverterXML: the lot is moved here note by note
  TkelErrosConversao FErros;
  rtl::StringList FIgnoreTags;
  int FNotas = 0;        // notes opened by "A"
  int FLinhaNota = 0;    // line of the open note's "A"
  int FItensNota = 0;    // items ("H") of the open note
  int FLinhaCabecalho = 0;
  long FAnunciadas = -1; // notes the header announces
};

}  // namespace kel
