// Logs, markers and folders of the recipient tests: signed invoices made from the minimal
// valid NF-e under other keys and digests, the lot log holding them, receipt and situation
// answers, and a recipient and a log folder in a temporary folder.
#pragma once

#include <string>
#include <vector>

#include "support/TempDir.h"

namespace kel::test {

// The i-th key of the fixtures (44 digits) and the DigestValue its invoice is signed with.
std::string Chave(int i);
std::string Digest(int i);
// The minimal valid NF-e under the key, signed (placeholder values) with the digest.
std::string NFeAssinada(const std::string& aChave, const std::string& aDigest);
// An enviNFe lot log holding the invoices.
std::string LogLote(const std::vector<std::string>& aNFes);

struct Protocolo {
  std::string Chave;
  std::string CStat;  // "100" authorised
  std::string DigVal;
};
// A retConsReciNFe answer (cStat 104) with one protNFe per protocol.
std::string LogRecibo(const std::vector<Protocolo>& aProtocolos);
// A retConsSitNFe answer carrying the protocol.
std::string LogSituacao(const Protocolo& aProtocolo);
std::string SchemaErrors(const std::string& aSchema, const std::string& aXml);

// A log folder and a recipient folder (both with trailing "/") inside a temporary folder.
struct RecipientFolders {
  TempDir Dir;
  std::string Log = Dir.Path() + "Log/";
  std::string Dest = Dir.Path() + "XmlDestinatario/";
  RecipientFolders();
  // The marker aNome in Dest naming aLogName.
  void Marker(const std::string& aNome, const std::string& aLogName) const;
  bool Has(const std::string& aFolderFile) const;
  std::string Read(const std::string& aFolderFile) const;
  // The names in Dest, sorted.
  std::vector<std::string> DestFiles() const;
};

}  // namespace kel::test
