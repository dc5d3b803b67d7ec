// The component's operations on the buyer's files: the builds the authority's answers start,
// building a file from the logs, mailing it (staged in a private folder of the call, removed
// at its end) and checking a file received from elsewhere.
#include <cerrno>
#include <cstring>

#include "component/kelNFe.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "foundation/kelNFeUtils.h"
#include "foundation/kelNFeXMLLogs.h"
#include "foundation/kelUtils.h"
#include "foundation/kelXMLUtils.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/PrivateFolder.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/XPath.h"
#include "recipient/kelNFeXmlCancelamentoDestinatario.h"
#include "recipient/kelNFeXmlDestinatario.h"
#include "recipient/kelNFeXmlEventoDestinatario.h"
#include "recipient/kelRecipientFiles.h"

namespace kel {

namespace {

// The result ends in a path delimiter, so callers join a file name to it with a plain +.
std::string Pasta(const std::string& aDir) { return rtl::IncludeTrailingPathDelimiter(AbsolutePath(aDir)); }

// A log name as the operations hand it over (a name in the log folder or a full path).
std::string NoLog(const std::string& aLogDir, const std::string& aLog) {
  // aLogDir must already end in a delimiter, as Pasta gives it; nothing is put between the two
  // parts here.
  return rtl::HasDrive(aLog) ? aLog : aLogDir + aLog;
}

// The key names the staged files: it must not reach another folder.
void ChecarChave(const std::string& aIDNFe) {
  if (!NomeSimples(aIDNFe))
    throw CreateFmt<EkelNFeCheckParams>("Chave da NFe inválida: %s", {aIDNFe});
}

// The staging folder of one mail call: mode 0700, a name no one can guess, removed with the
// staged files however the call ends.
class Preparacao {
 public:
  // The folder is made when the object is built, so a mail call that can't have one stops before
  // any file is staged.
  explicit Preparacao(const std::string& aDirTemp) : FPasta(AbsolutePath(aDirTemp)) {
    if (!FPasta.Made()) {
      // errno is copied first because building the message could overwrite it.
      const int e = errno;
      throw CreateFmt<EkelDirNotFoundException>(
          "Não foi possível criar a pasta de trabalho em %s: %s", {aDirTemp, std::strerror(e)});
    }
  }
  // Gives only the path; the file comes into being when a builder, the PDF export or Copiar writes
  // it.
  std::string Arquivo(const std::string& aNome) const { return FPasta.Path() + aNome; }
  // A copy of a file of the buyer's folder, made as a new file that follows no link.
  void Copiar(const std::string& aDe, const std::string& aPara) const {
    // The file is copied as bytes, with no text conversion, so the signed XML reaches the buyer
    // exactly as it was stored. A source that can't be read and a copy that can't be created raise
    // the same exception.
    std::string bytes;
    if (!rtl::ReadFileBytes(aDe, bytes) || !FPasta.CreateFile(aPara, bytes))
      throw CreateFmt<EkelFileNotFoundException>("Arquivo não Encontrado: %s ", {aPara});
  }

