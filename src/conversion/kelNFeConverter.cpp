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

void TkelNFeConverter::LogErrors() const {
  if (FErros.Entradas.Count() == 0) return;
  // One append for the whole list: the entries of one conversion stay together in the log.
  const std::string stamp = rtl::FormatDateTime("dd/mm/yyyy hh:nn:ss", rtl::Now()) + " - TkelNFeConverter: ";
  std::string text = Format("%s%d valor(es) do TXT não entraram na NF-e como informados:",
                            {stamp, FErros.Entradas.Count()});
  for (int i = 0; i < FErros.Entradas.Count(); ++i) text.append("\r\n").append(stamp).append(FErros.Entradas[i]);
  AppendLog(text, NFeExceptionLogFile());
}

std::string TkelNFeConverter::ConvertToXml(std::string aArqTxt, const std::string& /*aVersao*/,
                                           TLayoutConvKind aLayotConv, TVersaoEsquema aVersaoEsquema) {
  FErros.Clear();
  // The entries reach the log also when the conversion fails: they may tell why.
  auto run = [this](auto& aReader, auto&& aConvert) {
    try {
      std::string lot = aConvert();
      FErros.Entradas = aReader.ErrorList();
      FErros.Linhas = aReader.ErrorLines();
      LogErrors();
      return lot;
    } catch (...) {
      FErros.Entradas = aReader.ErrorList();
      FErros.Linhas = aReader.ErrorLines();
      try {
        LogErrors();
      } catch (const Exception&) {
        // The conversion's own failure is the one the caller is told.
      }
      throw;
    }
  };
  if (aLayotConv == TLayoutConvKind::lkTXTDataSet) {
    TkelNFeConvTXTDataSet reader;
    reader.Regras = Regras();
    reader.SetVersaoEsquema(aVersaoEsquema);
    reader.SetXMLDicionario(TemplateFile("NFeDataSets.xml"));
    reader.SetConteudo(NomeDeArquivo(aArqTxt) ? ReadTextFile(aArqTxt) : std::move(aArqTxt));
    return run(reader, [&] { return reader.Converter(); });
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
    return run(reader, [&] { return reader.ConverterXML(); });
  }
  // The dictionary-driven layout is not built: no exported function reaches it.
  throw EkelNFEConvertDateException("Layout de Conversão Inválido.");
}

}  // namespace kel
