// Status queries against the local test authority, each opening and closing its own TLS
// connection with the client certificate: the second manual's SOAP client (certificate from
// the store through option 84, as the component attaches it) and manual 7.0's interface
// (layout 4.00: its templates, envelope and answer's extraction too) each next to a bare
// libcurl program making the same request, calls interleaved so both see the same machine.
// Prints the median per call of each and their ratio; fails when a ratio passes 1.2.
//
//   kelnfe_transport_bench [calls]     (default 1000)
#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "kelNFELib.hpp"
#include "platform/certstore/CertStore.h"
#include "platform/inet/InetRequest.h"
#include "support/TestAuthority.h"
#include "support/TestPki.h"
#include "foundation/kelUtils.h"
#include "platform/rtl/IniFile.h"
#include "support/TempDir.h"
#include "transport/kelNFE70Intf.h"
#include "transport/kelSOAPClient.h"

namespace {

// The namespace serves the envelope's headers and body, the action and the client's target
// namespace alike. kAction is built from it during static initialisation, so it must stay declared
// after kWsdl.
const std::string kWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/NfeStatusServico2";
const std::string kAction = kWsdl + "/nfeStatusServicoNF2";

std::string Envelope() {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope "
         "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Header><nfeCabecMsg "
         "xmlns=\"" + kWsdl + "\"><cUF>35</cUF><versaoDados>2.00</versaoDados></nfeCabecMsg>"
         "</soap12:Header><soap12:Body><nfeDadosMsg xmlns=\"" + kWsdl + "\"><consStatServ "
         "versao=\"2.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><tpAmb>2</tpAmb><cUF>35"
         "</cUF><xServ>STATUS</xServ></consStatServ></nfeDadosMsg></soap12:Body></soap12:Envelope>";
}

// libcurl calls this once per block received, so an answer may arrive in several pieces and is
// joined here. The block has no terminating null, hence the explicit length; returning any other
// count makes libcurl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Plain pointers without ownership: main parses both objects once and frees them after the last
// call.
struct Loaded {
  X509* Cert;
  EVP_PKEY* Key;
};

// Runs for each new TLS context before the handshake. OpenSSL takes its own reference to both
// objects, so one Loaded serves all calls and main's release stays valid.
CURLcode UseLoaded(CURL*, void* sslCtx, void* user) {
  auto* l = static_cast<Loaded*>(user);
  SSL_CTX_use_certificate(static_cast<SSL_CTX*>(sslCtx), l->Cert);
  SSL_CTX_use_PrivateKey(static_cast<SSL_CTX*>(sslCtx), l->Key);
  return CURLE_OK;
}

// The bare program: one easy handle per call, so each call has its own connection. The
// certificate from its files (libcurl's usual way), or already loaded (aLoaded).
// aContentType: empty for the second manual's headers (SOAPAction and the bare type).
std::string BareCall(const std::string& aUrl, const std::string& aBody,
                     const kel::test::TestPki& aPki, Loaded* aLoaded = nullptr,
                     const std::string& aContentType = {}) {
  CURL* c = curl_easy_init();
  std::string answer;
  curl_slist* headers = nullptr;
  if (aContentType.empty()) {
    // The list copies each string, so the temporaries may end with the statement.
    headers = curl_slist_append(headers, ("SOAPAction: \"" + kAction + "\"").c_str());
    headers = curl_slist_append(headers, "Content-Type: application/soap+xml; charset=\"utf-8\"");
  } else {
    headers = curl_slist_append(headers, ("Content-Type: " + aContentType).c_str());
  }
  curl_easy_setopt(c, CURLOPT_URL, aUrl.c_str());
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  // Setting the body makes the request a POST. libcurl keeps only the pointer, so aBody must live
  // until the perform returns.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, aBody.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(aBody.size()));
  curl_easy_setopt(c, CURLOPT_CAINFO, aPki.Root.CertFile.c_str());
  if (aLoaded) {
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, UseLoaded);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, aLoaded);
  } else {
    curl_easy_setopt(c, CURLOPT_SSLCERT, aPki.Client.CertFile.c_str());
    curl_easy_setopt(c, CURLOPT_SSLKEY, aPki.Client.KeyFile.c_str());
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
  const CURLcode rc = curl_easy_perform(c);
  // The handle refers to this list during the transfer, so it can only be freed after the perform.
  curl_slist_free_all(headers);
  // The connection belongs to the handle, so closing it falls inside the caller's timing.
  curl_easy_cleanup(c);
  // A failed transfer ends the whole program, since it would leave a time that compares with
  // nothing.
  if (rc != CURLE_OK) {
    std::fprintf(stderr, "bare libcurl call failed: %s\n", curl_easy_strerror(rc));
    std::exit(1);
  }
  return answer;
}

