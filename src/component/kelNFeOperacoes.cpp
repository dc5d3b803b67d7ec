// The operations of the NF-e component that talk to the tax authority or prepare documents for
// it: status, lot sending with its markers, receipt and invoice queries, cancellation, number
// voiding, taxpayer query, signing of invoices, access keys and conversion of text lots.
// One thread per component; every operation runs on a freshly loaded one.
#include <filesystem>
#include <system_error>
#include <vector>

#include "component/kelChamadaServico.h"
#include "component/kelNFe.h"
#include "foundation/kelEscUn.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "foundation/kelNFeXMLLogs.h"
#include "foundation/kelRede.h"
#include "foundation/kelStringStream.h"
#include "foundation/kelUtils.h"
#include "foundation/kelXMLUtils.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/RegionalSettings.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextScan.h"
#include "platform/rtl/Unicode.h"
#include "recipient/kelRecipientFiles.h"
#include "transport/kelNFE70Intf.h"

namespace kel {

namespace {

// The message in ValidarQuantidadeNotas spells out 50 by itself, so both must change together.
constexpr int kMaxNotasLote = 50;
// Matched character by character, so a signature written with a namespace prefix, other quotes or
// further attributes is not found.
constexpr std::string_view kAssinaturaXmlDsig =
    "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">";

// A marker is named by an access key or a receipt number: digits, and upper- or lower-case
// letters for a key with an alphanumeric CNPJ. Anything else (an Id or an answer made by
// someone else) could name a file of its own choosing, outside the recipient folder, and no
// reader would ever look for it.
bool IsMarkerName(const std::string& aName) {
  if (aName.empty()) return false;
  for (char c : aName)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

// The lot without the blanks and line breaks before, between and after its NFe elements
// (signed invoices are joined with line breaks): layout 4.00's services refuse any editing
// character between the tags of the message (588). What lies inside each NFe is left as it
// was signed.
std::string SemEspacosEntreNotas(std::string_view aNotas) {
  auto branco = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::string out;
  out.reserve(aNotas.size());
  std::size_t i = 0;
  while (i < aNotas.size()) {
    while (i < aNotas.size() && branco(aNotas[i])) ++i;
    const std::size_t fim = aNotas.find("</NFe>", i);
    const std::size_t ate = fim == std::string_view::npos ? aNotas.size() : fim + 6;
    out.append(aNotas.substr(i, ate - i));
    i = ate;
  }
  while (!out.empty() && branco(out.back())) out.pop_back();
  return out;
}

// The versao of every infNFe start tag of a lot, in order ("" for one without it); the
// consumer invoice's infNFeSupl is no note.
std::vector<std::string> VersoesDasNotas(std::string_view aNotas) {
  std::vector<std::string> versoes;
  for (std::size_t at = FindStartTag(aNotas, "infNFe"); at != std::string_view::npos;
       at = FindStartTag(aNotas, "infNFe", at + 7)) {
    const std::size_t fim = aNotas.find('>', at);
    const std::string_view tag = aNotas.substr(at, fim == std::string_view::npos ? fim : fim - at);
    std::string versao;
    if (const std::size_t v = tag.find("versao"); v != std::string_view::npos) {
      const std::size_t aspas = tag.find_first_of("\"'", v);
      if (aspas != std::string_view::npos) {
        const std::size_t fecha = tag.find(tag[aspas], aspas + 1);
        if (fecha != std::string_view::npos) versao = tag.substr(aspas + 1, fecha - aspas - 1);
      }
    }
    versoes.push_back(std::move(versao));
  }
  return versoes;
}

// A host's justification as the text of an element of a document about to be signed: the
// entities Escape writes (a stray ampersand as &amp;, references kept), and < and > as theirs, so
// no text can add markup to the document.
std::string TextoDeElemento(const std::string& aTexto) {
  std::string out;
  for (char c : TkelEscUn::Escape(aTexto)) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

std::string TkelNFe::StatusDoServico() {
  AtualizarNFeData();
  VerificarCertificado();
  TkelNFEInterface& nfe = GetNFeInterface();
  ValidarXmlEnvio(nfe.GetPedido_Status(), "STATUS");
  const std::string retorno = ChamarServico([&] { return nfe.StatusDoServico(); }, "");
  SalvarLog(nfe.GetPedido_Status(), "ped-sta", "");
  SalvarLog(retorno, "sta", "");
  return retorno;
}

std::string TkelNFe::ValidarLoteParaEnvio(const std::string& aNumLote,
                                          const std::string& aLoteNotas) {
  // A signed file as other programs write it starts with a byte-order mark or a declaration:
  // inside the lot either would make it no XML document.
  std::string notas(SemDeclaracaoXml(aLoteNotas));
  const bool leiaute400 = GetVersaoManual() == TVersaoManual::vm70;
  if (leiaute400) notas = SemEspacosEntreNotas(notas);
  const std::string modelo = LoadTemplate("pedido_enviarnota.xml");
  ValidarVersaoDasNotas(notas, modelo);
  // Layout 4.00's lot says whether the authority answers it at once (indSinc, after idLote);
  // the earlier lots' templates take the notes second, as a host's own template may.
  const std::string lote =
      leiaute400 ? Format(modelo, {aNumLote,
                                   std::string("<indSinc>") + (LoteSincrono(notas) ? "1" : "0") +
                                       "</indSinc>",
                                   notas})
                 : Format(modelo, {aNumLote, notas, ""});
  VerificarCertificado();
  ChecarAcento(aNumLote, "Numero do Lote não pode conter acento: %s");
  ValidarTamanhoArquivoEnvio(notas);
  VerificarAssinatura(notas);
  ValidarXmlEnvio(lote, "ENVIO");
  return lote;
}

void TkelNFe::ValidarVersaoDasNotas(const std::string& aNotas, const std::string& aModeloLote) {
  // The lot template's versao is the layout of this manual's notes: a note of another layout
  // would be sent to services that refuse it, or read by them as what it is not.
  const std::size_t at = aModeloLote.find("versao=\"");
  if (at == std::string::npos) return;
  const std::size_t inicio = at + 8;
  const std::string versaoLote = aModeloLote.substr(inicio, aModeloLote.find('"', inicio) - inicio);
  // Layout 4.00 against the others: the earlier manuals' lots have carried notes of the next
  // layout (2.00 notes in a 1.10 lot), which their services accepted.
  for (const std::string& versao : VersoesDasNotas(aNotas))
    if (versao != versaoLote && (versao == "4.00" || versaoLote == "4.00"))
      throw CreateFmt<EkelNFeVersaoManualException>(
          "A nota do lote tem a versão \"%s\" do leiaute, mas o Manual %s (VersaoManual) envia "
          "notas da versão %s. Converta a nota no leiaute do manual ou configure o manual da "
          "versão da nota.",
          {versao, VersaoManualToStr(GetVersaoManual()), versaoLote});
}

bool TkelNFe::LoteSincrono(const std::string& aNotas) const {
  // One invoice only: the authority answers a larger lot with a receipt, whatever it asks.
  if (VersoesDasNotas(aNotas).size() != 1) return false;
  if (fEnvioSincrono >= 0) return fEnvioSincrono == 1;
  return TkelNFE70Intf::ModeloDoDocumento(aNotas) == "65";
}

void TkelNFe::ValidarTamanhoArquivoEnvio(const std::string& aLoteNotas) {
  // Here a KB is 1000 UTF-16 units, not 1024 bytes: 500,000 characters count as 500. A lot exactly
  // at the limit passes.
  const double tamanho = static_cast<double>(rtl::Utf16Length(aLoteNotas)) / 1000.0;
  if (tamanho > GetMaxSizeLoteEnvio())
    throw CreateFmt<EkelNFeMaxSizeException>(
        "O Lote de NFes possui %s KB ultrapassando o limite de %s KB.",
        {rtl::FloatToStr(tamanho), rtl::IntToStr(GetMaxSizeLoteEnvio())});
}

// A plain text search that is satisfied by one signature tag anywhere in the lot; the signature's
// value is not computed here.
void TkelNFe::VerificarAssinatura(const std::string& aLoteNotas) const {
  if (aLoteNotas.find(kAssinaturaXmlDsig) == std::string::npos)
    throw EkelSignatureException("A nota não possui assinatura");
}

std::string TkelNFe::EnviarNF(const std::string& aNumLote, const std::string& aLoteNotas) {
  AtualizarNFeData();
  // Under manual 7.0 an empty lot is the consumer invoices kept in offline contingency.
  const bool guardadas = GetVersaoManual() == TVersaoManual::vm70 && rtl::Trim(aLoteNotas).empty();
  const std::string lote =
      ValidarLoteParaEnvio(aNumLote, guardadas ? LoteDaContingencia() : aLoteNotas);
  const std::string logLote = GerarNomeLog("env-lot", aNumLote);
  SalvarLog(lote, "env-lot", aNumLote, logLote);
  GravarMarcadoresLote(logLote);
  const std::string retorno =
      ChamarServico([&] { return GetNFeInterface().EnviarNF(aNumLote, lote); }, logLote);
  const std::string logRetorno = GerarNomeLog("rec", aNumLote);
  SalvarLog(retorno, "rec", aNumLote, logRetorno);
  BaixarContingencia(retorno);
  const std::string recibo = TagValue("nRec", retorno);
  if (!recibo.empty()) GravarMarcador(recibo, logLote);
  // A synchronous lot (layout 4.00) is processed in the answer: 104 with the protocols, whose
  // buyer's files are built at once, as a processed receipt's are.
  else if (TagValue("cStat", retorno) == "104")
    GerarXmlDestinatarioLoteSincrono(logRetorno);
  return retorno;
}

std::string TkelNFe::ModeloDoLoteDoRecibo(const std::string& aNumRecibo) {
  if (!IsMarkerName(aNumRecibo)) return {};
  const std::string marcador =
      rtl::IncludeTrailingPathDelimiter(AbsolutePath(GetDiretorioXmlDestinatario())) + aNumRecibo;
  if (!rtl::FileExists(marcador)) return {};
  const std::string texto = ReadTextFile(marcador);
  const std::size_t at = texto.find("env-lot=");
  if (at == std::string::npos) return {};
  std::string log = rtl::Trim(texto.substr(at + 8));
  log = log.substr(0, log.find_first_of("\r\n"));
  if (!NomeSimples(log)) return {};
  const std::string arquivo = rtl::IncludeTrailingPathDelimiter(AbsolutePath(GetDiretorioLog())) + log;
  return rtl::FileExists(arquivo) ? TkelNFE70Intf::ModeloDoDocumento(ReadTextFile(arquivo))
                                  : std::string();
}

void TkelNFe::GravarMarcadoresLote(const std::string& aLogName) {
  const std::string logDir = rtl::IncludeTrailingPathDelimiter(GetDiretorioLog());
  TkelStringStream ids;
  // The keys are listed from the saved log, not from the text in memory, so the log must already
  // be on disk.
  TkelNFeXMLLogs::ListaChavesLogEnv(logDir + aLogName, ids, logDir);
  for (int i = 0; i < ids.Count(); ++i) {
    const std::string id = ids.Line(i);
    // An id is "NFe" plus 44 digits: dropping 3 characters of 47 leaves the key. The size test
    // skips ids that would give an empty name.
    if (id.size() > 3) GravarMarcador(id.substr(3, 44), aLogName);
  }
}

void TkelNFe::GravarMarcador(const std::string& aNome, const std::string& aLogName) {
  // Other names are skipped silently, so an odd id or receipt does not stop the sending.
  if (!IsMarkerName(aNome)) return;
  const std::string dir =
      rtl::IncludeTrailingPathDelimiter(AbsolutePath(GetDiretorioXmlDestinatario()));
  if (!rtl::DirectoryExists(dir)) {
    std::error_code ec;
    // Creates only the last folder level, and the error code keeps a failure from throwing here;
    // the write below then meets the missing folder.
    std::filesystem::create_directory(rtl::ExcludeTrailingPathDelimiter(dir), ec);
  }
  // The marker is a one-line text file: its name is the key or receipt, its content points to the
  // lot log.
  SalvarArquivoTexto("env-lot=" + aLogName, dir + aNome);
}

std::string TkelNFe::ConsultarRecibo(const std::string& aNumRecibo) {
  AtualizarNFeData();
  VerificarCertificado();
  if (rtl::Utf16Length(aNumRecibo) != 15)
    throw CreateFmt<EkelNFeCheckParams>("Número do Recibo deve ter exatamente 15 dígitos: %s",
                                        {aNumRecibo});
  ChecarAcento(aNumRecibo, "Número do Recibo não pode conter acentos: %s");
  // Layout 4.00: a receipt is asked where its lot went, the model's address; the receipt's
  // marker names the lot log.
  if (GetVersaoManual() == TVersaoManual::vm70)
    if (const std::string modelo = ModeloDoLoteDoRecibo(aNumRecibo); !modelo.empty())
      MutableNFeData().Modelo = modelo;
  TkelNFEInterface& nfe = GetNFeInterface();
  const std::string pedido = nfe.GetPedido_ConsultaRecibo(aNumRecibo);
  ValidarXmlEnvio(pedido, "CONSULTARECIBO");
  const std::string retorno = ChamarServico([&] { return nfe.ConsultarRecibo(aNumRecibo); }, "");
  SalvarLog(pedido, "ped-rec", aNumRecibo);
  const std::string logRetorno = GerarNomeLog("pro-rec", aNumRecibo);
  SalvarLog(retorno, "pro-rec", aNumRecibo, logRetorno);
  BaixarContingencia(retorno);
  if (TagValue("cStat", retorno) == "104") GerarXmlDestinatarioRecibo(aNumRecibo, logRetorno);
  return retorno;
}

std::string TkelNFe::ConsultarNF(const std::string& aNotaID) {
  AtualizarNFeData();
  VerificarCertificado();
  ChecarAcento(aNotaID, "ID da Nota não pode conter acentos: %s");
  TkelNFEInterface& nfe = GetNFeInterface();
  const std::string pedido = nfe.GetPedido_ConsultarNF(aNotaID);
  ValidarXmlEnvio(pedido, "CONSULTANF");
  const std::string retorno = ChamarServico([&] { return nfe.ConsultarNF(aNotaID); }, "");
  SalvarLog(pedido, "ped-sit", aNotaID);
  const std::string logRetorno = GerarNomeLog("sit", aNotaID);
  SalvarLog(retorno, "sit", aNotaID, logRetorno);
  // An NFC-e kept offline whose lot's answer was lost is authorised (or denied) for good once
  // its situation says so: sent again it would only be a duplicate.
  BaixarContingencia(retorno);
  if (TagValue("cStat", retorno) == "100") GerarXmlDestinatarioConsulta(aNotaID, logRetorno);
  GerarEventosDaSituacao(aNotaID, retorno);
  return retorno;
}

std::string TkelNFe::CancelarNF(const std::string& aNotaID, const std::string& aNumProtocolo,
                                const std::string& aJustificativa) {
  AtualizarNFeData();
  if (GetVersaoManual() == TVersaoManual::vm70)
    return CancelarNF70(aNotaID, aNumProtocolo, aJustificativa);
  VerificarCertificado();
  ChecarAcento(aJustificativa, "Justificativa não pode conter acentos: %s");
  ChecarAcento(aNumProtocolo, "Numero do Protocolo não pode conter acentos: %s");
  ChecarAcento(aNotaID, "O ID da Nota não pode conter acento: %s");
  if (rtl::Utf16Length(aJustificativa) < 15)
    throw CreateFmt<EkelNFeCheckParams>("Justificativa deve conter no mínimo 15 caracteres: %s",
                                        {aJustificativa});
  if (rtl::Utf16Length(aNumProtocolo) != 15)
    throw CreateFmt<EkelNFeCheckParams>("Protocolo deve ter exatamente 15 dígitos: %s",
                                        {aNumProtocolo});

  const std::string dados = Format(LoadTemplate("infcanc_cancelarnf.xml"),
                                   {"ID" + aNotaID, GetAmbienteStr(), aNotaID, aNumProtocolo,
                                    TextoDeElemento(aJustificativa)});
  std::string documento = Format(LoadTemplate("assinar_cancelamento.xml"),
                                 {dados, Format(LoadSignatureTemplate(), {"#ID" + aNotaID})});
  AssinarXml(documento);
  LimparXmlAssinado(documento);
  ValidarXmlEnvio(documento, "CANCELAMENTO");

  const std::string logPedido = GerarNomeLog("ped-can", aNotaID);
  const std::string arquivoPedido = SalvarLog(documento, "ped-can", aNotaID, logPedido);
  const std::string retorno =
      ChamarServico([&] { return GetNFeInterface().CancelarNF(documento); }, logPedido);
  const std::string logRetorno = GerarNomeLog("can", aNotaID);
  const std::string arquivoRetorno = SalvarLog(retorno, "can", aNotaID, logRetorno);

  const std::string textoRetorno = ReadTextFile(arquivoRetorno);
  // The key names the buyer's file: like the other builds, one that could name another folder
  // builds nothing.
  if (TagValue("cStat", textoRetorno) == "101" && NomeSimples(aNotaID))
    GerarXMLCancelamentoDestinatario(
        aNotaID, ReadTextFile(arquivoPedido), textoRetorno,
        rtl::IncludeTrailingPathDelimiter(AbsolutePath(GetDiretorioXmlDestinatario())) + aNotaID +
            "-can.xml");
  return retorno;
}

std::string TkelNFe::InutilizarNF(const std::string& aNotaID, const std::string& aAno,
                                  const std::string& aCNPJ, const std::string& aModelo,
                                  const std::string& aSerie, const std::string& aNFIni,
                                  const std::string& aNFFin, const std::string& aJustificativa) {
  AtualizarNFeData();
  std::string id = aNotaID;
  if (id.empty()) {
    const std::string numeracao =
        aCNPJ + aModelo + FillZeros(aSerie, 3) + FillZeros(aNFIni, 9) + FillZeros(aNFFin, 9);
    switch (GetVersaoManual()) {
      case TVersaoManual::vm202a:
      case TVersaoManual::vm30:
        id = GetLocalCode() + numeracao;
        break;
      case TVersaoManual::vm40:
      case TVersaoManual::vm70:
        if (rtl::Utf16Length(aAno) != 2)
          throw EkelNFeIDInutilizacao(
              "O Ano informado na Inutilização deve possuir exatamente 2 dígitos.");
        id = GetLocalCode() + aAno + numeracao;
        break;
      default:
        throw CreateFmt<EkelNFeIDInutilizacao>(
            "Cálculo da ID de Inutilização não foi implementada para a versão (%s).",
            {rtl::IntToStr(static_cast<int>(GetVersaoManual()))});
    }
  }
  VerificarCertificado();
  ChecarAcento(id, "O Id da Nota não pode conter acento: %s");
  ChecarAcento(aAno, "O Ano não pode conter acento: %s");
  ChecarAcento(aCNPJ, "O CNPJ não pode conter acento: %s");
  ChecarAcento(aModelo, "O Modelo não pode conter acento: %s");
  ChecarAcento(aSerie, "O Série não pode conter acento: %s");
  ChecarAcento(aJustificativa, "O Justiticativa não pode conter acento: %s");

  const int ano = rtl::StrToInt(aAno);
  const int anoAtual = rtl::DecodeDateTime(rtl::Now()).Year % 100;
  if (ano < 6 || ano > anoAtual)
    throw CreateFmt<EkelNFeCheckParams>("O Ano deve ser entre %s e %s",
                                        {"06", FillZeros(rtl::IntToStr(anoAtual), 2)});

  const std::string dados = Format(
      LoadTemplate("infinut_inutilizarnf.xml"),
      {"ID" + id, GetAmbienteStr(), GetLocalCode(), aAno, aCNPJ, aModelo, aSerie, aNFIni, aNFFin,
       TextoDeElemento(aJustificativa)});
  std::string documento = Format(LoadTemplate("assinar_inutilizacao.xml"),
                                 {dados, Format(LoadSignatureTemplate(), {"#ID" + id})});
  AssinarXml(documento);
  LimparXmlAssinado(documento);
  TkelNFEInterface& nfe = GetNFeInterface();
  const std::string pedido = nfe.GetPedido_InutilizarNF(documento);
  ValidarXmlEnvio(pedido, "INUTILIZACAO");
  const std::string identificador = aAno + aCNPJ + aModelo + aSerie + aNFIni + aNFFin;
  // Logged with its answer; an answer lost after it left logs the request then, for the host.
  const std::string retorno = ChamarServico([&] { return nfe.InutilizarNF(pedido); }, "", [&] {
    const std::string log = GerarNomeLog("ped-inu", identificador);
    SalvarLog(pedido, "ped-inu", identificador, log);
    return log;
  });
  SalvarLog(pedido, "ped-inu", identificador);
  SalvarLog(retorno, "inu", identificador);
  return retorno;
}

std::string TkelNFe::ConsultarCadastro(const std::string& aDocumento,
                                       const std::string& aTpDocumento, const std::string& aUF) {
  AtualizarNFeData();
  VerificarCertificado();
  const std::string uf = aUF.empty() ? GetLocal() : aUF;
  const std::size_t tamanho = rtl::Utf16Length(aDocumento);
  if (aTpDocumento == "CNPJ") {
    if (tamanho != 14)
      throw CreateFmt<EkelCheckParams>("O CNPJ %s deve conter exatamente 14 dígitos.", {aDocumento});
  } else if (aTpDocumento == "CPF") {
    if (tamanho != 11)
      throw CreateFmt<EkelCheckParams>("O CPF %s deve conter exatamente 11 dígitos.", {aDocumento});
  } else if (aTpDocumento == "IE") {
    if (tamanho < 3)
      throw CreateFmt<EkelCheckParams>("A Inscrição Estadual %s deve conter pelo menos 3 dígitos.",
                                       {aDocumento});
  } else {
    throw CreateFmt<EkelCheckParams>("Tipo de Documento: %s inválido. Informe: [CNPJ, CPF ou IE]",
                                     {aTpDocumento});
  }
  const std::string elemento = Format("<%s>%s</%s>", {aTpDocumento, aDocumento, aTpDocumento});
  TkelNFEInterface& nfe = GetNFeInterface();
  const std::string pedido = nfe.GetPedido_ConsultaCadastro(uf, elemento);
  ValidarXmlEnvio(pedido, "CONSULTACADASTRO");
  const std::string retorno = ChamarServico([&] { return nfe.ConsultarCadastro(uf, elemento); }, "");
  SalvarLog(pedido, "ped-cad", aDocumento);
  SalvarLog(retorno, "cad", aDocumento);
  return retorno;
}

std::string TkelNFe::AssinarNota(const std::string& aXML) {
  const TEscopoModelos modelos(*this);  // each note's templates looked at once for the lot
  AtualizarNFeData();
  // A lot all of ASCII has no accent to remove: it is walked as it came, not copied.
  std::string semAcentos;
  const std::string& xml =
      rtl::AsciiRun(aXML) == aXML.size() ? aXML : (semAcentos = RemoverAcentos(aXML));
  VerificarCertificado();
  // The lot is walked once (each note looked up from the start made ten notes cost as many
  // walks as fifty).
  const std::vector<std::string_view> notas = XmlUtil().Notas(xml);
  ValidarQuantidadeNotas(static_cast<int>(notas.size()));
  std::string assinadas;
  for (const std::string_view nota : notas) {
    if (nota.empty()) continue;
    std::string documento = PrepararNota(EscaparXml(std::string(nota)));
    ValidarTipoEmissao(documento);
    AssinarXml(documento);
    LimparXmlAssinado(documento);
    if (NotaNFCe(documento)) {
      AdicionarInfNFeSupl(documento);
      if (TagValue("tpEmis", documento) == "9") GuardarContingencia(documento);
    }
    // The first note signed gives the size of the others: the lot's text grows once.
    if (assinadas.empty()) {
      if (notas.size() == 1) return documento;
      assinadas.reserve(documento.size() * notas.size() + documento.size() / 4);
    }
    assinadas += documento;
  }
  return assinadas;
}

std::string TkelNFe::PrepararNota(const std::string& aNota) {
  // An escaped note holds no "º" (its first byte is C2): no copy for it then.
  const std::string replaced =
      aNota.find('\xC2') == std::string::npos ? std::string() : rtl::StringReplaceAll(aNota, "º", "o");
  const std::string& nota = replaced.empty() ? aNota : replaced;
  const std::string referencia = GetReferenciaId(nota);
  return Format(LoadTemplate("assinar_nota.xml"),
                {nota, Format(LoadSignatureTemplate(), {referencia})});
}

void TkelNFe::ValidarQuantidadeNotas(const std::string& aXML) const {
  ValidarQuantidadeNotas(FXmlUtil->GetNumNotas(aXML));
}

void TkelNFe::ValidarQuantidadeNotas(int notas) const {
  if (notas > kMaxNotasLote)
    throw EkelNFeMaxSizeException("O Lote não pode possuir mais de 50 notas.");
  if (notas == 0) throw EkelNFeException("Não foi possível encontrar notas fiscais no arquivo");
}

std::string TkelNFe::GetReferenciaId(const std::string& aNota) {
  std::string_view id;
  if (FindTagWithId(aNota, "infNFe", 0, id) == std::string_view::npos)
    throw EkelNFeException("Campo Id não encontrado para nota fiscal");
  return std::string(1, '#').append(id);
}

std::string TkelNFe::CalculaChaveNFe(const std::string& aDtEmissao, const std::string& aUF,
                                     const std::string& aCNPJ, const std::string& aModelo,
                                     const std::string& aSerie, const std::string& aNRNota,
                                     const std::string& aCodSistema, const std::string& aTpEmis) {
  // The key is made of its arguments in the layout of the manual version: the settings record
  // (folders, servers files) is not needed for it.
  return GetNFeInterface().CalculaChaveNFe(aDtEmissao, aUF, aCNPJ, aModelo, aSerie, aNRNota,
                                           aCodSistema, aTpEmis);
}

std::string TkelNFe::ConverterLoteParaXml(const std::string& ArquivoLoteTxt,
                                          TLayoutConvKind aLayoutConv,
                                          TVersaoEsquema aVersaoEsquema) {
  AtualizarNFeData();
  // The one place the converter learns its templates folder: the resolved one of now.
  FConversor->SetDiretorioTemplates(GetDiretorioTemplates());
  // Taken from the sending template, so a converted lot states the same version as the envelope it
  // will travel in.
  const std::string versao = GetVersaoLote();
  return FConversor->ConvertToXml(ArquivoLoteTxt, versao, aLayoutConv, aVersaoEsquema);
}

// Returns the value of the first versao attribute in the template: versao="1.10" gives 1.10. The
// XML declaration does not interfere, because its attribute is spelled version.
std::string TkelNFe::GetVersaoLote() {
  static const std::string kVersao = "versao=\"";
  const std::string modelo = LoadTemplate("pedido_enviarnota.xml");
  const std::size_t at = modelo.find(kVersao);
  if (at == std::string::npos)
    throw EkelNFeException(
        "Não foi encontrado o atributo \"versao\" no template: pedido_enviarnota.xml");
  const std::size_t begin = at + kVersao.size();
  // Without a closing quote the rest of the template is returned.
  const std::size_t end = modelo.find('"', begin);
  return modelo.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Fails on every call, whatever the arguments, which is why the parameters have no names.
void TkelNFe::GerarNotasAleatorias(int, const std::string&) {
  throw EkelNFeException("Este método está obsoleto.");
}

// The buyer's-file builds that answers start are in kelNFeDestinatario.cpp.

}  // namespace kel
