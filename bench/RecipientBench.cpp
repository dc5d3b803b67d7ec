// The buyer's files of a processed 50-invoice lot (each log parsed once for all keys, one file
// written per key), and one mail with an XML and a PDF attachment to the local SMTP test
// server.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/mail/Mailer.h"
#include "recipient/RecipientFixtures.h"
#include "transport/TransportFixtures.h"
#include "recipient/kelNFeXmlDestinatario.h"
#include "support/SmtpTestServer.h"

namespace {

using namespace kel::test;

void BM_ArquivosDestinatarioLote50(benchmark::State& state) {
  RecipientFolders f;
  const std::string lote = "lote-env-lot.xml", recibo = "351000000012345";
  std::vector<std::string> nfes;
  std::vector<Protocolo> prot;
  for (int i = 1; i <= 50; ++i) {
    nfes.push_back(NFeAssinada(Chave(i), Digest(i)));
    prot.push_back({Chave(i), "100", Digest(i)});
  }
  f.Dir.Write("Log/" + lote, LogLote(nfes));
  f.Dir.Write("Log/rec.xml", LogRecibo(prot));
  const std::string tpl = TemplateText("vm40", "envioxml_dest.xml");
  for (auto _ : state) {
    state.PauseTiming();
    // New files, as after a real lot: replacing existing ones costs the file system a flush
    // per rename.
    for (int i = 1; i <= 50; ++i) {
      std::remove((f.Dest + Chave(i) + "-nfe.xml").c_str());
      f.Marker(Chave(i), lote);
    }
    f.Marker(recibo, lote);
    state.ResumeTiming();
    kel::TkelNFeXmlDestinatario b;
    b.SetDiretorioLog(f.Log);
    b.SetDiretorioXmlDestinatario(f.Dest);
    b.SetTemplate(tpl);
    b.SetLogConsRec("rec.xml");
    b.GerarXmlDestinatario(recibo);
  }
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_ArquivosDestinatarioLote50)->Unit(benchmark::kMillisecond);

void BM_EmailXmlEPdf(benchmark::State& state) {
  SmtpTestServer server;
  TempDir dir;
  dir.Write("nota-nfe.xml", NFeAssinada(Chave(1), Digest(1)));
  dir.Write("danfe.pdf", "%PDF-1.4\n" + std::string(60000, 'x'));
  kel::mail::Mailer m;
  m.SetSmtpServer("127.0.0.1");
  m.SetPort(server.Port());
  m.SetSender("nfe@emitente.com.br");
  m.SetSubject("Nota Fiscal eletrônica");
  m.SetMessage("Segue a nota autorizada.");
  const std::string attachments = dir.File("nota-nfe.xml") + "\r\n" + dir.File("danfe.pdf") + "\r\n";
  for (auto _ : state) m.Send("comprador@cliente.com.br", attachments);
}
BENCHMARK(BM_EmailXmlEPdf)->Unit(benchmark::kMillisecond);

}  // namespace
