/*
 * Builds the text and folders that recipient tests run on: signed invoices, a lote that wraps
 * them, and the SEFAZ replies that answer them. An invoice and its protocol match only when a test
 * passes the same key and digest to NFeAssinada and to the Protocolo given to LogRecibo or
 * LogSituacao. Both replies get their protocol block from InfProt. The XML is joined as plain text
 * with no escaping, so arguments must already be valid XML content.
 */
#include "recipient/RecipientFixtures.h"

#include <algorithm>
#include <filesystem>

#include "platform/rtl/SysUtils.h"
#include "platform/xml/XmlSchema.h"
#include "transport/TransportFixtures.h"

namespace kel::test {

namespace fs = std::filesystem;

// The padding keeps the key at 44 digits: 25 fixed, 9 for i, 10 fixed, so 7 becomes 000000007.
// Keep i between 0 and 999999999, because a tenth digit wraps the unsigned pad count and
// std::string throws.
std::string Chave(int i) {
  std::string n = std::to_string(i);
  return "3511041234567800019555001" + std::string(9 - n.size(), '0') + n + "1123456786";
}

// Pads to 28 characters, the Base64 length of a 20-byte SHA-1 digest.
std::string Digest(int i) {
  std::string n = std::to_string(i);
  return "dIgEsT" + n + std::string(21 - n.size(), 'A') + "=";
}

std::string NFeAssinada(const std::string& aChave, const std::string& aDigest) {
  static const std::string base = rtl::Trim(FixtureNFe());
  std::string t = rtl::StringReplaceAll(base, FixtureKey(), aChave);
  // Matching through the closing tag limits the swap to the digest element.
  return rtl::StringReplaceAll(t, "AAAAAAAAAAAAAAAAAAAAAAAAAAA=</DigestValue>", aDigest + "</DigestValue>");
}

std::string LogLote(const std::vector<std::string>& aNFes) {
  std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                  "versao=\"2.00\"><idLote>12</idLote>";
  for (const auto& n : aNFes) t += n;
  return t + "</enviNFe>";
}

namespace {
// With aSeq 1, both Id and nProt end in 101.
std::string InfProt(const Protocolo& p, int aSeq) {
  const std::string seq = std::to_string(100 + aSeq);
  std::string t = "<infProt Id=\"ID135110000000" + seq + "\"><tpAmb>2</tpAmb><verAplic>SP_NFE_PL_006j</verAplic><chNFe>" +
                  p.Chave + "</chNFe><dhRecbto>2011-10-31T14:05:12</dhRecbto>";
  // Other statuses carry neither a protocol number nor a digest.
  if (p.CStat == "100" || p.CStat == "101")
    t += "<nProt>135110000000" + seq + "</nProt><digVal>" + p.DigVal + "</digVal>";
  return t + "<cStat>" + p.CStat + "</cStat><xMotivo>" +
         (p.CStat == "100" ? "Autorizado o uso da NF-e" : "Rejeição: duplicidade de NF-e") +
         "</xMotivo></infProt>";
}
}  // namespace

std::string LogRecibo(const std::vector<Protocolo>& aProtocolos) {
  std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><retConsReciNFe versao=\"2.00\" "
                  "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><tpAmb>2</tpAmb><verAplic>SP_NFE_PL_006j"
                  "</verAplic><nRec>351000000012345</nRec><cStat>104</cStat><xMotivo>Lote processado"
                  "</xMotivo><cUF>35</cUF>";
  int seq = 0;
  // Pre-increment numbers the first protocol 1, so numbers follow vector order.
  for (const auto& p : aProtocolos) t += "<protNFe versao=\"2.00\">" + InfProt(p, ++seq) + "</protNFe>";
  return t + "</retConsReciNFe>";
}

std::string LogSituacao(const Protocolo& p) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><retConsSitNFe versao=\"2.01\" "
         "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><tpAmb>2</tpAmb><verAplic>SP_NFE_PL_006j</verAplic>"
         "<cStat>" + p.CStat + "</cStat><xMotivo>Situação</xMotivo><cUF>35</cUF><chNFe>" + p.Chave +
         "</chNFe><protNFe versao=\"2.00\">" + InfProt(p, 1) + "</protNFe></retConsSitNFe>";
}

// An empty result means valid; a schema that fails to load returns text too, so it can't pass as
// success.
std::string SchemaErrors(const std::string& aSchema, const std::string& aXml) {
  xml::XmlSchema schema;
  if (!schema.Load(std::string(KELNFE_SOURCE_DIR) + "/resources/Esquemas/vm40/" + aSchema))
    return "schema " + aSchema + ": " + schema.Error();
  std::string r;
  for (const auto& e : schema.Validate(aXml)) r += e + "\n";
  return r;
}

RecipientFolders::RecipientFolders() {
  fs::create_directories(Log);
  fs::create_directories(Dest);
}

void RecipientFolders::Marker(const std::string& aNome, const std::string& aLogName) const {
  Dir.Write("XmlDestinatario/" + aNome, "env-lot=" + aLogName + "\r\n");
}

bool RecipientFolders::Has(const std::string& aFolderFile) const {
  return fs::exists(Dir.Path() + aFolderFile);
}

std::string RecipientFolders::Read(const std::string& aFolderFile) const {
  return Dir.Read(aFolderFile);
}

std::vector<std::string> RecipientFolders::DestFiles() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Dest)) names.push_back(e.path().filename().string());
  // directory_iterator order is unspecified, so sorting makes comparisons repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kel::test
