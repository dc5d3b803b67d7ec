// The DANFE of a lot log: the log holds idLote and the NFe elements of the lot as it was sent;
// the first invoice is shown.
#include "component/kelNFe.h"
#include "foundation/kelException.h"
#include "platform/rtl/Files.h"
#include "platform/xml/XmlDocument.h"

namespace kel {

namespace {

xml::XmlNode PrimeiroFilho(const xml::XmlNode& aPai, std::string_view aNome) {
  for (const xml::XmlNode& filho : aPai.Children())
    if (filho.NodeName() == aNome) return filho;
  return {};
}

}  // namespace

void TkelNFe::VisualizarDanfeLog(const std::string& aPathArquivoLog) {
  AtualizarNFeData();
  if (!rtl::FileExists(aPathArquivoLog))
    throw CreateFmt<EkelNFeCheckParams>("Arquivo de log %s não encontrado.", {aPathArquivoLog});
  xml::XmlDocument doc;
  // The invoice goes to the driver as it was logged, signed blanks included.
  doc.SetPreserveWhiteSpace(true);
  xml::XmlNode lote, nota;
  if (doc.LoadXml(LerLog(aPathArquivoLog))) {
    const xml::XmlNode raiz = doc.DocumentElement();
    lote = PrimeiroFilho(raiz, "idLote");
    nota = PrimeiroFilho(raiz, "NFe");
  }
  if (lote.IsNull() || nota.IsNull())
    throw CreateFmt<EkelNFeLogException>("O XML contido em %s é inválido.", {aPathArquivoLog});
  VisualizarDanfe(lote.Text(), nota.Xml(), "");
}

}  // namespace kel