// Takes a copy because it sorts, leaving the caller's samples in call order. An even count
// averages the middle two: 1, 2, 3, 10 gives (2 + 3) / 2 = 2.5. At least one sample is required.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 1000;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const kel::test::TestPki& pki = kel::test::Pki();
  kel::test::TrustTestRootScope trust;
  kel::test::TestAuthority authority;
  const std::string url = authority.Url("/ws/NfeStatusServico2.asmx");
  const std::string envelope = Envelope();

  // The client certificate as the component holds it: a certificate of a store.
  kel::certstore::Store store;
  store.Open(kel::certstore::slMemory, "MY", kel::certstore::omReadWrite);
  const kel::certstore::Certificate certificate = store.AddPem(pki.Client.CertPem, pki.Client.KeyPem);
  // Shared by both interfaces, so each attaches the same certificate to its requests. It holds the
  // certificate by reference, which must therefore outlive the clients. A refused option ends the
  // run.
  auto prepare = [&certificate](kel::THTTPReqResp*, kel::inet::Request* aRequest) {
    if (!aRequest->SetOption(kel::inet::ioClientCertContext, certificate)) {
      std::fprintf(stderr, "option 84 failed: %u %s\n", aRequest->LastError(),
                   aRequest->ErrorDetail().c_str());
      std::exit(1);
    }
  };
  // A new client for each call puts its set-up inside the measured time, as the new easy handle
  // does on the bare side.
  auto ours = [&] {
    kel::TkelSOAPClient client;
    client.SetURL(url);
    client.SetSoapAction(kAction);
    client.SetOnGetCertificate(prepare);
    client.SetTargetNamespace(kWsdl);
    client.SetResultTag("nfeStatusServicoNF2Result");
    return client.Post(envelope, true);
  };

  FILE* cf = std::fopen(pki.Client.CertFile.c_str(), "r");
  FILE* kf = std::fopen(pki.Client.KeyFile.c_str(), "r");
  // Parsed once, before any timing: this is the difference between the in-memory measurement and
  // the one that gives libcurl the file names.
  Loaded loaded{PEM_read_X509(cf, nullptr, nullptr, nullptr),
                PEM_read_PrivateKey(kf, nullptr, nullptr, nullptr)};
  std::fclose(cf);
  std::fclose(kf);

  // Manual 7.0's interface over the laid-out 4.00 templates, the authority as SP's endpoint.
  kel::test::TempDir dir;
  const std::string url70 = authority.Url("/ws/NFeStatusServico4.asmx");
  dir.Write("servidores.ini", "[SP]\r\nNFeStatusServico4=" + url70 + "\r\n");
  kel::rtl::IniFile servers(dir.File("servidores.ini"));
  // The interface gets the address of this data, which in turn points to servers. Declared in this
  // order, they are destroyed in the reverse one, so neither pointer dangles.
  kel::TNFeData data;
  data.UF = "SP";
  data.LocalCode = "35";
  data.AmbienteStr = "2";
  data.VersaoManual = kel::TVersaoManual::vm70;
  data.DiretorioTemplates = kel::GetProgramDir() + "Templates/vm70/";
  data.ServersIni = &servers;
  kel::TkelNFE70Intf intf(&data);
  intf.SetOnGetValidCertificate(prepare);
  // Built once, outside the timing: the bare call sends a finished body, while StatusDoServico
  // bears its own preparation in each sample.
  const std::string envelope70 =
      intf.Envelope(kel::TkelNFE70Intf::kStatus, intf.GetPedido_Status());
  const std::string type70 = kel::TkelNFE70Intf::ContentType(kel::TkelNFE70Intf::kStatus);

  // The three sample lists grow together, one entry each per round. The functions capture main's
  // locals by reference and must not outlive them.
  struct Pair {
    const char* Name;
    std::function<std::string()> Ours;
    std::function<std::string(Loaded*)> Bare;
    std::vector<double> OursMs, BareMs, LoadedMs;
  } pairs[] = {
      {"manual 4.0, SOAP client", ours,
       [&](Loaded* l) { return BareCall(url, envelope, pki, l); }, {}, {}, {}},
      {"manual 7.0, TkelNFE70Intf::StatusDoServico", [&] { return intf.StatusDoServico(); },
       [&](Loaded* l) { return BareCall(url70, envelope70, pki, l, type70); }, {}, {}, {}},
  };
  for (Pair& p : pairs)
    for (int i = 0; i < 20; ++i) {  // warm-up: key cache, page cache, server threads
      p.Ours();
      p.Bare(nullptr);
      p.Bare(&loaded);
    }
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < calls; ++i)
    for (Pair& p : pairs) {
      // Each clock reading ends one call and starts the next, so the three calls run back to back.
      // Checking the answers and storing the times wait until after t3, outside every interval.
      auto t0 = Clock::now();
      const std::string a = p.Ours();
      auto t1 = Clock::now();
      const std::string b = p.Bare(nullptr);
      auto t2 = Clock::now();
      const std::string d = p.Bare(&loaded);
      auto t3 = Clock::now();
      // All three answers must carry the same status, or the times would not stand for equal work.
      // This exits with 1, as a failed call does, while 2 is kept for a ratio over the limit.
      if (a.find("<cStat>107</cStat>") == std::string::npos ||
          b.find("<cStat>107</cStat>") == std::string::npos ||
          d.find("<cStat>107</cStat>") == std::string::npos) {
        std::fprintf(stderr, "unexpected answer (%s)\n", p.Name);
        return 1;
      }
      p.OursMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      p.BareMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
      p.LoadedMs.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
    }
  std::printf("status queries: %d each, one TLS connection per call\n", calls);
  bool within = true;
  for (const Pair& p : pairs) {
    const double o = Median(p.OursMs), b = Median(p.BareMs), l = Median(p.LoadedMs);
    std::printf("median per call: %s %.3f ms\n", p.Name, o);
    std::printf("  bare libcurl, certificate files:   %.3f ms (ratio %.3f)\n", b, o / b);
    std::printf("  bare libcurl, certificate in memory: %.3f ms (ratio %.3f)\n", l, o / l);
    // The limit is held against the faster bare variant. With o = 1.15, b = 1.00 and l = 0.95 the
    // ratio to b is 1.15, but 1.15 / 0.95 = 1.21 fails. One failing pair decides the result, yet
    // the remaining pairs are still printed.
    within = within && o / std::min(b, l) <= 1.2;
  }
  X509_free(loaded.Cert);
  EVP_PKEY_free(loaded.Key);
  curl_global_cleanup();
  return within ? 0 : 2;
}
