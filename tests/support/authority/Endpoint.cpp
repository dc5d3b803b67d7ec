// The endpoint of a request, from its path and the TLS peer's certificate.
#include "Endpoint.h"

#include <openssl/x509.h>

#include <cctype>
#include <memory>
#include <string_view>
#include <utility>

namespace authority {

namespace {

// Derives an Endpoint from a request's path in one left-to-right pass over its segments, starting
// from the struct's São Paulo homologation defaults, and adds the CNPJ read from the peer
// certificate. State initials go through StateCode, for path segments and contingency tables
// alike. ServesState then answers from what that pass left in Svc and Code.
const std::pair<const char*, const char*> kStates[] = {
    {"RO", "11"}, {"AC", "12"}, {"AM", "13"}, {"RR", "14"}, {"PA", "15"}, {"AP", "16"},
    {"TO", "17"}, {"MA", "21"}, {"PI", "22"}, {"CE", "23"}, {"RN", "24"}, {"PB", "25"},
    {"PE", "26"}, {"AL", "27"}, {"SE", "28"}, {"BA", "29"}, {"MG", "31"}, {"ES", "32"},
    {"RJ", "33"}, {"SP", "35"}, {"PR", "41"}, {"SC", "42"}, {"RS", "43"}, {"MS", "50"},
    {"MT", "51"}, {"GO", "52"}, {"DF", "53"},
};

// The states each contingency authority serves when a state activates it.
const char* const kSvcAn[] = {"AC", "AL", "AP", "CE", "DF", "ES", "MG", "PA", "PB", "PI",
                              "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"};
const char* const kSvcRs[] = {"AM", "BA", "GO", "MA", "MS", "MT", "PE", "PR"};

std::string CnpjOfPeer(const SSL* aSsl) {
  if (!aSsl) return {};
  // The get1 call hands over a reference of its own, so the X509 must be freed on every return.
  std::unique_ptr<X509, decltype(&X509_free)> cert(SSL_get1_peer_certificate(aSsl), X509_free);
  if (!cert) return {};
  char cn[512] = {};
  if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert.get()), NID_commonName, cn,
                                sizeof cn) <= 0)
    return {};
  const std::string name = cn;
  // The last colon counts, so "A:B:12345678000195" still gives the 14 digits; an 11-digit number
  // after it gives an empty result.
  const size_t colon = name.rfind(':');
  if (colon == std::string::npos) return {};
  const std::string digits = name.substr(colon + 1);
  if (digits.size() != 14) return {};
  for (char c : digits)
    if (!std::isdigit(static_cast<unsigned char>(c))) return {};
  return digits;
}

}  // namespace

std::string StateCode(const std::string& aUF) {
  for (const auto& [uf, code] : kStates)
    if (aUF == uf) return code;
  return {};
}

bool Endpoint::ServesState(const std::string& aCode) const {
  // Svc is tested before National(): an SVC endpoint has an empty Code too and would otherwise
  // serve every state.
  if (Svc == "AN") {
    for (const char* uf : kSvcAn)
      if (StateCode(uf) == aCode) return true;
    return false;
  }
  if (Svc == "RS") {
    for (const char* uf : kSvcRs)
      if (StateCode(uf) == aCode) return true;
    return false;
  }
  return National() || aCode == Code;
}

Endpoint EndpointOf(const std::string& aPath, const SSL* aSsl) {
  Endpoint e;
  const std::string_view path = aPath;
  size_t from = 0;
  // The last segment leaves from at size() + 1, which ends the loop; the empty segment after a
  // final slash matches nothing.
  while (from <= path.size()) {
    const size_t slash = path.find('/', from);
    const size_t to = slash == std::string_view::npos ? path.size() : slash;
    const std::string segment(path.substr(from, to - from));
    if (segment == "producao") {
      e.Production = true;
    } else if (segment == "SVC-AN" || segment == "SVC-RS") {
      // Later state segments fall into the empty branch below, so "/SVC-AN/RJ" keeps Code empty;
      // "producao" is tested earlier and still counts.
      e.Svc = segment.substr(4);
      e.UF.clear();
      e.Code.clear();
    } else if (!e.Svc.empty()) {
    } else if (segment == "SCAN" || segment == "AN") {
      e.UF.clear();
      e.Code.clear();
    } else if (!StateCode(segment).empty()) {
      e.UF = segment;
      e.Code = StateCode(segment);
    }
    from = to + 1;
  }
  e.TransmitterCnpj = CnpjOfPeer(aSsl);
  return e;
}

}  // namespace authority
