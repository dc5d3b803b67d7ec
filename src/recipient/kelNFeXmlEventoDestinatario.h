// The buyer's file of an event of an NF-e (procEventoNFe): the signed evento of the request's
// lot (envEvento) as it was sent, joined with the retEvento the authority answered for it, once
// the answer's key, type and sequence are the event's and its status registers the event.
// One object per call and thread.
#pragma once

#include <string>

namespace kel {

class TkelNFeXmlEventoDestinatario {
 public:
  // The request's log text (an envEvento lot, or an evento). Without "infEvento":
  // EkelNFeXmlDestinatario.
  void SetLogPedido(const std::string& aValue);
  // The answer's log text (retEnvEvento). Without "retEvento": EkelNFeXmlDestinatario.
  void SetLogRetorno(const std::string& aValue);
  // The text of "proceventoxml_dest.xml": "%s" for the evento, then "%s" for the retEvento.
  void SetTemplate(const std::string& aValue) { FTemplate = aValue; }
  // The Id of the event to take ("ID" + type + key + sequence); empty: the request's first.
  void SetIdEvento(const std::string& aValue) { FIdEvento = aValue; }

  // The procEventoNFe. An event missing from the request, an answer that holds no retEvento
  // for it or one that does not register it (cStat other than 135, 136 or 155):
  // EkelNFeXmlDestinatario naming what is missing or the status and its text.
  std::string GerarXmlEventoDestinatario();

  // Whether a retEvento status registers the event: 135 linked to the invoice, 136 registered
  // but not linked (EPEC), 155 cancellation accepted out of time.
  static bool Registrado(const std::string& aCStat);
  // The retEvento of the answer for the event of aId (its infEvento's chNFe, tpEvento and
  // nSeqEvento; an answer of one retEvento without them is that event's); "" when none is.
  static std::string RetornoDoEvento(const std::string& aRetEnvEvento,
                                     const std::string& aIdEvento);

 private:
  std::string FLogPedido;
  std::string FLogRetorno;
  std::string FTemplate;
  std::string FIdEvento;
};

}  // namespace kel
