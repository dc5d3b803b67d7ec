/*
 * Joins one signed event from the request's log with the authority's answer to it and puts both
 * into the template. The setters make a quick text check, and the XML is parsed only in
 * GerarXmlEventoDestinatario, so the logs and the template must be set before it runs. That method
 * picks the event, passes its Id to RetornoDoEvento to find the matching answer, and returns text
 * only when the answer's status registers the event.
 */
#include "recipient/kelNFeXmlEventoDestinatario.h"

#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "foundation/kelNFeUtils.h"
#include "platform/rtl/Format.h"
#include "platform/xml/XPath.h"

namespace kel {

namespace {

xml::XmlDocument Carregar(const std::string& aTexto, const char* aQual) {
  // The signed text stays as it is, white space included: it is what was signed.
  xml::XmlDocument doc = TkelNFeXmlUtils::CreateXMLDoc();
  if (!doc.LoadXml(aTexto))
    throw CreateFmt<EkelNFeXmlDestinatario>("O log de %s do evento não é um XML válido: %s",
                                            {aQual, doc.Error()});
  return doc;
}

std::string Filho(const xml::XmlNode& aNode, const char* aNome) {
  // The path is relative, so only direct children of aNode are looked at. A missing child and an
  // empty one both give "", which IdDoRetorno treats alike.
  const xml::XmlNode n =
      xml::SelectSingleNode(aNode, std::string("hal:") + aNome, kNFeSelectionNamespaces);
  return n.IsNull() ? std::string() : n.Text();
}

// The Id an infEvento of the answer stands for, from its key, type and sequence; "" when it
// lacks one of them.
std::string IdDoRetorno(const xml::XmlNode& aInf) {
  const std::string chave = Filho(aInf, "chNFe"), tipo = Filho(aInf, "tpEvento"),
                    seq = Filho(aInf, "nSeqEvento");
  if (chave.empty() || tipo.empty() || seq.empty()) return {};
  // The sequence is padded to two digits to match the Id of the request: type 110111 with sequence
  // 1 gives "ID110111", the key, then "01", while sequence 12 is appended as it is.
  return "ID" + tipo + chave + (seq.size() == 1 ? "0" : "") + seq;
}

}  // namespace

void TkelNFeXmlEventoDestinatario::SetLogPedido(const std::string& aValue) {
  if (aValue.find("infEvento") == std::string::npos)
    throw EkelNFeXmlDestinatario("O conteúdo do Log de pedido do evento é inválido.");
  // Reached only after the check, so a refused text leaves the earlier log in place.
  FLogPedido = aValue;
}

void TkelNFeXmlEventoDestinatario::SetLogRetorno(const std::string& aValue) {
  if (aValue.find("retEvento") == std::string::npos)
    throw EkelNFeXmlDestinatario("O conteúdo do Log de retorno do evento é inválido.");
  FLogRetorno = aValue;
}

bool TkelNFeXmlEventoDestinatario::Registrado(const std::string& aCStat) {
  return aCStat == "135" || aCStat == "136" || aCStat == "155";
}

std::string TkelNFeXmlEventoDestinatario::RetornoDoEvento(const std::string& aRetEnvEvento,
                                                          const std::string& aIdEvento) {
  const xml::XmlDocument doc = Carregar(aRetEnvEvento, "retorno");
  const std::vector<xml::XmlNode> retornos =
      xml::SelectNodes(doc, "//hal:retEvento", kNFeSelectionNamespaces);
  for (const xml::XmlNode& ret : retornos) {
    const xml::XmlNode inf = xml::SelectSingleNode(ret, "hal:infEvento", kNFeSelectionNamespaces);
    if (inf.IsNull()) continue;
    const std::string id = IdDoRetorno(inf);
    // An answer that lacks key, type or sequence can't be matched by Id; it is accepted only when
    // it is the sole retEvento, since with two or more it could belong to another event.
    if (id == aIdEvento || (id.empty() && retornos.size() == 1)) return ret.Xml();
  }
  return {};
}

std::string TkelNFeXmlEventoDestinatario::GerarXmlEventoDestinatario() {
  if (FTemplate.empty()) throw EkelNFeXmlDestinatario("O arquivo de template não foi configurado.");
  const xml::XmlDocument pedido = Carregar(FLogPedido, "pedido");
  std::string evento, id;
  for (const xml::XmlNode& node :
       xml::SelectNodes(pedido, "//hal:evento", kNFeSelectionNamespaces)) {
    const xml::XmlNode inf = xml::SelectSingleNode(node, "hal:infEvento", kNFeSelectionNamespaces);
    if (inf.IsNull()) continue;
    if (FIdEvento.empty() || inf.Attribute("Id") == FIdEvento) {
      evento = node.Xml();
      // Taken from the node and not from FIdEvento, which is empty when the first event is wanted;
      // the search in the answer and the later messages need the actual Id.
      id = inf.Attribute("Id");
      break;
    }
  }
  if (evento.empty())
    throw CreateFmt<EkelNFeXmlDestinatario>("Evento %s não encontrado no log de pedido.",
                                            {FIdEvento.empty() ? std::string("algum") : FIdEvento});
  if (evento.find("<Signature") == std::string::npos)
    throw CreateFmt<EkelNFeXmlDestinatario>("O evento %s do log de pedido não está assinado.",
                                            {id});
  const std::string retorno = RetornoDoEvento(FLogRetorno, id);
  if (retorno.empty())
    throw CreateFmt<EkelNFeXmlDestinatario>("O log de retorno não contém o retorno do evento %s.",
                                            {id});
  // retorno holds just the one retEvento, so this is the event's own status and not one that the
  // enclosing answer carries for the whole lot.
  const std::string cStat = TagValue("cStat", retorno);
  if (!Registrado(cStat))
    throw CreateFmt<EkelNFeXmlDestinatario>("O evento %s não foi registrado: %s - %s",
                                            {id, cStat, TagValue("xMotivo", retorno)});
  return Format(FTemplate, {evento, retorno});
}

}  // namespace kel
