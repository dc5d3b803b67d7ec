// What the test authority checks in the documents it is sent, as the real services do: each
// invoice of a lot against the invoice schema, and every signature against the CA that
// signing certificates must chain to (the profile, the chain, then the digest and value).
// Not thread-safe: the authority calls it under its lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace authority {

// A refusal as the services report it; an empty code when the document is accepted.
struct Verdict {
  std::string Code;
  std::string Reason;
  bool Refused() const { return !Code.empty(); }
};

// The fields of an invoice the access key is made of, and those the endpoint is checked
// against, as texts of its ide and emit groups (empty when missing).
struct InvoiceFields {
  std::string Key;       // the 44 digits of the infNFe Id (empty when it has none)
  std::string Version;   // the infNFe versao
  std::string CUF, Mod, Serie, NNF, TpEmis, CNF, CDV, TpAmb;
  std::string Emission;  // dEmi, or dhEmi where the layout has it
  std::string Cnpj, Cpf; // of emit
};

struct CheckedInvoice {
  std::string Key;       // the 44 digits of the infNFe Id (empty when it has none)
  std::string Digest;    // the DigestValue of its signature as received (may be empty)
  Verdict Result;        // 225 schema, 290/291/293 certificate, 297 value, 298 profile
  InvoiceFields Fields;  // filled whether or not it was refused
};

class DocumentChecks {
 public:
  // aCaFile: PEM of the CA. aSchemasDir: the folder of nfe_v2.00.xsd (with a trailing "/"),
  // compiled on the first lot; when it cannot be, invoices are checked structurally only
  // (see StructureOf in the .cpp). Raises std::runtime_error when the CA cannot be read.
  DocumentChecks(const std::string& aCaFile, const std::string& aSchemasDir);
  ~DocumentChecks();
  DocumentChecks(const DocumentChecks&) = delete;
  DocumentChecks& operator=(const DocumentChecks&) = delete;

  // Whether the invoice schema file is there (false: invoices are checked structurally).
  bool HasSchema() const;

  // The NFe elements of an enviNFe lot in document order, each with its verdict. Empty when
  // the lot is no well-formed XML.
  std::vector<CheckedInvoice> CheckLot(const std::string& aLot) const;

  // The verdict on a signed request: its root element aRoot (cancNFe, inutNFe, envDPEC) in
  // the NF-e namespace holding the signed child aSigned (infCanc, infInut, infDPEC) and its
  // Signature. 215 when the text is no well-formed XML of that root or has no signature.
  Verdict CheckSigned(const std::string& aXml, const std::string& aRoot,
                      const std::string& aSigned) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

}  // namespace authority
