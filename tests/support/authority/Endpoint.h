// Where a request reached the test authority: the environment and state its endpoint serves,
// read from the path, and the CNPJ of the client certificate that opened the connection.
// Path segments (any position): "producao" makes the endpoint a production one (tpAmb 1;
// every other path is homologation, 2); a state's initials in capitals ("SP", "RJ" ...) make it
// that state's; "SCAN" or "AN" make it a national one, which serves every state; "SVC-AN" or
// "SVC-RS" make it one of the two contingency authorities of layout 4.00, which serve the
// states of their table (a state's initials after it change nothing). A path naming no state
// is São Paulo's.
#pragma once

#include <string>

#include <openssl/ssl.h>

namespace authority {

struct Endpoint {
  bool Production = false;
  std::string UF = "SP";          // the state's initials; empty for a national endpoint
  std::string Code = "35";        // the state's cUF; empty for a national endpoint
  // The 14 digits after the last ':' of the client certificate's CN (the ICP-Brasil e-CNPJ
  // form "NAME:CNPJ"); empty when the certificate carries none.
  std::string TransmitterCnpj;
  std::string Svc;  // "AN" or "RS" on a contingency (SVC) endpoint, empty elsewhere

  bool National() const { return Code.empty(); }
  // Whether the endpoint serves the state of IBGE code aCode: its own state, every state on a
  // national endpoint, the states of its table on an SVC.
  bool ServesState(const std::string& aCode) const;
  // The tpAmb it serves.
  std::string Environment() const { return Production ? "1" : "2"; }
};

// aSsl: the server side of the connection (null without TLS).
Endpoint EndpointOf(const std::string& aPath, const SSL* aSsl);

// The IBGE code of a state ("SP" -> "35"); empty for an unknown one.
std::string StateCode(const std::string& aUF);

}  // namespace authority