 private:
  rtl::PrivateFolder FPasta;
};

// The builder of an automatic build: the component's template, folders and event.
void PrepararBuilder(TkelNFe& aNfe, TkelNFeXmlDestinatario& aBuilder, const std::string& aDest,
                     const std::string& aLogDir) {
  // The lambda holds the component by reference and asks for its handler on each call, so a
  // component without a handler is simply skipped. The builder must not outlive aNfe; the
  // operations below keep it as a local variable.
  aBuilder.SetOnXmlDestinatario([&aNfe](const std::string& f) {
    if (aNfe.GetOnXmlDestinatario()) aNfe.GetOnXmlDestinatario()(f);
  });
  aBuilder.SetTemplate(aNfe.LoadTemplate("envioxml_dest.xml"));
  aBuilder.SetDiretorioXmlDestinatario(aDest);
  aBuilder.SetDiretorioLog(aLogDir);
}

}  // namespace

// Builds the buyer's file after a query by key. The recipient folder must hold a file named by the
// bare key, without extension; if it doesn't, or if the key is not a plain file name, the method
// returns silently, since a query may concern an invoice that has nothing waiting here. For key K
// the test is on K and the result goes to K-nfe.xml in the same folder.
void TkelNFe::GerarXmlDestinatarioConsulta(const std::string& aNotaID, const std::string& aLogName) {
  const std::string dest = Pasta(GetDiretorioXmlDestinatario());
  if (!NomeSimples(aNotaID) || !rtl::FileExists(dest + aNotaID)) return;
  const std::string logDir = Pasta(GetDiretorioLog());
  TkelNFeXmlDestinatario b;
  PrepararBuilder(*this, b, dest, logDir);
  b.SetChaveNFe(aNotaID);
  b.SetLogConsChave(NoLog(logDir, aLogName));
  b.SetSalvarComo(dest + aNotaID + "-nfe.xml");
  b.GerarXmlDestinatario(aNotaID);
}

// Works like the build after a query by key, but the waiting file is named by the receipt number.
// An empty log name is an error even when no file waits, because it is tested first. No key and no
// target name are set, as the receipt number is all the builder is given to go by.
void TkelNFe::GerarXmlDestinatarioRecibo(const std::string& aNumRecibo, const std::string& aLogName) {
  CheckConfig();
  if (aLogName.empty()) throw EkelCheckParams("Log de consulta de Recibo não informado");
  const std::string dest = Pasta(GetDiretorioXmlDestinatario());
  if (!NomeSimples(aNumRecibo) || !rtl::FileExists(dest + aNumRecibo)) return;
  const std::string logDir = Pasta(GetDiretorioLog());
  TkelNFeXmlDestinatario b;
  PrepararBuilder(*this, b, dest, logDir);
  b.SetLogConsRec(NoLog(logDir, aLogName));
  b.GerarXmlDestinatario(aNumRecibo);
}

// A synchronous answer has no receipt number to look up, so there is no test for a waiting file
// and the builder works from the answer alone. That answer is handed over as a receipt log because
// it carries its protocols in the same way.
void TkelNFe::GerarXmlDestinatarioLoteSincrono(const std::string& aLogName) {
  CheckConfig();
  const std::string dest = Pasta(GetDiretorioXmlDestinatario());
  const std::string logDir = Pasta(GetDiretorioLog());
  TkelNFeXmlDestinatario b;
  PrepararBuilder(*this, b, dest, logDir);
  b.SetLogConsRec(NoLog(logDir, aLogName));
  b.GerarXmlDestinatarioAutorizadas();
}

std::string TkelNFe::GerarXMLEnvioDestinatario(const std::string& aIdNFe,
                                               const std::string& aLogEnvLote,
                                               const std::string& aLogConsReciboOuChave,
                                               const std::string& aSalvarComo) {
  // This call comes before the log folder, the templates and the recipient folder are read from
  // the component.
  AtualizarNFeData();
  if (aLogConsReciboOuChave.empty()) throw EkelCheckParams("Log de consulta de Recibo não informado");
  const std::string logDir = Pasta(GetDiretorioLog());
  TkelNFeXmlDestinatario b;
  b.SetTemplate(LoadTemplate("envioxml_dest.xml"));
  b.SetChaveNFe(aIdNFe);
  b.SetDiretorioXmlDestinatario(Pasta(GetDiretorioXmlDestinatario()));
  b.SetDiretorioLog(logDir);
  b.SetLogEnvio(TkelNFeXMLLogs::LoadLog(aLogEnvLote, logDir));
  // The text is put in capitals only to recognise its kind, so the case of the element names in
  // the log does not matter; the names searched for below must therefore stay in capitals.
  const std::string consulta = rtl::UpperCase(TkelNFeXMLLogs::LoadLog(aLogConsReciboOuChave, logDir));
  // Only the kind of answer is decided here: the builder receives the argument as the caller gave
  // it, not the capitalised text. A lot answer counts only if it also holds a protocol; one that
  // brings just a receipt number ends in the exception.
  if (consulta.find("RETCONSRECINFE") != std::string::npos)
    b.SetLogConsRec(aLogConsReciboOuChave);
  else if (consulta.find("RETCONSSITNFE") != std::string::npos)
    b.SetLogConsChave(aLogConsReciboOuChave);
  // A synchronous lot's answer (layout 4.00) carries the protocols as a receipt's does.
  else if (consulta.find("RETENVINFE") != std::string::npos &&
           consulta.find("PROTNFE") != std::string::npos)
    b.SetLogConsRec(aLogConsReciboOuChave);
  else
    throw CreateFmt<EkelNFeCheckParams>(
        "O log %s não traz o protocolo da NF-e: informe o log da resposta da consulta do recibo "
        "(pro-rec), da consulta da situação (sit) ou do lote síncrono (rec).",
        {aLogConsReciboOuChave});
  // The caller's target is passed on unchanged; EnviarNotaDestinatario uses it to have the file
  // written straight into its staging folder.
  b.SetSalvarComo(aSalvarComo);
  return b.GerarXmlDestinatario();
}

// Stages the invoice's XML, adds the DANFE as PDF when the component is set to attach it, and
// mails both. The XML comes from the logs when either one is named, otherwise from the recipient
// folder.
void TkelNFe::EnviarNotaDestinatario(const std::string& aIDNFe, const std::string& aLogEnvio,
                                     const std::string& aLogRecibo) {
  AtualizarNFeData();
  ChecarChave(aIDNFe);
  // This object must live until EnviarEmail has returned, because the attachments are paths inside
  // its folder and its destructor removes them.
  const Preparacao work(DirTemp());
  const std::string xml = work.Arquivo(aIDNFe + "-nfe.xml");
  const std::string pdf = work.Arquivo(aIDNFe + ".pdf");
  // One log name is enough to choose this branch, but GerarXMLEnvioDestinatario refuses an empty
  // aLogRecibo, so giving the send log alone raises an exception rather than falling back to the
  // stored file.
  if (!aLogEnvio.empty() || !aLogRecibo.empty()) {
    GerarXMLEnvioDestinatario(aIDNFe, aLogEnvio, aLogRecibo, xml);
  } else {
    const std::string dest = Pasta(GetDiretorioXmlDestinatario());
    // KEY.xml is preferred and KEY-nfe.xml is tried only when the first is absent; if both exist,
    // the first is mailed.
    std::string origem = dest + aIDNFe + ".xml";
    if (!rtl::FileExists(origem)) origem = dest + aIDNFe + "-nfe.xml";
    if (!rtl::FileExists(origem))
      throw CreateFmt<EkelNFeException>("Xml da NFe: %s na pasta XMLDestinatário não encontrado.",
                                        {aIDNFe});
    work.Copiar(origem, xml);
  }
  // The build from the logs is not assumed to have written its file, so both branches are checked
  // here before the text is read.
  if (!rtl::FileExists(xml))
    throw CreateFmt<EkelFileNotFoundException>("Arquivo não Encontrado: %s ", {xml});
  const std::string texto = ReadTextFile(xml);
  rtl::StringList anexos;
  anexos.Add(xml);
  if (GetAnexarDanfePDF()) {
    // The DANFE is drawn from the staged XML itself, so the PDF and the XML in one mail show the
    // same invoice.
    ExportarDanfe("0000", texto, "", 1, pdf);
    if (!rtl::FileExists(pdf))
      throw CreateFmt<EkelFileNotFoundException>("Arquivo não Encontrado: %s ", {pdf});
    anexos.Add(pdf);
  }
  EnviarEmail(GetEmailSettings().EmailDestinatario, &anexos);
}

// Mails files the caller already has, from where they lie, without staging them. At least the PDF
// or the XML must be given; extra files alone are refused.
void TkelNFe::EnviarNotaDestinatarioAnexos(const std::string& aArquivoPDF,
                                           const std::string& aArquivoXML,
                                           const std::string& aOutros) {
  AtualizarNFeData();
  rtl::StringList anexos;
  if (!aArquivoPDF.empty()) anexos.Add(aArquivoPDF);
  if (!aArquivoXML.empty()) anexos.Add(aArquivoXML);
  // aOutros is a comma-separated list, with blanks around names dropped and empty items skipped:
  // "a.txt, ,b.txt" attaches two files. A name that contains a comma can't be given. A missing
  // extra file is reported before the PDF and XML are checked.
  for (const std::string& item : rtl::Split(aOutros, ',')) {
    const std::string nome = rtl::Trim(item);
    if (nome.empty()) continue;
    if (!rtl::FileExists(nome))
      throw CreateFmt<EkelNFeCheckParams>("Arquivo %s não encontrado para anexar ao email.", {nome});
    anexos.Add(nome);
  }
  if (aArquivoPDF.empty() && aArquivoXML.empty())
    throw EkelCheckParams("É necessário informar pelo menos um arquivo para Anexar no Email");
  if (!aArquivoPDF.empty() && !rtl::FileExists(aArquivoPDF))
    throw CreateFmt<EkelFileNotFoundException>("Arquivo: [%s] PDF da danfe não foi encontrado",
                                               {aArquivoPDF});
  if (!aArquivoXML.empty() && !rtl::FileExists(aArquivoXML))
    throw CreateFmt<EkelFileNotFoundException>("Arquivo: [%s] XML da NFe não foi encontrado",
                                               {aArquivoXML});
  EnviarEmail(GetEmailSettings().EmailDestinatario, &anexos);
}

// Builds the buyer's cancellation file from the request and its answer, returns its text and, when
// a target is given, saves it too.
std::string TkelNFe::GerarXMLCancelamentoDestinatario(const std::string& aIDNFe,
                                                      const std::string& aContentLogPedCanc,
                                                      const std::string& aContentLogRetCanc,
                                                      const std::string& aSalvarComo) {
  const std::string logDir = Pasta(GetDiretorioLog());
  const std::string pedido = TkelNFeXMLLogs::LoadLog(aContentLogPedCanc, logDir);
  std::string resultado;
  // The request decides the layout: a request with infEvento takes the event builder, any other
  // the older cancellation builder, each with its own template.
  if (pedido.find("infEvento") != std::string::npos) {
    // Layout 4.00: the cancellation is the event 110111 and its file the procEventoNFe.
    TkelNFeXmlEventoDestinatario b;
    b.SetLogPedido(pedido);
    b.SetLogRetorno(TkelNFeXMLLogs::LoadLog(aContentLogRetCanc, logDir));
    b.SetTemplate(LoadTemplate("proceventoxml_dest.xml"));
    // The builder is given the Id of sequence 1, so the logs must be those of the cancellation
    // sent with that number.
    b.SetIdEvento(TkelNFeEvento::Id(TkelNFeEvento::kCancelamento, aIDNFe, 1));
    resultado = b.GerarXmlEventoDestinatario();
  } else {
    TkelNFeXmlCancelamentoDestinatario b;
    b.SetLogPedCanc(pedido);
    b.SetLogRetCanc(TkelNFeXMLLogs::LoadLog(aContentLogRetCanc, logDir));
    b.SetTemplate(LoadTemplate("cancxml_dest.xml"));
    b.SetIdNFe(aIDNFe);
    resultado = b.GerarXmlCancelamentoDestinatario();
  }
  // With an empty target there is no file and no notification, only the returned text.
  if (!aSalvarComo.empty()) {
    // The recipient folder is created even when the target lies elsewhere, as it does for a staged
    // mail.
    rtl::ForceDirectories(Pasta(GetDiretorioXmlDestinatario()));
    GravarArquivoDestinatario(resultado, aSalvarComo);
    // During EnviarNotaCanceladaDestinatario this path lies in the staging folder, so a handler
    // that wants to keep the file must copy it before returning.
    if (GetOnXmlCanDestinatario()) GetOnXmlCanDestinatario()(aSalvarComo);
  }
  return resultado;
}

void TkelNFe::EnviarNotaCanceladaDestinatario(const std::string& aIDNFe,
                                              const std::string& aLogPedCanc,
                                              const std::string& aLogRetCanc,
                                              const std::string& aEmailDestinatario) {
  ChecarChave(aIDNFe);
  const Preparacao work(DirTemp());
  const std::string staged = work.Arquivo(aIDNFe + "-can.xml");
  if (!aLogPedCanc.empty() || !aLogRetCanc.empty()) {
    // The logs are read here and passed on as contents, whereas EnviarNotaDestinatario passes log
    // names.
    GerarXMLCancelamentoDestinatario(aIDNFe, ReadTextFile(aLogPedCanc), ReadTextFile(aLogRetCanc),
                                     staged);
  } else {
    const std::string origem = Pasta(GetDiretorioXmlDestinatario()) + aIDNFe + "-can.xml";
    if (!rtl::FileExists(origem))
      throw CreateFmt<EkelNFeException>(
          "Xml de Cancelamento da NFe: %s não foi encontrado na pasta XMLDestinatário.", {aIDNFe});
    work.Copiar(origem, staged);
  }
  // An address given by the caller replaces the configured one; the two are not combined.
  const std::string destinatarios =
      aEmailDestinatario.empty() ? GetEmailSettings().EmailDestinatario : aEmailDestinatario;
  if (destinatarios.empty())
    throw EkelNFeEnviarNotaCanceladaDestinatario(
        "O endereço de email do destinatário deve ser preenchido antes de executar o envio.");
  rtl::StringList anexos;
  anexos.Add(staged);
  EnviarEmail(destinatarios, &anexos);
}

// Gathers every problem instead of stopping at the first, and returns true only when there is
// none. aErrorList may be null; otherwise its text is replaced, and is empty after a good check.
bool TkelNFe::ValidarArquivoXmlDestinatario(const std::string& aXml, rtl::StringList* aErrorList) {
  rtl::StringList erros;
  try {
    VerificarAssinaturaXml(aXml, "xmlns:na='http://www.w3.org/2000/09/xmldsig#'");
  } catch (const Exception& e) {
    erros.Add(e.Message());
  }
  // A processed event (procEventoNFe) has its own schema, and no digest in its answer: there
  // the answer must be the one of the signed event and register it.
  const bool evento = aXml.find("<procEventoNFe") != std::string::npos;
  try {
    ValidarXmlEsquemaArquivo(aXml, GetNamespace(),
                             GetArquivoEsquema(evento ? "XMLEVENTODESTINATARIO" : "XMLDESTINATARIO"));
  } catch (const Exception& e) {
    erros.Add(e.Message());
  }
  if (evento) {
    try {
      // A text that does not parse raises here and becomes one more entry, so the caller gets a
      // list and not an exception.
      const xml::XmlDocument doc = LoadXmlText(aXml);
      const std::string id =
          xml::SelectSingleNode(doc, ".//hal:evento/hal:infEvento", kNFeSelectionNamespaces).Attribute("Id");
      // The answer is looked up by the Id of the signed event, so an answer that belongs to
      // another event yields an empty text and is reported.
      const std::string retorno = TkelNFeXmlEventoDestinatario::RetornoDoEvento(aXml, id);
      if (retorno.empty())
        erros.Add("O retorno do arquivo não é o do evento assinado " + id);
      else if (!TkelNFeXmlEventoDestinatario::Registrado(TagValue("cStat", retorno)))
        erros.Add("O retorno do arquivo não registra o evento: " + TagValue("cStat", retorno) +
                  " - " + TagValue("xMotivo", retorno));
    } catch (const Exception& e) {
      erros.Add(e.Message());
    }
    // Events end here, because the digest comparison below needs an invoice and its protocol.
    if (aErrorList) aErrorList->SetText(erros.Text());
    return erros.Count() == 0;
  }
  // The invoice's DigestValue against its protocol's digVal; a text that does not parse is
  // compared as it stands (its first DigestValue is the invoice's).
  std::string nota = aXml, protocolo = aXml;
  try {
    const xml::XmlDocument doc = LoadXmlText(aXml);
    nota = xml::SelectSingleNode(doc, ".//hal:NFe", kNFeSelectionNamespaces).Xml();
    protocolo = xml::SelectSingleNode(doc, ".//hal:infProt", kNFeSelectionNamespaces).Xml();
  } catch (const Exception&) {
  }
  // The signature covers the invoice but not the protocol beside it, so a valid invoice paired
  // with another invoice's protocol is caught only by this comparison.
  if (!CompararDigest(nota, protocolo))
    erros.Add("O DigestValue da nota assinada, difere do digVal do protocolo processado");
  if (aErrorList) aErrorList->SetText(erros.Text());
  return erros.Count() == 0;
}

}  // namespace kel
