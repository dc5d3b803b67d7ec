/*
 * Turns invoice text into a lot of NF-e elements by setting up one of two readers and running it.
 * Both branches follow the same order: rule switches, schema version, dictionary file, content,
 * and the conversion last. The error list belongs to the converter and is emptied when a call
 * starts, so it never mixes two conversions.
 */
#include "conversion/kelNFeConverter.h"

#include "conversion/kelConvUtils.h"
#include "conversion/kelNFeConvRecDataSet.h"
#include "conversion/kelNFeConvTXTDataSet.h"
#include "foundation/kelException.h"
#include "foundation/kelLogWriter.h"
#include "foundation/kelUtils.h"
#include "platform/rtl/Files.h"

namespace kel {

// TemplateFile appends "Conversor/" straight to this value, so the separator has to be there
// already.
void TkelNFeConverter::SetDiretorioTemplates(const std::string& aDiretorio) {
  FDiretorioTemplates = IncludeTrailingBackslash(aDiretorio);
}

// The braces fill TkelRegrasConversao by position. The first two values are both bool, so swapping
// them would still compile.
TkelRegrasConversao TkelNFeConverter::Regras() const {
  return {ValidaRegrasNegocio, ValidaRegrasNegocioHalden, ExcecoesDeRegras};
}

std::string TkelNFeConverter::TemplateFile(const std::string& aName) const {
  const std::string name = ResolvePath(FDiretorioTemplates + "Conversor/" + aName);
  if (!rtl::FileExists(name))
    throw CreateFmt<EkelTemplateNotFoundException>("Arquivo de template do conversor não encontrado: %s",
                                                   {name});
  return name;
}

std::string TkelNFeConverter::ConvertToXml(std::string aArqTxt, const std::string& /*aVersao*/,
                                           TLayoutConvKind aLayotConv, TVersaoEsquema aVersaoEsquema) {
  FErrorList.Clear();
  if (aLayotConv == TLayoutConvKind::lkTXTDataSet) {
    TkelNFeConvTXTDataSet reader;
    reader.Regras = Regras();
    reader.SetVersaoEsquema(aVersaoEsquema);
    reader.SetXMLDicionario(TemplateFile("NFeDataSets.xml"));
    // The file test is finished before either branch runs, so the text is moved from only after it
    // was examined.
    reader.SetConteudo(NomeDeArquivo(aArqTxt) ? ReadTextFile(aArqTxt) : std::move(aArqTxt));
    return reader.Converter();
  }
  if (aLayotConv == TLayoutConvKind::lkTXTRec) {
    TkelNFeRecToDs reader;
    reader.Regras = Regras();
    reader.SetVersaoEsquema(aVersaoEsquema);
    reader.SetXMLDicionario(TemplateFile("NFeDataSets.xml"));
    // Read here once: the file's text is never taken for a file name in its turn.
    if (NomeDeArquivo(aArqTxt))
      reader.SetConteudo(ReadTextFile(aArqTxt));
    else
      reader.SetConteudo(std::move(aArqTxt));  // a lot of many notes is not copied
    std::string lot = reader.ConverterXML();
    // The reader is local and gone on return, so its list is copied first. If ConverterXML throws,
    // the list stays empty.
    FErrorList = reader.ErrorList();
    if (FErrorList.Count() > 0)
      AppendLog(Format("%s - TkelNFeConverter: %d valor(es) do TXT não entraram na NF-e como informados; "
                       "o primeiro: %s",
                       {rtl::FormatDateTime("dd/mm/yyyy hh:nn:ss", rtl::Now()), FErrorList.Count(),
                        FErrorList[0]}),
                NFeExceptionLogFile());
    return lot;
  }
  // The dictionary-driven layout is not built: no exported function reaches it.
  throw EkelNFEConvertDateException("Layout de Conversão Inválido.");
}

}  // namespace kel
