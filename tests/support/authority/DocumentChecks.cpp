// The test authority's checks of received documents, over libxml2 (parsing, schemas), OpenSSL
// (the certificate chain) and xmlsec (digests and signature value). The signer's certificate
// is taken from the signature's X509Certificate, checked against the CA first, and only then
// used as the key: a signature is never verified with a key the CA did not vouch for.
#include "DocumentChecks.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlschemas.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "Codec.h"

namespace authority {

namespace {

const char kNfe[] = "http://www.portalfiscal.inf.br/nfe";
const char kDsig[] = "http://www.w3.org/2000/09/xmldsig#";
const char kEnveloped[] = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
const char kC14n[] = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";

struct DocFree {
  void operator()(xmlDoc* aDoc) const { xmlFreeDoc(aDoc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// No network, no entity expansion: what arrives is outside input.
Doc Parse(const std::string& aText) {
  return Doc(xmlReadMemory(aText.data(), static_cast<int>(aText.size()), nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

bool Is(const xmlNode* aNode, const char* aName, const char* aNs) {
  return aNode && aNode->type == XML_ELEMENT_NODE && xmlStrEqual(aNode->name, BAD_CAST aName) &&
         aNode->ns && xmlStrEqual(aNode->ns->href, BAD_CAST aNs);
}

xmlNode* Child(const xmlNode* aParent, const char* aName, const char* aNs) {
  if (!aParent) return nullptr;
  for (xmlNode* c = aParent->children; c; c = c->next)
    if (Is(c, aName, aNs)) return c;
  return nullptr;
}

std::string Attr(const xmlNode* aNode, const char* aName) {
  xmlChar* v = xmlGetNoNsProp(aNode, BAD_CAST aName);
  if (!v) return {};
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

std::string Text(const xmlNode* aNode) {
  xmlChar* v = xmlNodeGetContent(aNode);
  if (!v) return {};
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

// The text of aParent's child aName with surrounding white space dropped.
std::string ChildText(const xmlNode* aParent, const char* aName) {
  const xmlNode* child = Child(aParent, aName, kNfe);
  if (!child) return {};
  std::string t = Text(child);
  const size_t b = t.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return t.substr(b, t.find_last_not_of(" \t\r\n") - b + 1);
}

InvoiceFields FieldsOf(const xmlNode* aInf, const std::string& aKey) {
  InvoiceFields f;
  f.Key = aKey;
  if (!aInf) return f;
  f.Version = Attr(aInf, "versao");
  const xmlNode* ide = Child(aInf, "ide", kNfe);
  f.CUF = ChildText(ide, "cUF");
  f.Mod = ChildText(ide, "mod");
  f.Serie = ChildText(ide, "serie");
  f.NNF = ChildText(ide, "nNF");
  f.TpEmis = ChildText(ide, "tpEmis");
  f.CNF = ChildText(ide, "cNF");
  f.CDV = ChildText(ide, "cDV");
  f.TpAmb = ChildText(ide, "tpAmb");
  f.Emission = ChildText(ide, "dEmi");
  if (f.Emission.empty()) f.Emission = ChildText(ide, "dhEmi");
  const xmlNode* emit = Child(aInf, "emit", kNfe);
  f.Cnpj = ChildText(emit, "CNPJ");
  f.Cpf = ChildText(emit, "CPF");
  f.Name = ChildText(emit, "xNome");
  f.IE = ChildText(emit, "IE");
  const xmlNode* dest = Child(aInf, "dest", kNfe);
  f.DestCnpj = ChildText(dest, "CNPJ");
  f.DestCpf = ChildText(dest, "CPF");
  f.TpNF = ChildText(ide, "tpNF");
  const xmlNode* totals = Child(Child(aInf, "total", kNfe), "ICMSTot", kNfe);
  f.VNF = ChildText(totals, "vNF");
  f.VICMS = ChildText(totals, "vICMS");
  f.HasSupl = aInf->parent && Child(aInf->parent, "infNFeSupl", kNfe) != nullptr;
  f.DhCont = ChildText(ide, "dhCont");
  f.XJust = ChildText(ide, "xJust");
  return f;
}

Verdict Refuse(const char* aCode, const std::string& aReason) { return {aCode, aReason}; }

void QuietXmlsec(const char*, int, const char*, const char*, const char*, int, const char*) {}

void FirstSchemaError(void* aFirst, xmlErrorPtr aError) {
  auto* first = static_cast<std::string*>(aFirst);
  if (first->empty() && aError && aError->message) {
    *first = aError->message;
    while (!first->empty() && (first->back() == '\n' || first->back() == ' ')) first->pop_back();
  }
}

// The structural check of an invoice no shipped schema covers: an infNFe whose Id is "NFe"
// and 44 digits and that carries a versao, holding ide, emit, det (one or more), total and
// transp in that order, followed by the Signature. The reason names what is missing.
Verdict StructureOf(const xmlNode* aNfe) {
  const xmlNode* inf = Child(aNfe, "infNFe", kNfe);
  if (!inf) return Refuse("225", "Rejeicao: Falha no Schema XML da NFe [infNFe ausente]");
  const std::string id = Attr(inf, "Id");
  bool digits = id.size() == 47 && id.compare(0, 3, "NFe") == 0;
  for (size_t i = 3; digits && i < id.size(); ++i)
    digits = std::isdigit(static_cast<unsigned char>(id[i])) != 0;
  if (!digits) return Refuse("225", "Rejeicao: Falha no Schema XML da NFe [Id " + id + "]");
  if (Attr(inf, "versao").empty())
    return Refuse("225", "Rejeicao: Falha no Schema XML da NFe [versao ausente]");
  static const char* const kOrder[] = {"ide", "emit", "det", "total", "transp"};
  size_t next = 0;
  for (const xmlNode* c = inf->children; c; c = c->next)
    if (next < 5 && Is(c, kOrder[next], kNfe)) ++next;  // further det elements are skipped
  if (next < 5)
    return Refuse("225", std::string("Rejeicao: Falha no Schema XML da NFe [") + kOrder[next] +
                             " ausente ou fora de ordem]");
  if (!Child(aNfe, "Signature", kDsig))
    return Refuse("225", "Rejeicao: Falha no Schema XML da NFe [Signature ausente]");
  return {};
}

}  // namespace

struct DocumentChecks::Impl {
  X509_STORE* Store = nullptr;
  // The request schemas by file, compiled on first use (null: the file does not compile).
  mutable std::map<std::string, xmlSchema*> Schemas;
  std::string SchemaFile;
  // Compiled on the first lot (it takes a good part of the start-up otherwise); null when
  // the file is missing or does not compile.
  mutable xmlSchema* Schema = nullptr;
  mutable bool SchemaTried = false;

  ~Impl() {
    if (Store) X509_STORE_free(Store);
    if (Schema) xmlSchemaFree(Schema);
    for (auto& [file, schema] : Schemas)
      if (schema) xmlSchemaFree(schema);
  }

  xmlSchema* InvoiceSchema() const {
    if (!SchemaTried) {
      SchemaTried = true;
      xmlSchemaParserCtxt* pc = xmlSchemaNewParserCtxt(SchemaFile.c_str());
      xmlSchemaSetParserStructuredErrors(pc, [](void*, xmlErrorPtr) {}, nullptr);
      Schema = xmlSchemaParse(pc);
      xmlSchemaFreeParserCtxt(pc);
    }
    return Schema;
  }

  Verdict SchemaOf(xmlNode* aNfe) const {
    const xmlNode* inf = Child(aNfe, "infNFe", kNfe);
    xmlSchema* schema = InvoiceSchema();
    // A note of layout 4.00 belongs to the 4.00 services (Authority400), whose lots are checked
    // whole against their own schema: the older services' schemas refuse it.
    if (inf && Attr(inf, "versao") == "4.00")
      return Refuse("225", "Rejeicao: Falha no Schema XML da NFe [versao 4.00 nao atendida por "
                           "este servico]");
    // The shipped schema is the one of layout 2.00; others get the structural check.
    if (!schema || !inf || Attr(inf, "versao") != "2.00") return StructureOf(aNfe);
    xmlSchemaValidCtxt* v = xmlSchemaNewValidCtxt(schema);
    std::string first;
    xmlSchemaSetValidStructuredErrors(v, FirstSchemaError, &first);
    const int rc = xmlSchemaValidateOneElement(v, aNfe);
    xmlSchemaFreeValidCtxt(v);
    if (rc == 0) return {};
    return Refuse("225", "Rejeicao: Falha no Schema XML da NFe" + (first.empty() ? "" : " [" + first + "]"));
  }

  // The Signature child of aParent over its child aSigned: the profile (one reference to
  // the Id of aSigned, the two transforms), the certificate and its chain, then xmlsec's
  // verification of the digest and the value with that certificate's key.
  Verdict SignatureOf(xmlDoc* aDoc, xmlNode* aParent, xmlNode* aSigned) const {
    xmlNode* sig = Child(aParent, "Signature", kDsig);
    const xmlNode* info = Child(sig, "SignedInfo", kDsig);
    const xmlNode* ref = Child(info, "Reference", kDsig);
    int refs = 0;
    for (const xmlNode* c = info ? info->children : nullptr; c; c = c->next)
      refs += Is(c, "Reference", kDsig);
    const std::string id = aSigned ? Attr(aSigned, "Id") : std::string();
    const char* profile = "Rejeicao: Assinatura difere do padrao do Projeto";
    if (!sig || refs != 1 || id.empty() || Attr(ref, "URI") != "#" + id) return Refuse("298", profile);
    std::vector<std::string> transforms;
    for (const xmlNode* c = Child(ref, "Transforms", kDsig) ? Child(ref, "Transforms", kDsig)->children
                                                            : nullptr;
         c; c = c->next)
      if (Is(c, "Transform", kDsig)) transforms.push_back(Attr(c, "Algorithm"));
    if (transforms != std::vector<std::string>{kEnveloped, kC14n}) return Refuse("298", profile);

    const xmlNode* certNode =
        Child(Child(Child(sig, "KeyInfo", kDsig), "X509Data", kDsig), "X509Certificate", kDsig);
    const std::string der = certNode ? Base64Decode(Text(certNode)) : std::string();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* cert = der.empty() ? nullptr : d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!cert) return Refuse("290", "Rejeicao: Certificado Assinatura invalido");
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, Store, cert, nullptr);
    const bool chained = X509_verify_cert(ctx) == 1;
    const int error = X509_STORE_CTX_get_error(ctx);
    X509_STORE_CTX_free(ctx);
    X509_free(cert);
    if (!chained) {
      if (error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID)
        return Refuse("291", "Rejeicao: Certificado Assinatura - Data Validade");
      return Refuse("293", "Rejeicao: Certificado Assinatura - erro Cadeia de Certificacao");
    }

    // The reference must resolve to the signed element and nothing else (an xml:id of the
    // same value elsewhere would be found first).
    xmlAttr* idAttr = xmlHasProp(aSigned, BAD_CAST "Id");
    const xmlChar* idValue = BAD_CAST id.c_str();
    if (!xmlGetID(aDoc, idValue)) xmlAddID(nullptr, aDoc, idValue, idAttr);
    const xmlAttr* found = xmlGetID(aDoc, idValue);
    if (!found || found->parent != aSigned) return Refuse("298", profile);
    xmlSecKeyPtr key = xmlSecCryptoAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(der.data()),
                                                    static_cast<xmlSecSize>(der.size()),
                                                    xmlSecKeyDataFormatCertDer, nullptr, nullptr,
                                                    nullptr);
    if (!key) return Refuse("290", "Rejeicao: Certificado Assinatura invalido");
    xmlSecDSigCtxPtr dsig = xmlSecDSigCtxCreate(nullptr);
    dsig->signKey = key;  // the context frees it
    dsig->enabledReferenceUris = xmlSecTransformUriTypeSameDocument;
    const bool valid = xmlSecDSigCtxVerify(dsig, sig) == 0 && dsig->status == xmlSecDSigStatusSucceeded;
    xmlSecDSigCtxDestroy(dsig);
    if (!valid) return Refuse("297", "Rejeicao: Assinatura difere do calculado");
    return {};
  }
};

DocumentChecks::DocumentChecks(const std::string& aCaFile, const std::string& aSchemasDir)
    : FImpl(std::make_unique<Impl>()) {
  xmlInitParser();
  if (xmlSecInit() < 0 || xmlSecCheckVersion() != 1 || xmlSecCryptoAppInit(nullptr) < 0 ||
      xmlSecCryptoInit() < 0)
    throw std::runtime_error("cannot start xmlsec");
  FImpl->Store = X509_STORE_new();
  if (X509_STORE_load_file(FImpl->Store, aCaFile.c_str()) != 1)
    throw std::runtime_error("cannot read the signing CA " + aCaFile);
  xmlSecErrorsSetCallback(QuietXmlsec);
  FImpl->SchemaFile = aSchemasDir + "nfe_v2.00.xsd";
}

DocumentChecks::~DocumentChecks() = default;

bool DocumentChecks::HasSchema() const {
  if (FILE* f = std::fopen(FImpl->SchemaFile.c_str(), "rb")) {
    std::fclose(f);
    return true;
  }
  return false;
}

std::vector<CheckedInvoice> DocumentChecks::CheckLot(const std::string& aLot) const {
  std::vector<CheckedInvoice> invoices;
  Doc doc = Parse(aLot);
  if (!doc) return invoices;
  xmlNode* root = xmlDocGetRootElement(doc.get());
  for (xmlNode* node = root ? root->children : nullptr; node; node = node->next) {
    if (!Is(node, "NFe", kNfe)) continue;
    // Each invoice is checked in a document of its own, as it was signed: two invoices of a
    // lot with one Id must not resolve each other's references.
    Doc single(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode* nfe = xmlDocCopyNode(node, single.get(), 1);
    xmlDocSetRootElement(single.get(), nfe);
    CheckedInvoice c;
    xmlNode* inf = Child(nfe, "infNFe", kNfe);
    const std::string id = inf ? Attr(inf, "Id") : std::string();
    if (id.size() == 47 && id.compare(0, 3, "NFe") == 0) c.Key = id.substr(3);
    const xmlNode* digest = Child(Child(Child(Child(nfe, "Signature", kDsig), "SignedInfo", kDsig),
                                        "Reference", kDsig),
                                  "DigestValue", kDsig);
    if (digest) c.Digest = Text(digest);
    c.Fields = FieldsOf(inf, c.Key);
    c.Result = FImpl->SchemaOf(nfe);
    if (!c.Result.Refused()) c.Result = FImpl->SignatureOf(single.get(), nfe, inf);
    invoices.push_back(std::move(c));
  }
  return invoices;
}

Verdict DocumentChecks::CheckSigned(const std::string& aXml, const std::string& aRoot,
                                    const std::string& aSigned) const {
  Doc doc = Parse(aXml);
  xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (!Is(root, aRoot.c_str(), kNfe) || !Child(root, "Signature", kDsig))
    return Refuse("215", "Rejeicao: Falha no schema XML");
  return FImpl->SignatureOf(doc.get(), root, Child(root, aSigned.c_str(), kNfe));
}

std::string DocumentChecks::SchemaError(const std::string& aXml,
                                        const std::string& aSchemaFile) const {
  auto known = FImpl->Schemas.find(aSchemaFile);
  if (known == FImpl->Schemas.end()) {
    xmlSchemaParserCtxt* pc = xmlSchemaNewParserCtxt(aSchemaFile.c_str());
    xmlSchemaSetParserStructuredErrors(pc, [](void*, xmlErrorPtr) {}, nullptr);
    known = FImpl->Schemas.emplace(aSchemaFile, xmlSchemaParse(pc)).first;
    xmlSchemaFreeParserCtxt(pc);
  }
  if (!known->second) return "the schema " + aSchemaFile + " does not compile";
  Doc doc = Parse(aXml);
  if (!doc) return "XML mal formado";  // Authority400 knows this text
  xmlSchemaValidCtxt* v = xmlSchemaNewValidCtxt(known->second);
  std::string first;
  xmlSchemaSetValidStructuredErrors(v, FirstSchemaError, &first);
  const int rc = xmlSchemaValidateDoc(v, doc.get());
  xmlSchemaFreeValidCtxt(v);
  if (rc == 0) return {};
  return first.empty() ? "invalido" : first;
}

std::vector<SignedChild> DocumentChecks::CheckSignedChildren(const std::string& aXml,
                                                             const std::string& aChild,
                                                             const std::string& aSigned) const {
  std::vector<SignedChild> children;
  Doc doc = Parse(aXml);
  if (!doc) return children;
  xmlNode* root = xmlDocGetRootElement(doc.get());
  for (xmlNode* node = root ? root->children : nullptr; node; node = node->next) {
    if (!Is(node, aChild.c_str(), kNfe)) continue;
    // In a document of its own, as it was signed: two children with one Id must not resolve
    // each other's references.
    Doc single(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode* copy = xmlDocCopyNode(node, single.get(), 1);
    xmlDocSetRootElement(single.get(), copy);
    SignedChild c;
    xmlNode* inf = Child(copy, aSigned.c_str(), kNfe);
    c.Id = inf ? Attr(inf, "Id") : std::string();
    const xmlNode* digest = Child(Child(Child(Child(copy, "Signature", kDsig), "SignedInfo", kDsig),
                                        "Reference", kDsig),
                                  "DigestValue", kDsig);
    if (digest) c.Digest = Text(digest);
    if (aSigned == "infNFe") c.Fields = FieldsOf(inf, c.Id.size() > 3 ? c.Id.substr(3) : "");
    // The text from a copy of its own: copying declares on it a namespace that was declared
    // only on the request's root. No reconciling after it: that gave the signature's default
    // namespace a prefix of its own ("default:"), a change the signature does not survive.
    Doc alone(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode* text = xmlDocCopyNode(node, alone.get(), 1);
    xmlDocSetRootElement(alone.get(), text);
    xmlBuffer* buffer = xmlBufferCreate();
    xmlNodeDump(buffer, alone.get(), text, 0, 0);
    c.Xml.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                 static_cast<size_t>(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
    c.Result = FImpl->SignatureOf(single.get(), copy, inf);
    children.push_back(std::move(c));
  }
  return children;
}

}  // namespace authority
