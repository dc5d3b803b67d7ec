// The DANFE driver: a processed NF-e of 10 items (and of 60) exported to a PDF as one driver
// call does it (parameters, XML, layout, PDF), on one thread; the PDF's size as a counter. The
// same for a note of layout 4.00 with the tax reform's groups (target: 200 a second), and the
// DANFE NFC-e on its 80 mm roll likewise, as a PDF and as ESC/POS commands.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "DanfeBobina.h"
#include "DanfeDriver.h"
#include "DanfeEscPos.h"
#include "DanfeNota.h"
#include "DanfeRenderer.h"
#include "component/kelNFe.h"
#include "danfe/Nota400.h"
#include "foundation/kelNFeCodes.h"
#include "support/TempDir.h"

namespace {

// A processed note of aItens items, each with ICMS 00, IPI, PIS and COFINS.
std::string Nota(int aItens) {
  const std::string key = kel::GerarChaveNFe2("2011-04-15", "35", "12345678000195", "00001234",
                                              "1", "4321", "1", "55");
  std::string x =
      "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"2.00\"><NFe><infNFe Id=\"NFe" +
      key +
      "\" versao=\"2.00\"><ide><cUF>35</cUF><cNF>00001234</cNF><natOp>VENDA DE MERCADORIA</natOp>"
      "<indPag>1</indPag><mod>55</mod><serie>1</serie><nNF>4321</nNF><dEmi>2011-04-15</dEmi>"
      "<dSaiEnt>2011-04-15</dSaiEnt><tpNF>1</tpNF><cMunFG>3550308</cMunFG><tpImp>1</tpImp>"
      "<tpEmis>1</tpEmis><cDV>" + key.substr(43) +
      "</cDV><tpAmb>1</tpAmb><finNFe>1</finNFe><procEmi>0</procEmi><verProc>kelNFe</verProc></ide>"
      "<emit><CNPJ>12345678000195</CNPJ><xNome>EMPRESA TESTE LTDA</xNome><enderEmit><xLgr>RUA DAS FLORES"
      "</xLgr><nro>100</nro><xBairro>CENTRO</xBairro><cMun>3550308</cMun><xMun>SÃO PAULO</xMun><UF>SP</UF>"
      "<CEP>01001000</CEP><fone>1133334444</fone></enderEmit><IE>123456789012</IE><CRT>3</CRT></emit>"
      "<dest><CNPJ>11222333000181</CNPJ><xNome>CLIENTE TESTE SA</xNome><enderDest><xLgr>AVENIDA BRASIL"
      "</xLgr><nro>2000</nro><xBairro>JARDIM AMÉRICA</xBairro><cMun>3304557</cMun><xMun>RIO DE JANEIRO"
      "</xMun><UF>RJ</UF><CEP>20000000</CEP></enderDest><IE>ISENTO</IE></dest>";
  for (int i = 1; i <= aItens; ++i) {
    const std::string n = std::to_string(i);
    x += "<det nItem=\"" + n + "\"><prod><cProd>" + std::string(4 - std::min<std::size_t>(4, n.size()), '0') + n +
         "</cProd><cEAN/><xProd>PRODUTO DE TESTE NUMERO " + n +
         " COM DESCRICAO MEDIA</xProd><NCM>84713012</NCM><CFOP>6102</CFOP><uCom>UN</uCom>"
         "<qCom>2.0000</qCom><vUnCom>50.00</vUnCom><vProd>100.00</vProd><cEANTrib/><uTrib>UN</uTrib>"
         "<qTrib>2.0000</qTrib><vUnTrib>50.00</vUnTrib><indTot>1</indTot></prod><imposto><ICMS><ICMS00>"
         "<orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>100.00</vBC><pICMS>18.00</pICMS><vICMS>18.00"
         "</vICMS></ICMS00></ICMS><IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>100.00</vBC><pIPI>10.00"
         "</pIPI><vIPI>10.00</vIPI></IPITrib></IPI><PIS><PISAliq><CST>01</CST><vBC>100.00</vBC><pPIS>1.65"
         "</pPIS><vPIS>1.65</vPIS></PISAliq></PIS><COFINS><COFINSAliq><CST>01</CST><vBC>100.00</vBC>"
         "<pCOFINS>7.60</pCOFINS><vCOFINS>7.60</vCOFINS></COFINSAliq></COFINS></imposto></det>";
  }
  const std::string total = std::to_string(aItens * 100) + ".00";
  x += "<total><ICMSTot><vBC>" + total + "</vBC><vICMS>" + std::to_string(aItens * 18) +
       ".00</vICMS><vBCST>0.00</vBCST><vST>0.00</vST><vProd>" + total +
       "</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc><vII>0.00</vII><vIPI>" +
       std::to_string(aItens * 10) + ".00</vIPI><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS><vOutro>0.00"
       "</vOutro><vNF>" + std::to_string(aItens * 110) + ".00</vNF></ICMSTot></total><transp><modFrete>0"
       "</modFrete><vol><qVol>1</qVol><esp>CAIXA</esp><pesoL>10.000</pesoL><pesoB>11.000</pesoB></vol>"
       "</transp><cobr><dup><nDup>4321-1</nDup><dVenc>2011-05-15</dVenc><vDup>500.00</vDup></dup><dup>"
       "<nDup>4321-2</nDup><dVenc>2011-06-15</dVenc><vDup>600.00</vDup></dup></cobr><infAdic><infCpl>"
       "PEDIDO 123|VENDEDOR JOAO</infCpl></infAdic></infNFe><Signature xmlns=\"http://www.w3.org/2000/09/"
       "xmldsig#\"><SignedInfo/><SignatureValue>AA==</SignatureValue></Signature></NFe><protNFe versao="
       "\"2.00\"><infProt><tpAmb>1</tpAmb><chNFe>" + key +
       "</chNFe><dhRecbto>2011-04-15T10:15:30</dhRecbto><nProt>135110000012345</nProt><cStat>100</cStat>"
       "</infProt></protNFe></nfeProc>";
  return x;
}

// One driver call: the parameter lines read, the XML parsed, the DANFE laid out and the PDF
// written to a new file (each DANFE its own file: rewriting one file would measure ext4's
// flush of a truncated file instead).
void Exportar(benchmark::State& state, const std::string& aXml, const std::string& aVersao) {
  kel::test::TempDir dir;
  int n = 0;
  for (auto _ : state) {
    const std::string params = "QtdeCopias=1\r\nVersao=" + aVersao + "\r\nSalvarComo=" +
                               dir.File("danfe" + std::to_string(++n) + ".pdf") + "\r\n";
    kel::danfe::DanfeDriver d(kel::danfe::DanfeParams::Parse(params));
    d.Exportar(aXml);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["DANFE/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["pdf_bytes"] = static_cast<double>(dir.Read("danfe1.pdf").size());
}

void BM_DanfeExportar(benchmark::State& state) {
  Exportar(state, Nota(static_cast<int>(state.range(0))), "4.0");
}
BENCHMARK(BM_DanfeExportar)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

// A 4.00 note of 10 (and 60) items with IBS, CBS and IS, through the driver as above.
void BM_DanfeExportar400(benchmark::State& state) {
  kel::test::Opcoes400 o;
  o.Itens = static_cast<int>(state.range(0));
  o.Reforma = true;
  Exportar(state, kel::test::Nota400(o), "7.0");
}
BENCHMARK(BM_DanfeExportar400)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

// The layout and PDF alone, from invoices already read, into memory.
void BM_DanfePdf(benchmark::State& state) {
  const auto notas = kel::danfe::LerNotas(Nota(static_cast<int>(state.range(0))));
  kel::danfe::DanfeRenderer r(kel::danfe::DanfeParams{});
  std::size_t bytes = 0;
  for (auto _ : state) bytes = r.Pdf(notas).size();
  state.SetItemsProcessed(state.iterations());
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DanfePdf)->Arg(10)->Unit(benchmark::kMillisecond);

// The same export through the component: its parameter lines, the OLE strings, the entry of
// the loaded driver library (DanfeKelDriver.so) and the driver's own work. Second argument: 0
// the built-in model (as the export above), 1 the shipped models of the program directory.
void BM_DanfeExportarPeloComponente(benchmark::State& state) {
  const std::string xml = Nota(static_cast<int>(state.range(0)));
  kel::test::TempDir dir;
  kel::TkelNFe nfe;
  nfe.GetPrintSettings().DriverDLL = KELNFE_DANFE_DRIVER;
  if (state.range(1) == 0) {
    nfe.GetDanfeSettings().ModeloRetrato.clear();
    nfe.GetDanfeSettings().ModeloPaisagem.clear();
  }
  int n = 0;
  for (auto _ : state)
    nfe.ExportarDanfe("1", xml, "", 1, dir.File("danfe" + std::to_string(++n) + ".pdf"));
  state.SetItemsProcessed(state.iterations());
  state.counters["DANFE/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DanfeExportarPeloComponente)->ArgsProduct({{10, 60}, {0, 1}})->Unit(benchmark::kMillisecond);

// The processed NFC-e of the roll tests (layout 4.00, homologation, a QR code of version 2)
// with its item repeated aItens times.
std::string NotaNFCe(int aItens) {
  std::ifstream in(std::string(KELNFE_SOURCE_DIR) + "/tests/danfe/fixtures/nfce-4.00.xml");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string x = ss.str();
  const std::size_t a = x.find("<det "), b = x.find("</det>") + 6;
  const std::string det = x.substr(a, b - a);
  std::string itens;
  for (int i = 1; i <= aItens; ++i) {
    std::string d = det;
    d.replace(d.find("nItem=\"1\""), 9, "nItem=\"" + std::to_string(i) + "\"");
    itens += d;
  }
  return x.substr(0, a) + itens + x.substr(b);
}

// One driver call for a consumer's note: the roll's PDF written to a new file.
void BM_DanfeNFCeExportar(benchmark::State& state) {
  Exportar(state, NotaNFCe(static_cast<int>(state.range(0))), "7.0");
}
BENCHMARK(BM_DanfeNFCeExportar)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

// The roll's PDF alone, and its ESC/POS commands, from notes already read, into memory.
void BM_DanfeNFCePdf(benchmark::State& state) {
  const auto notas = kel::danfe::LerNotas(NotaNFCe(static_cast<int>(state.range(0))));
  kel::danfe::DanfeBobina b(kel::danfe::ModeloBobinaInterno(), kel::danfe::DanfeParams{});
  std::size_t bytes = 0;
  for (auto _ : state) bytes = b.Pdf(notas).size();
  state.SetItemsProcessed(state.iterations());
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DanfeNFCePdf)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_DanfeNFCeEscPos(benchmark::State& state) {
  const auto notas = kel::danfe::LerNotas(NotaNFCe(static_cast<int>(state.range(0))));
  const kel::danfe::ModeloBobina m = kel::danfe::ModeloBobinaInterno();
  std::size_t bytes = 0;
  for (auto _ : state) bytes = kel::danfe::EscPosBobina(notas, m, "|").size();
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DanfeNFCeEscPos)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
