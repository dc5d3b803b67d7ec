// Notes for the DANFE tests, built from the rich note of the data model tests, and readers of
// the rendered output (poppler, zbar). The note is wrapped as an NF-e with a placeholder
// signature, and a protocol is appended where a test needs one.
#pragma once

#include <algorithm>
#include <utility>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/kelNFeCodes.h"

namespace kel::test {

inline std::string ReadSourceFile(const std::string& aRelative) {
  std::ifstream in(std::string(KELNFE_SOURCE_DIR) + "/" + aRelative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string RichInfNFe() { return ReadSourceFile("tests/support/fixtures/infNFe_rich_pl006j.xml"); }

inline std::string Tag(const std::string& aXml, const std::string& aTag) {
  const std::size_t a = aXml.find("<" + aTag + ">");
  if (a == std::string::npos) return {};
  const std::size_t b = aXml.find("</" + aTag + ">", a);
  return aXml.substr(a + aTag.size() + 2, b - a - aTag.size() - 2);
}

// The first <tag>value</tag> gets a new value.
inline std::string WithTag(std::string aXml, const std::string& aTag, const std::string& aValue) {
  const std::size_t a = aXml.find("<" + aTag + ">");
  if (a == std::string::npos) return aXml;
  const std::size_t b = aXml.find("</" + aTag + ">", a);
  aXml.replace(a + aTag.size() + 2, b - a - aTag.size() - 2, aValue);
  return aXml;
}

// The access key of the identification fields, written to Id and cDV.
inline std::string Rekeyed(std::string aInf) {
  const std::string ide = Tag(aInf, "ide"), emit = Tag(aInf, "emit");
  const std::string key = GerarChaveNFe2(Tag(ide, "dEmi"), Tag(ide, "cUF"), Tag(emit, "CNPJ"),
                                         Tag(ide, "cNF"), Tag(ide, "tpEmis"), Tag(ide, "nNF"),
                                         Tag(ide, "serie"), Tag(ide, "mod"));
  const std::size_t id = aInf.find("Id=\"NFe");
  aInf.replace(id + 7, 44, key);
  return WithTag(aInf, "cDV", key.substr(43));
}

inline std::string KeyOf(const std::string& aInf) {
  return aInf.substr(aInf.find("Id=\"NFe") + 7, 44);
}

// The infNFe with its items replaced by aCount copies of the first, codes P0001, P0002 ...
inline std::string WithItems(const std::string& aInf, int aCount, const std::string& aXProd = {}) {
  const std::size_t first = aInf.find("<det ");
  const std::size_t end = aInf.rfind("</det>") + 6;
  std::string det = aInf.substr(first, aInf.find("</det>", first) + 6 - first);
  if (!aXProd.empty()) det = WithTag(det, "xProd", aXProd);
  std::string all;
  for (int i = 1; i <= aCount; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "P%04d", i);
    std::string d = WithTag(det, "cProd", code);
    d.replace(d.find("nItem=\"1\""), 9, "nItem=\"" + std::to_string(i) + "\"");
    all += d;
  }
  return aInf.substr(0, first) + all + aInf.substr(end);
}

constexpr const char* kNFeNs = "http://www.portalfiscal.inf.br/nfe";

inline std::string AsNFe(const std::string& aInf) {
  return std::string("<NFe xmlns=\"") + kNFeNs + "\">" + aInf +
         "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo/>"
         "<SignatureValue>AA==</SignatureValue></Signature></NFe>";
}

inline std::string AsProc(const std::string& aInf, const std::string& aProt = "135110000012345") {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc xmlns=\"") + kNFeNs +
         "\" versao=\"2.00\">" + AsNFe(aInf) +
         "<protNFe versao=\"2.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP_NFE_PL_006j</verAplic>"
         "<chNFe>" + KeyOf(aInf) + "</chNFe><dhRecbto>2011-04-15T10:15:30</dhRecbto><nProt>" + aProt +
         "</nProt><digVal>AA==</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
         "</infProt></protNFe></nfeProc>";
}

// The rich note as a normal emission (tpEmis 1) with a valid key.
inline std::string NormalInf() { return Rekeyed(WithTag(RichInfNFe(), "tpEmis", "1")); }

// Standard output of a command line (test paths only, no user input in it).
inline std::string Output(const std::string& aCommand) {
  std::string out;
  if (FILE* p = ::popen((aCommand + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

inline std::string PdfText(const std::string& aPdf, int aPage = 0) {
  std::string cmd = PDFTOTEXT;
  if (aPage > 0) cmd += " -f " + std::to_string(aPage) + " -l " + std::to_string(aPage);
  return Output(cmd + " '" + aPdf + "' -");
}

inline int PdfPages(const std::string& aPdf) {
  const std::string info = Output(std::string(PDFINFO) + " '" + aPdf + "'");
  const std::size_t p = info.find("Pages:");
  return p == std::string::npos ? 0 : std::stoi(info.substr(p + 6));
}

// The codes zbarimg reads on page aPage rendered at aDpi, sorted.
inline std::vector<std::string> Barcodes(const std::string& aPdf, int aPage, int aDpi = 150) {
  const std::string png = aPdf + "-page";
  Output(std::string(PDFTOPPM) + " -r " + std::to_string(aDpi) + " -f " + std::to_string(aPage) +
         " -l " + std::to_string(aPage) + " -singlefile -png '" + aPdf + "' '" + png + "'");
  std::istringstream lines(Output(std::string(ZBARIMG) + " -q '" + png + ".png'"));
  std::vector<std::string> codes;
  for (std::string l; std::getline(lines, l);)
    if (l.rfind("CODE-128:", 0) == 0) codes.push_back(l.substr(9));
  std::sort(codes.begin(), codes.end());
  return codes;
}

// Width and height of page aPage in millimetres.
inline std::pair<double, double> PageSize(const std::string& aPdf, int aPage = 1) {
  const std::string info = Output(std::string(PDFINFO) + " -f " + std::to_string(aPage) +
                                        " -l " + std::to_string(aPage) + " '" + aPdf + "'");
  std::smatch m;
  static const std::regex size(R"(size:\s+([0-9.]+) x ([0-9.]+) pts)");
  if (!std::regex_search(info, m, size)) return {0, 0};
  return {std::stod(m[1]) * 25.4 / 72, std::stod(m[2]) * 25.4 / 72};
}

inline int Count(const std::string& aText, const std::string& aWhat) {
  int n = 0;
  for (std::size_t p = aText.find(aWhat); p != std::string::npos; p = aText.find(aWhat, p + 1)) ++n;
  return n;
}

}  // namespace kel::test
