// The events of an invoice under manual 7.0 and the distribution of the documents addressed to
// the issuer: the cancellation (110111) and the correction letter (110110) built, signed,
// checked against their schema, logged before the call and posted once to the event service;
// the buyer's file of an event the answer registers; the national distribution's documents
// decompressed into their folder with the last NSU kept for the next call.
// One thread per component; every operation runs on a freshly loaded one.
#include "component/kelChamadaServico.h"
#include "component/kelNFe.h"
#include "component/kelNFeEvento.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "foundation/kelUtils.h"
#include "foundation/kelXMLUtils.h"
#include "platform/inet/Gzip.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/UsualSignature.h"
#include "platform/xml/XPath.h"
#include "recipient/kelNFeXmlEventoDestinatario.h"
#include "recipient/kelRecipientFiles.h"
#include "transport/kelNFE70Intf.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace kel {

namespace {

// The lot number of an event: the author chooses it and the authority does not use it; the
// seconds of the clock keep two lots of one author apart.
std::string IdLoteEvento() { return std::to_string(static_cast<long long>(std::time(nullptr))); }

// The model of a key (its characters 21 and 22): the address of its authority.
std::string ModeloDaChave(const std::string& aChave) {
  return aChave.size() == 44 ? aChave.substr(20, 2) : std::string();
}

bool SoDigitos(const std::string& aTexto) {
  if (aTexto.empty()) return false;
  for (char c : aTexto)
    if (c < '0' || c > '9') return false;
  return true;
}

// A document of the distribution may name its file only by its NSU (digits) and its schema's
// name (letters, digits, dots, underscores); anything else names no file of that folder.
std::string NomeDoSchema(const std::string& aSchema) {
  std::string nome = aSchema;
  if (nome.size() > 4 && nome.compare(nome.size() - 4, 4, ".xsd") == 0)
    nome.resize(nome.size() - 4);
  for (char c : nome)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.') return "doc";
  return nome.empty() || nome.front() == '.' ? std::string("doc") : nome;
}

// The events and the distribution are services of layout 4.00.
void ExigirManual70(TVersaoManual aVersao, const char* aOperacao) {
  if (aVersao != TVersaoManual::vm70)
    throw CreateFmt<EkelNFeVersaoManualException>(
        "%s é um serviço do Manual 7.0 (leiaute 4.00): configure VersaoManual=7.0.", {aOperacao});
}

TkelNFE70Intf& Interface70(TkelNFEInterface& aInterface) {
  auto* intf = dynamic_cast<TkelNFE70Intf*>(&aInterface);
  if (!intf)
    throw EkelNFeVersaoManualException(
        "Os eventos e a distribuição de documentos são serviços do Manual 7.0 (leiaute 4.00): "
        "configure VersaoManual=7.0.");
  return *intf;
}

constexpr std::size_t kMaximoDocumento = 16u << 20;  // a decompressed document, at most

}  // namespace

std::string TkelNFe::PostarEvento(const std::string& aLote, bool aNacional,
                                  const std::string& aModelo) {
  return Interface70(GetNFeInterface())
      .Chamar(aNacional ? TkelNFE70Intf::kRecepcaoEventoAN : TkelNFE70Intf::kRecepcaoEvento, aLote,
              true, aModelo);
}

std::string TkelNFe::PostarDistribuicao(const std::string& aPedido) {
  return Interface70(GetNFeInterface())
      .Chamar(TkelNFE70Intf::kDistribuicaoDFe, aPedido, false, "55");
}

