// The settings record the web-service interfaces read, and the request callback they run
// before each request; the NF-e component owns and fills both. Plain data; the component's
// thread.
#pragma once

#include <functional>
#include <string>

#include "foundation/kelNFeType.h"
#include "foundation/kelType.h"

namespace kel {

namespace rtl {
class IniFile;
}
namespace inet {
class Request;
}
class THTTPReqResp;

// Runs before every HTTPS request is sent: the first manual's HTTP transport object (null for
// the SOAP client of the second manual) and the request, on which it sets time-outs, the
// client certificate and the certificate-error policy.
using TOnGetValidCertificate = std::function<void(THTTPReqResp* aTransport, inet::Request* aRequest)>;

struct TNFeData {
  // The servers file of the selected environment as resolved (homologation's when neither is
  // selected), which a missing address names.
  std::string ArquivoServidores;
  rtl::IniFile* ServersIni = nullptr;  // the servers file of the selected environment; not owned
  TAmbienteKind Ambiente = TAmbienteKind::akHomologacao;
  bool ValidarEsquemaAntesEnvio = false;
  bool IgnoreInvalidCertificates = false;
  int TimeOut = 0;
  std::string DiretorioTemplates;
  std::string NomeCeritificado;  // the certificate name (spelled so)
  TVersaoManual VersaoManual = TVersaoManual::vm40;
  std::string AmbienteStr;       // environment code written into requests
  std::string LocalCode;         // two-digit state code
  std::string UF;                // state abbreviation: the servers file's section
  // The templates folder of the requests when it is not UF's ("AN" for the SVC's sections).
  std::string PastaModelos;
  std::string CNPJ;
  // The model whose services a call reaches when its document names none (status): "55" or
  // "65" (manual 7.0).
  std::string Modelo = "55";
};

}  // namespace kel
