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
  // What a summary of the invoice (resNFe) and the 4.00 rules read besides.
  std::string Name, IE;             // of emit
  std::string DestCnpj, DestCpf;    // of dest
  std::string TpNF, VNF, VICMS;     // ide/tpNF, total/ICMSTot/vNF and vICMS
  bool HasSupl = false;             // an infNFeSupl follows infNFe (the NFC-e's QR code)
  std::string DhCont, XJust;        // ide's entry into contingency and its reason
};

struct CheckedInvoice {
  std::string Key;       // the 44 digits of the infNFe Id (empty when it has none)
  std::string Digest;    // the DigestValue of its signature as received (may be empty)
  Verdict Result;        // 225 schema, 290/291/293 certificate, 297 value, 298 profile
  InvoiceFields Fields;  // filled whether or not it was refused
};

// A signed child element of a request (an NFe of a lot, an evento of an event lot), checked in
// a document of its own.
struct SignedChild {
  std::string Id;        // the Id of its signed element
  std::string Digest;    // the DigestValue of its signature as received (may be empty)
  std::string Xml;       // the child as text, its namespace declared on it
  Verdict Result;        // 290/291/293 certificate, 297 value, 298 profile
  InvoiceFields Fields;  // for an NFe: its fields (whether or not it was refused)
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

  // The first error of aXml against the schema aSchemaFile (compiled on first use and kept);
  // empty when it is valid. A text that does not parse or a schema that does not compile give
  // an error too.
  std::string SchemaError(const std::string& aXml, const std::string& aSchemaFile) const;

  // The children aChild (NFe, evento) of the root of aXml, in document order, each with the
  // verdict on the signature over its child aSigned (infNFe, infEvento). No schema check: the
  // caller validated the whole message. Empty when aXml does not parse.
  std::vector<SignedChild> CheckSignedChildren(const std::string& aXml, const std::string& aChild,
                                               const std::string& aSigned) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

}  // namespace authority