std::string TkelNFe::EnviarEvento(TkelNFeEvento& aEvento, const std::string& aComando,
                                  const std::string& aTipoLog, const std::string& aIdLog,
                                  bool aNacional, const std::string& aArquivoDestinatario) {
  const std::string lote = aEvento.Lote(IdLoteEvento());
  ValidarXmlEnvio(lote, aComando);
  // The signed request is logged before the call, so it stays when the answer is lost.
  const std::string logPedido = GerarNomeLog("ped-" + aTipoLog, aIdLog);
  SalvarLog(lote, "ped-" + aTipoLog, aIdLog, logPedido);
  const std::string retorno = ChamarServico(
      [&] { return PostarEvento(lote, aNacional, ModeloDaChave(aEvento.Dados().ChNFe)); },
      logPedido);
  SalvarLog(retorno, aTipoLog, aIdLog);
  // Only an event the answer registers gets its buyer's file; a rejection leaves nothing but
  // the two logs.
  const std::string ret = TkelNFeXmlEventoDestinatario::RetornoDoEvento(retorno, aEvento.Id());
  if (ret.empty() || !TkelNFeXmlEventoDestinatario::Registrado(TagValue("cStat", ret)) ||
      aArquivoDestinatario.empty())
    return retorno;
  TkelNFeXmlEventoDestinatario b;
  b.SetLogPedido(lote);
  b.SetLogRetorno(retorno);
  b.SetIdEvento(aEvento.Id());
  b.SetTemplate(LoadTemplate("proceventoxml_dest.xml"));
  const std::string arquivo = b.GerarXmlEventoDestinatario();
  rtl::ForceDirectories(rtl::ExtractFilePath(aArquivoDestinatario));
  GravarArquivoDestinatario(arquivo, aArquivoDestinatario);
  if (GetOnXmlCanDestinatario() && aEvento.Dados().TpEvento == TkelNFeEvento::kCancelamento)
    GetOnXmlCanDestinatario()(aArquivoDestinatario);
  else if (GetOnXmlDestinatario())
    GetOnXmlDestinatario()(aArquivoDestinatario);
  return retorno;
}

