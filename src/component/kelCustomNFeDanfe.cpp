// The DANFE operations of the component: the parameter lines of the DANFE settings and the
// caller's arguments, handed with the invoices' XML to the print driver under one command.
#include <string>
#include <string_view>
#include <utility>

#include "component/kelCustomNFe.h"
#include "component/kelDanfeDriver.h"
#include "foundation/kelException.h"
#include "foundation/kelXMLUtils.h"
#include "platform/rtl/Format.h"

namespace kel {

namespace {

// The root the preview of unsent invoices wraps them in.
constexpr const char* kRaizPrevia = "<root xmlns=\"%s\">%s</root>";

// A value holding a line break would split into parameter lines of its own.
void ChecarValor(const std::string& aNome, const std::string& aValor) {
  if (aValor.find_first_of("\r\n") != std::string::npos)
    throw CreateFmt<EkelCheckParams>("O parâmetro %s do DANFE não pode conter quebra de linha.",
                                     {aNome});
}

}  // namespace

void TkelCustomNFe::ChamarDriver(const std::string& aDriverFile, const std::string& aCommand,
                                 const std::string& aXml) {
  ExecutarDriverDanfe(aDriverFile, aCommand, GetPrintSettings().Params.Text(), aXml);
}

void TkelCustomNFe::SetParametroDanfe(const std::string& aNome, const std::string& aValor) {
  ChecarValor(aNome, aValor);
  GetPrintSettings().Params.SetValue(aNome, aValor);
}

void TkelCustomNFe::MontarParametrosDanfe() {
  const TDanfeSettings& d = GetDanfeSettings();
  const std::string versao = VersaoManualToStr(fVersaoManual);
  const std::pair<const char*, std::string> linhas[] = {
      {"QtdeCopias", std::to_string(d.QtdeCopias)},
      {"Versao", versao},
      {"ModeloRetrato", d.ModeloRetrato},
      {"ModeloPaisagem", d.ModeloPaisagem},
      {"LogotipoEmitente", d.LogotipoEmitente},
      {"FraseContingencia", d.FraseContingencia},
      {"FraseHomologacao", d.FraseHomologacao},
      {"VersaoManual", versao},
      {"LineDelimiter", d.LineDelimiter},
      {"InfCplMaxCol", std::to_string(d.InfCplMaxCol)},
      {"InfCplMaxRow", std::to_string(d.InfCplMaxRow)},
  };
  rtl::StringList& params = GetPrintSettings().Params;
  params.Clear();
  // Every line is there, an empty value included: the driver takes the text as it comes.
  for (const auto& [nome, valor] : linhas) {
    ChecarValor(nome, valor);
    params.Add(std::string(nome) + "=" + valor);
  }
}

void TkelCustomNFe::PrepararParametrosDanfe(const std::string& aArquivoModelo) {
  MontarParametrosDanfe();
  SetModeloDanfe(aArquivoModelo);
}

void TkelCustomNFe::SetModeloDanfe(const std::string& aArquivoModelo) {
  if (aArquivoModelo.empty()) return;
  SetParametroDanfe("ModeloRetrato", aArquivoModelo);
  SetParametroDanfe("ModeloPaisagem", aArquivoModelo);
}

void TkelCustomNFe::VisualizarDanfe(const std::string&, const std::string& aLoteNotas,
                                    const std::string& aArquivoModelo) {
  PrepararParametrosDanfe(aArquivoModelo);
  DriverVisualizar(aLoteNotas);
}

void TkelCustomNFe::ImprimirDanfe(const std::string&, const std::string& aLoteNotas,
                                  const std::string& aArquivoModelo,
                                  const std::string& aImpressora) {
  PrepararParametrosDanfe(aArquivoModelo);
  SetParametroDanfe("Impressora", aImpressora);
  DriverImprimir(aLoteNotas);
}

void TkelCustomNFe::EditarModeloDanfe(const std::string&, const std::string& aLoteNotas,
                                      const std::string& aArquivoModelo) {
  PrepararParametrosDanfe(aArquivoModelo);
  DriverEditar(aLoteNotas);
}

void TkelCustomNFe::ExportarDanfe(const std::string&, const std::string& aLoteNotas,
                                  const std::string& aArquivoModelo, int,
                                  const std::string& aExportarParaArquivo) {
  PrepararParametrosDanfe(aArquivoModelo);
  SetParametroDanfe("SalvarComo", aExportarParaArquivo);
  DriverExportar(aLoteNotas);
}

void TkelCustomNFe::PreverDanfe(const std::string& aLoteNotas, const std::string& aArquivoModelo) {
  MontarParametrosDanfe();
  GetPrintSettings().Params.Add("ValidarRegrasNegocio=0");
  SetModeloDanfe(aArquivoModelo);
  DriverVisualizar(RaizPrevia(aLoteNotas));
}

std::string TkelCustomNFe::RaizPrevia(const std::string& aLoteNotas) const {
  return Format(kRaizPrevia, {GetNamespace(), std::string(SemDeclaracaoXml(aLoteNotas))});
}

void TkelCustomNFe::EmailDanfe(const std::string&, const std::string&, const std::string&) {
  throw EkelNFeException(
      "Este método está obsoleto. Utilize: EnviarNotaDestinatario ou EnviarNotaDestinatarioAnexos");
}

}  // namespace kel
