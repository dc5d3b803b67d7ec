#include "component/kelNFeDPEC.h"

#include <algorithm>

#include "component/kelChamadaServico.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "foundation/kelNFeUtils.h"
#include "foundation/kelUtils.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Unicode.h"
#include "transport/kelNFE70Intf.h"
#include "transport/kelSOAPClient.h"

namespace kel {

namespace {

constexpr const char* kSection = "DPEC";
constexpr const char* kFraseDPEC =
    "DANFE impresso em contingência - DPEC regularmente recebida pela Receita Federal do Brasil";
// The national section of the servers file holds both DPEC endpoints.
constexpr const char* kSecaoServidores = "AN";

constexpr const char* kResNFe =
    "<resNFe><chNFe>%s</chNFe><CNPJ>%s</CNPJ><UF>%s</UF><vNF>%s</vNF><vICMS>%s</vICMS>"
    "<vST>%s</vST></resNFe>";
constexpr const char* kInfDPEC =
    "<infDPEC Id=\"DPEC%s\"><ideDec><cUF>%s</cUF><tpAmb>%s</tpAmb><verProc>%s</verProc>"
    "<CNPJ>%s</CNPJ><IE>%s</IE></ideDec>%s</infDPEC>";

// The access key of an invoice that starts with its infNFe start tag: what follows the prefix
// "NFe" of its Id, at most 44 characters and never past the attribute's closing quote (a short
// Id would otherwise carry markup into the declaration); "" without the prefix.
std::string ChaveDaNota(const std::string& aNota) {
  std::string_view id;
  if (FindTagWithId(aNota, "infNFe", 0, id) != 0 || id.substr(0, 3) != "NFe") return {};
  return std::string(id.substr(3, 44));
}

}  // namespace

// A DPEC service: the servers-file key of its endpoint, the path of its WSDL namespace below
// the NF-e namespace, its operation, the envelope template and the kind its answer is logged as.
struct TkelNFeDPEC::Servico {
  const char* Chave;
  const char* Caminho;
  const char* Operacao;
  const char* Envelope;
  const char* TipoRetorno;
  bool MudaEstado;  // the declaration: sent again only when it certainly never left
};

TkelNFeDPEC::TkelNFeDPEC() {
  SetSectionINI(kSection);
  SetIgnoreInvalidCertificates(false);
  GetDanfeSettings().FraseContingencia = kFraseDPEC;
  GetDanfeSettings().QtdeCopias = 2;
}

void TkelNFeDPEC::ReadConfigKeys() {
  SetSectionINI(kSection);
  TkelCustomNFe::ReadConfigKeys();
}

std::string TkelNFeDPEC::AjustarDiretorioVersao(const std::string& aPath) const {
  return TkelCustomNFe::AjustarDiretorioVersao(aPath) + "DPEC/";
}

std::string TkelNFeDPEC::LoadTemplate(const std::string& aFileName) {
  return TkelCustomNFe::LoadTemplate(IncludeTrailingBackslash(ResolvePath(GetDiretorioTemplates())) +
                                     aFileName);
}

std::string TkelNFeDPEC::MontarDPEC(const std::string& aLoteNormal) {
  const TkelNFeXmlUtils util;
  const int notas = util.GetNumNotas(aLoteNormal);
  std::string resumos, ie;
  for (int i = 0; i < notas; ++i) {
    const std::string nota = util.GetNota(i, aLoteNormal, false);
    if (nota.empty()) continue;
    ie = TagValue("IE", nota);
    resumos += Format(kResNFe, {ChaveDaNota(nota), NestedTagValue("dest", "CNPJ", nota),
                                NestedTagValue("dest", "UF", nota), TagValue("vNF", nota),
                                NestedTagValue("total", "vICMS", nota), TagValue("vST", nota)});
  }
  // A declaration of no invoice would only be refused by the service.
  if (resumos.empty()) throw EkelNFeException("Não foi possível encontrar notas fiscais no arquivo");
  return Format(kInfDPEC,
                {GetCNPJ(), GetLocalCode(), GetAmbienteStr(), "1.0", GetCNPJ(), ie, resumos});
}

std::string TkelNFeDPEC::AssinarDPEC(const std::string& aXMLDpec) {
  const std::string xml = RemoverAcentos(aXMLDpec);
  VerificarCertificado();
  std::string_view id;
  if (FindTagWithId(xml, "infDPEC", 0, id) == std::string_view::npos)
    throw EkelNFeDPecException("Campo Id não encontrado para o DPEC");
  // "DPEC" and the CNPJ.
  const std::string referencia = std::string(1, '#').append(id.substr(0, 18));
  std::string documento = EscaparXml(Format(
      LoadTemplate("assinar_dpec.xml"), {xml, Format(LoadSignatureTemplate(), {referencia})}));
  AssinarXml(documento);
  LimparXmlAssinado(documento);
  return documento;
}

std::string TkelNFeDPEC::EnviarDPEC(const std::string& aDPECAssinado, const std::string& aNumLote) {
  if (GetVersaoManual() == TVersaoManual::vm70) ErroServicosWebManual70();
  if (GetValidarEsquemaAntesEnvio()) {
    // Through the document's schema location, else the schema Mapping.txt of the DPEC
    // schemas folder names for ENVIO: a declaration built here names no location of its own.
    GetErrosValidador().Clear();
    try {
      ValidarXmlEnvio(aDPECAssinado, "ENVIO");
    } catch (const EkelException&) {
      const std::string erros = GetErrosValidador().Text();
      if (erros.empty()) throw;  // no schema to validate against: that failure as it is
      throw CreateFmt<EkelNFeSchemaValidationException>("Validation Error %s", {erros});
    }
  }
  static const Servico kRecepcao = {"NfeRecepcao", "/wsdl/SCERecepcaoRFB", "sceRecepcaoDPEC",
                                    "pedido_enviardpecnfe.soap", "retdpec", true};
  return Chamar(kRecepcao, aDPECAssinado, "envdpec", aNumLote);
}

std::string TkelNFeDPEC::ConsultarDPEC(TParamConsDPEC aTpConsulta, const std::string& aParam) {
  if (GetVersaoManual() == TVersaoManual::vm70) ErroServicosWebManual70();
  VerificarCertificado();
  const std::size_t tamanho = rtl::Utf16Length(aParam);
  const char* modelo = nullptr;
  switch (aTpConsulta) {
    case TParamConsDPEC::pcChaveNFe:
      if (tamanho != 44) throw EkelNFeCheckParams("A Chave da Nota deve possuir 44 dígitos.");
      modelo = "pedido_consultadpecnfe.xml";
      break;
    case TParamConsDPEC::pcRegDpec:
      if (tamanho != 15) throw EkelNFeCheckParams("O Registro de DPEC deve possuir 15 dígitos.");
      modelo = "pedido_consultadpecreg.xml";
      break;
  }
  if (!modelo) throw EkelNFeCheckParams("Tipo de consulta do DPEC inválido.");
  ChecarAcento(aParam, "O Parâmetro não pode conter acentos: %s");
  const std::string pedido = Format(LoadTemplate(modelo), {GetAmbienteStr(), aParam});
  static const Servico kConsulta = {"NfeConsulta", "/wsdl/SCEConsultaRFB", "sceConsultaDPEC",
                                    "pedido_consultadpecnfe.soap", "sit-dpec", false};
  return Chamar(kConsulta, pedido, "ped-sit-dpec", "");
}

std::string TkelNFeDPEC::GetEndereco(const std::string& aChave) {
  const rtl::IniFile* servidores = GetServersIni();
  const std::string url = servidores->ReadString(kSecaoServidores, aChave, "");
  if (url.empty())
    throw CreateFmt<EkelNFeAddressException>("Servidor para %s não definido no arquivo: %s",
                                             {aChave, servidores->FileName()});
  return url;
}

std::string TkelNFeDPEC::Chamar(const Servico& aServico, const std::string& aDocumento,
                                const std::string& aTipoLog, const std::string& aID) {
  const std::string ns = GetNamespace() + aServico.Caminho;
  TkelSOAPClient client;
  client.SetURL(GetEndereco(aServico.Chave));
  client.SetSoapAction(ns + "/" + aServico.Operacao);
  client.SetOnGetCertificate([this](THTTPReqResp* aTransport, inet::Request* aRequest) {
    DoGetValidCertificate(aTransport, aRequest);
  });
  client.SetResultTag(std::string(aServico.Operacao) + "Result");
  client.SetTargetNamespace(ns);
  const std::string envelope = Format(LoadTemplate(aServico.Envelope), {aDocumento});
  // Nothing is logged as sent while the endpoint or the envelope is still missing.
  const std::string log = GerarNomeLog(aTipoLog, aID);
  SalvarLog(aDocumento, aTipoLog, aID, log);
  const std::string retorno = ChamarServico(
      [&] { return aServico.MudaEstado ? client.PostOnce(envelope) : client.Post(envelope); }, log);
  SalvarLog(retorno, aServico.TipoRetorno, aID);
  return retorno;
}

void TkelNFeDPEC::PrepararDanfeDPEC(const std::string& aProtDPEC, const std::string& aDataHoraDPEC,
                                    const std::string& aArquivoModelo,
                                    const std::string& aImpressora) {
  if (aProtDPEC.empty()) throw EkelCheckParams("Número de Protocolo do DPEC não foi informado");
  if (aDataHoraDPEC.empty()) throw EkelCheckParams("Data Hora do DPEC não foi informado");
  PrepararParametrosDanfe(aArquivoModelo);
  SetParametroDanfe("Impressora", aImpressora);
  SetParametroDanfe("ProtocoloDPEC", aProtDPEC);
  SetParametroDanfe("DataHoraDPEC", aDataHoraDPEC);
}

void TkelNFeDPEC::VisualizarDanfe(const std::string& aLoteNotas, const std::string& aProtDPEC,
                                  const std::string& aDataHoraDPEC,
                                  const std::string& aArquivoModelo) {
  PrepararDanfeDPEC(aProtDPEC, aDataHoraDPEC, aArquivoModelo, "");
  DriverVisualizar(aLoteNotas);
}

void TkelNFeDPEC::ImprimirDanfe(const std::string& aLoteNotas, const std::string& aProtDPEC,
                                const std::string& aDataHoraDPEC, const std::string& aArquivoModelo,
                                const std::string& aImpressora) {
  PrepararDanfeDPEC(aProtDPEC, aDataHoraDPEC, aArquivoModelo, aImpressora);
  DriverImprimir(aLoteNotas);
}

void TkelNFeDPEC::EditarModeloDanfe(const std::string& aLoteNotas, const std::string& aProtDPEC,
                                    const std::string& aDataHoraDPEC,
                                    const std::string& aArquivoModelo) {
  PrepararDanfeDPEC(aProtDPEC, aDataHoraDPEC, aArquivoModelo, "");
  DriverEditar(aLoteNotas);
}

void TkelNFeDPEC::ExportarDanfe(const std::string& aLoteNotas, const std::string& aProtDPEC,
                                const std::string& aDataHoraDPEC, const std::string& aArquivoModelo,
                                int, const std::string& aExportarParaArquivo) {
  PrepararDanfeDPEC(aProtDPEC, aDataHoraDPEC, aArquivoModelo, "");
  SetParametroDanfe("SalvarComo", aExportarParaArquivo);
  DriverExportar(aLoteNotas);
}

void TkelNFeDPEC::PreverDanfe(const std::string& aLoteNotas, const std::string& aArquivoModelo) {
  PrepararParametrosDanfe(aArquivoModelo);
  SetParametroDanfe("ProtocoloDPEC", "000000000000000");
  SetParametroDanfe("DataHoraDPEC", "0000-00-00T00:00:00");
  DriverVisualizar(RaizPrevia(aLoteNotas));
}

}  // namespace kel