void TkelNFe::GerarEventosDaSituacao(const std::string& aChave, const std::string& aRetorno) {
  if (GetVersaoManual() != TVersaoManual::vm70 || !NomeSimples(aChave)) return;
  const std::string logDir = rtl::IncludeTrailingPathDelimiter(AbsolutePath(GetDiretorioLog()));
  for (std::size_t at = FindStartTag(aRetorno, "retEvento"); at != std::string::npos;
       at = FindStartTag(aRetorno, "retEvento", at + 1)) {
    const std::size_t fim = aRetorno.find("</retEvento>", at);
    const std::string ret = aRetorno.substr(at, fim == std::string::npos ? fim : fim - at);
    const std::string tipo = TagValue("tpEvento", ret);
    const std::string seq = TagValue("nSeqEvento", ret);
    if (TagValue("chNFe", ret) != aChave ||
        (tipo != TkelNFeEvento::kCancelamento && tipo != TkelNFeEvento::kCartaCorrecao) ||
        !TkelNFeXmlEventoDestinatario::Registrado(TagValue("cStat", ret)) || seq.empty() ||
        seq.size() > 2 || seq.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const int nSeq = std::stoi(seq);
    const std::string arquivo = ArquivoEventoDestinatario(aChave, tipo, nSeq);
    if (arquivo.empty() || rtl::FileExists(arquivo)) continue;
    // The request logs of that event, the newest first: the one whose signature the answer
    // holds is the event registered (a later one may have been refused as a duplicate).
    const bool cancelamento = tipo == TkelNFeEvento::kCancelamento;
    const std::string id = cancelamento ? aChave : aChave + "-" + TkelNFeEvento::DoisDigitos(nSeq);
    std::vector<std::string> logs =
        rtl::FindFiles(logDir, "*-" + id + (cancelamento ? "-ped-can.xml" : "-ped-cce.xml"));
    std::sort(logs.rbegin(), logs.rend());
    for (const std::string& log : logs) {
      const std::string pedido = ReadTextFile(rtl::HasDrive(log) ? log : logDir + log);
      const std::string assinatura = TagValue("SignatureValue", pedido);
      if (assinatura.empty() || aRetorno.find(assinatura) == std::string::npos) continue;
      TkelNFeXmlEventoDestinatario b;
      b.SetLogPedido(pedido);
      b.SetLogRetorno(aRetorno);
      b.SetIdEvento("ID" + tipo + aChave + TkelNFeEvento::DoisDigitos(nSeq));
      b.SetTemplate(LoadTemplate("proceventoxml_dest.xml"));
      std::string texto;
      try {
        texto = b.GerarXmlEventoDestinatario();
      } catch (const EkelNFeXmlDestinatario&) {
        continue;  // the answer holds no retEvento of this request's event
      }
      rtl::ForceDirectories(rtl::ExtractFilePath(arquivo));
      GravarArquivoDestinatario(texto, arquivo);
      break;
    }
  }
}

std::string TkelNFe::ArquivoEventoDestinatario(const std::string& aChave,
                                               std::string_view aTpEvento, int aNSeqEvento) const {
  if (!NomeSimples(aChave)) return {};
  const std::string pasta =
      rtl::IncludeTrailingPathDelimiter(AbsolutePath(GetDiretorioXmlDestinatario()));
  // The cancellation's file keeps the name hosts know from layout 2.00.
  if (aTpEvento == TkelNFeEvento::kCancelamento) return pasta + aChave + "-can.xml";
  std::string nome = pasta;
  nome.append(aChave).append("_").append(aTpEvento).append("_");
  return nome.append(TkelNFeEvento::DoisDigitos(aNSeqEvento)).append("-procEventoNFe.xml");
}

TDadosEvento TkelNFe::DadosDoEvento(std::string_view aTpEvento, const std::string& aChave,
                                    int aNSeqEvento, std::string aDetEvento) const {
  TDadosEvento d;
  d.TpEvento = std::string(aTpEvento);
  d.ChNFe = aChave;
  d.COrgao = aChave.substr(0, 2);  // the key's state: its authorizer receives the event
  d.Autor = GetCNPJ();
  d.NSeqEvento = aNSeqEvento;
  d.DetEvento = std::move(aDetEvento);
  return d;
}

std::string TkelNFe::CancelarNF70(const std::string& aNotaID, const std::string& aNumProtocolo,
                                  const std::string& aJustificativa) {
  VerificarCertificado();
  const TDadosEvento d =
      DadosDoEvento(TkelNFeEvento::kCancelamento, aNotaID, 1,
                    TkelNFeEvento::DetCancelamento(aNumProtocolo, aJustificativa));
  TkelNFeEvento evento(*this, d);
  return EnviarEvento(evento, "CANCELAMENTO", "can", aNotaID, false,
                      ArquivoEventoDestinatario(aNotaID, d.TpEvento, 1));
}

std::string TkelNFe::EnviarCartaCorrecao(const std::string& aNotaID, const std::string& aCorrecao,
                                         int aNSeqEvento) {
  AtualizarNFeData();
  VerificarCertificado();
  const TDadosEvento d = DadosDoEvento(TkelNFeEvento::kCartaCorrecao, aNotaID, aNSeqEvento,
                                       TkelNFeEvento::DetCartaCorrecao(aCorrecao));
  ExigirManual70(GetVersaoManual(), "A Carta de Correção");
  // The model sits at positions 21 and 22 of the key: the authority refuses the letter of an
  // NFC-e (784), so it is neither signed nor logged.
  if (aNotaID.size() == 44 && aNotaID.compare(20, 2, "65") == 0)
    throw CreateFmt<EkelNFeCheckParams>(
        "NFC-e não permite o evento de Carta de Correção (chave %s).", {aNotaID});
  TkelNFeEvento evento(*this, d);
  std::string idLog = aNotaID;
  idLog.append("-").append(TkelNFeEvento::DoisDigitos(aNSeqEvento));
  return EnviarEvento(evento, "CARTACORRECAO", "cce", idLog, false,
                      ArquivoEventoDestinatario(aNotaID, d.TpEvento, aNSeqEvento));
}

std::string TkelNFe::DistribuicaoDFe(TConsultaDFe aTipo, const std::string& aValor) {
  AtualizarNFeData();
  VerificarCertificado();
  const std::string pasta =
      rtl::IncludeTrailingPathDelimiter(AbsolutePath(GetDiretorioDistribuicao()));
  const std::string cnpj = GetCNPJ();
  if (!NomeSimples(cnpj) || cnpj.empty())
    throw CreateFmt<EkelNFeCheckParams>("CNPJ do interessado inválido: %s", {cnpj});
  const std::string arquivoNSU = pasta + "ultNSU-" + cnpj + ".txt";
  std::string consulta;
  switch (aTipo) {
    case TConsultaDFe::cdUltimoNSU: {
      std::string nsu = aValor;
      if (nsu.empty()) {
        std::string guardado;
        if (rtl::ReadFileBytes(arquivoNSU, guardado)) nsu = rtl::Trim(guardado);
        if (nsu.empty()) nsu = "0";
      }
      if (!SoDigitos(nsu) || nsu.size() > 15)
        throw CreateFmt<EkelNFeCheckParams>("O NSU deve ter de 1 a 15 dígitos: %s", {nsu});
      consulta = "<distNSU><ultNSU>" + FillZeros(nsu, 15) + "</ultNSU></distNSU>";
      break;
    }
    case TConsultaDFe::cdNSU:
      if (!SoDigitos(aValor) || aValor.size() > 15)
        throw CreateFmt<EkelNFeCheckParams>("O NSU deve ter de 1 a 15 dígitos: %s", {aValor});
      consulta = "<consNSU><NSU>" + FillZeros(aValor, 15) + "</NSU></consNSU>";
      break;
    case TConsultaDFe::cdChave:
      if (aValor.size() != 44 || !NomeSimples(aValor))
        throw CreateFmt<EkelNFeCheckParams>("Chave da NFe inválida: %s", {aValor});
      consulta = "<consChNFe><chNFe>" + aValor + "</chNFe></consChNFe>";
      break;
    default:
      throw EkelNFeCheckParams(
          "Tipo de consulta da distribuição inválido. Utilize: [1] último NSU / [2] NSU / [3] "
          "Chave");
  }
  ExigirManual70(GetVersaoManual(), "A distribuição de documentos fiscais (NFeDistribuicaoDFe)");
  const std::string autor =
      cnpj.size() == 11 ? "<CPF>" + cnpj + "</CPF>" : "<CNPJ>" + cnpj + "</CNPJ>";
  const std::string pedido = Format(LoadTemplate("pedido_distdfe.xml"),
                                    {GetAmbienteStr(), GetLocalCode(), autor, consulta});
  ValidarXmlEnvio(pedido, "DISTRIBUICAODFE");
  const std::string retorno = ChamarServico([&] { return PostarDistribuicao(pedido); }, "");
  SalvarLog(pedido, "ped-dist", cnpj);
  SalvarLog(retorno, "dist", cnpj);

  SalvarDocumentosDistribuicao(retorno, aTipo == TConsultaDFe::cdUltimoNSU);
  return retorno;
}

void TkelNFe::SalvarDocumentosDistribuicao(const std::string& aRetorno, bool aGuardarUltimoNSU) {
  const std::string pasta =
      rtl::IncludeTrailingPathDelimiter(AbsolutePath(GetDiretorioDistribuicao()));
  const std::string arquivoNSU = pasta + "ultNSU-" + GetCNPJ() + ".txt";
  const std::string& retorno = aRetorno;
  // Every document of the answer is saved before the last NSU moves on: a call that fails on
  // the way asks again from the NSU it had.
  const xml::XmlDocument doc = LoadXmlText(retorno);
  const std::vector<xml::XmlNode> docs =
      xml::SelectNodes(doc, "//hal:docZip", kNFeSelectionNamespaces);
  if (!docs.empty()) rtl::ForceDirectories(pasta);
  for (const xml::XmlNode& node : docs) {
    const std::string nsu = node.Attribute("NSU");
    if (!SoDigitos(nsu) || nsu.size() > 15)
      throw CreateFmt<EkelNFeException>("Documento da distribuição com NSU inválido: %s", {nsu});
    const auto bytes = xml::Base64Decode(node.Text());
    std::string motivo = "não está em Base64";
    std::optional<std::string> xmlDoc;
    if (bytes)
      xmlDoc = inet::Descompactar(
          std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
          kMaximoDocumento, &motivo);
    if (!xmlDoc)
      throw CreateFmt<EkelNFeException>(
          "O documento NSU %s da distribuição não pôde ser descompactado (%s); o último NSU "
          "não foi avançado.",
          {nsu, motivo});
    const std::string arquivo = pasta + nsu + "-" + NomeDoSchema(node.Attribute("schema")) + ".xml";
    if (!rtl::ReplaceFileBytes(arquivo, *xmlDoc))
      throw CreateFmt<EkelFileNotFoundException>("Não foi possível gravar o arquivo: %s",
                                                 {arquivo});
  }
  const std::string ultNSU = TagValue("ultNSU", retorno);
  if (aGuardarUltimoNSU && !GetCNPJ().empty() && NomeSimples(GetCNPJ()) && SoDigitos(ultNSU) &&
      ultNSU.size() <= 15) {
    rtl::ForceDirectories(pasta);
    if (!rtl::ReplaceFileBytes(arquivoNSU, ultNSU + "\r\n"))
      throw CreateFmt<EkelFileNotFoundException>("Não foi possível gravar o arquivo: %s",
                                                 {arquivoNSU});
  }
}

}  // namespace kel
