// The signing engine against bare RSA: signing 50 invoices of about 5 KB one document at a
// time (load the text, set the signature, sign, serialise) next to 50 RSA-2048 SHA-1
// signatures with the same key; verifying the same 50 next to 50 bare verifications plus
// the canonicalisation and digest of each invoice and its SignedInfo.
#include <benchmark/benchmark.h>

#include <libxml/c14n.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/certstore/CertStore.h"
#include "platform/runtime/Runtime.h"
#include "platform/xml/XPath.h"
#include "platform/xml/PlainText.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlSignature.h"

namespace {

// Sizes both invoice vectors and the bare verification loop. The counters are given per this many
// invoices, and the benchmark names carry the same 50.
constexpr int kInvoices = 50;
// The invoices declare the signature namespace as a default one, without a prefix. An XPath name
// without a prefix matches only elements in no namespace, so the queries need this ds binding to
// find Signature.
const std::string kDSig = "xmlns:ds='http://www.w3.org/2000/09/xmldsig#'";

// Pads the number with zeros to six digits, so 7 gives 000007 and each Id has the same length. The
// number may have at most six digits, because the subtraction is unsigned and would wrap.
std::string Id(int aNumber) {
  std::string number = std::to_string(aNumber);
  return "NFe351104123456780001955500100000" + std::string(6 - number.size(), '0') + number +
         "1123456786";
}

std::string Item(int aNumber) {
  const std::string n = std::to_string(aNumber);
  return "<det nItem=\"" + n + "\"><prod><cProd>000" + n +
         "</cProd><cEAN/><xProd>PRODUTO DE TESTE NUMERO " + n +
         " COM DESCRICAO LONGA</xProd><NCM>84713012</NCM><CFOP>6102</CFOP><uCom>UN</uCom>"
         "<qCom>1.0000</qCom><vUnCom>100.00</vUnCom><vProd>100.00</vProd><cEANTrib/>"
         "<uTrib>UN</uTrib><qTrib>1.0000</qTrib><vUnTrib>100.00</vUnTrib><indTot>1</indTot>"
         "</prod><imposto><ICMS><ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC>"
         "<vBC>100.00</vBC><pICMS>12.00</pICMS><vICMS>12.00</vICMS></ICMS00></ICMS><PIS>"
         "<PISNT><CST>07</CST></PISNT></PIS><COFINS><COFINSNT><CST>07</CST></COFINSNT>"
         "</COFINS></imposto></det>";
}

// An invoice of about 5 KB once signed, with the signature template after infNFe.
std::string Invoice(int aNumber) {
  std::string items;
  // Four items of 100.00 with 12.00 of ICMS each make the 400.00 and 48.00 written as fixed text
  // in the total below. Change the count or the item values together with those totals.
  for (int i = 1; i <= 4; ++i) items += Item(i);
  // The Id is written twice, on infNFe and after the # of the Reference URI, and both must stay
  // equal for the reference to resolve. The digest, signature value and certificate elements start
  // empty. There is no white space between elements, since it would count as content in the
  // canonical form.
  return "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"" + Id(aNumber) +
         "\" versao=\"2.00\"><ide><cUF>35</cUF><cNF>12345678</cNF><natOp>VENDA DE MERCADORIA"
         "</natOp><indPag>0</indPag><mod>55</mod><serie>1</serie><nNF>" +
         std::to_string(aNumber) +
         "</nNF><dEmi>2011-04-15</dEmi><tpNF>1</tpNF><cMunFG>3550308</cMunFG><tpImp>1</tpImp>"
         "<tpEmis>1</tpEmis><cDV>6</cDV><tpAmb>2</tpAmb><finNFe>1</finNFe><procEmi>0</procEmi>"
         "<verProc>kelNFe 0.1</verProc></ide><emit><CNPJ>12345678000195</CNPJ><xNome>EMPRESA "
         "TESTE LTDA</xNome><enderEmit><xLgr>RUA DAS FLORES</xLgr><nro>100</nro><xBairro>CENTRO"
         "</xBairro><cMun>3550308</cMun><xMun>SAO PAULO</xMun><UF>SP</UF><CEP>01001000</CEP>"
         "</enderEmit><IE>123456789012</IE><CRT>3</CRT></emit><dest><CNPJ>11222333000181</CNPJ>"
         "<xNome>CLIENTE TESTE SA</xNome><enderDest><xLgr>AVENIDA BRASIL</xLgr><nro>2000</nro>"
         "<xBairro>JARDIM AMERICA</xBairro><cMun>3304557</cMun><xMun>RIO DE JANEIRO</xMun>"
         "<UF>RJ</UF></enderDest><IE>ISENTO</IE></dest>" +
         items +
         "<total><ICMSTot><vBC>400.00</vBC><vICMS>48.00</vICMS><vBCST>0.00</vBCST><vST>0.00"
         "</vST><vProd>400.00</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc>"
         "<vII>0.00</vII><vIPI>0.00</vIPI><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS><vOutro>0.00"
         "</vOutro><vNF>400.00</vNF></ICMSTot></total><transp><modFrete>9</modFrete></transp>"
         "</infNFe><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
         "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
         "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/><Reference "
         "URI=\"#" +
         Id(aNumber) +
         "\"><Transforms><Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-"
         "signature\"/><Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
         "</Transforms><DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
         "<DigestValue></DigestValue></Reference></SignedInfo><SignatureValue></SignatureValue>"
         "<KeyInfo><X509Data><X509Certificate></X509Certificate></X509Data></KeyInfo></Signature>"
         "</NFe>";
}

// Makes a deleter type out of a C free function. The function is a template argument, so a
// unique_ptr using it stores no extra pointer, and whatever the function returns is dropped.
template <auto F>
struct Deleter {
  template <class T>
  void operator()(T* p) const { F(p); }
};

// Runs a PEM writer against a memory BIO and returns what it wrote. The object goes through as
// void*, so one signature serves both the certificate and the key; the writer casts it back.
std::string Pem(int (*aWrite)(BIO*, void*), void* aObject) {
  std::unique_ptr<BIO, Deleter<BIO_free>> bio(BIO_new(BIO_s_mem()));
  aWrite(bio.get(), aObject);
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, which has no terminating zero, so the text is
  // copied by length before the BIO is freed on return.
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

// One RSA-2048 key with a self-signed certificate in the memory store, the 50 unsigned and
// the 50 signed invoices.
struct Setup {
  std::shared_ptr<const kel::certstore::PrivateKey> Key;
  // Both vectors have the same order: index i holds invoice number i + 1, before and after
  // signing.
  std::vector<std::string> Unsigned, Signed;

  Setup() {
    // An exception here or below leaves the static in Data() unbuilt, so the next call to Data()
    // runs the whole constructor again.
    if (!kel::runtime::Start()) throw std::runtime_error(kel::runtime::StartError());
    std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>> key(EVP_RSA_gen(2048));
    std::unique_ptr<X509, Deleter<X509_free>> cert(X509_new());
    // X.509 versions are numbered from zero, so 2 means a version 3 certificate.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from one hour ago until 365 days from now, both counted in seconds from the current
    // time.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * 365);
    // The name belongs to the certificate and must not be freed here. Setting the same name as
    // issuer further down is what makes the certificate self-issued.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("EMPRESA BENCH:12345678000195"),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    // Signing comes last because the signature covers the fields set above; a later change to one
    // of them would invalidate it.
    X509_sign(cert.get(), key.get(), EVP_sha256());
    const std::string certPem = Pem(
        [](BIO* b, void* c) { return PEM_write_bio_X509(b, static_cast<X509*>(c)); }, cert.get());
    const std::string keyPem = Pem(
        [](BIO* b, void* k) {
          // With no cipher and no passphrase the key is written as unencrypted PEM.
          return PEM_write_bio_PrivateKey(b, static_cast<EVP_PKEY*>(k), nullptr, nullptr, 0,
                                          nullptr, nullptr);
        },
        key.get());
    kel::certstore::Store store;
    store.Open(kel::certstore::slMemory, "MY", kel::certstore::omReadWrite);
    const std::string thumbprint = store.AddPem(certPem, keyPem).Thumbprint();
    Key = kel::certstore::AcquireKey(1, kel::certstore::kSoftwareProvider, thumbprint);
    // Stops here on a missing key, since Key() dereferences this pointer without a check.
    if (!Key) throw std::runtime_error("no key");
    kel::xml::DigitalSignature engine;
    for (int i = 1; i <= kInvoices; ++i) {
      Unsigned.push_back(Invoice(i));
      kel::xml::XmlDocument doc;
      doc.LoadXml(Unsigned.back());
      // The engine outlives each document of this loop, so it must be pointed at the new
      // document's Signature before every Sign. The text is taken from the document only
      // afterwards, when it holds the signature.
      engine.SetSignature(kel::xml::SelectSingleNode(doc, "//ds:Signature", kDSig));
      engine.Sign(Key, kel::xml::wkiCertificates | kel::xml::wkiPurge);
      Signed.push_back(doc.Xml());
    }
  }
};

// Built on the first call and kept until the program ends. That call generates the key and signs
// 50 invoices, so the benchmarks make it before their timed loops.
const Setup& Data() {
  static const Setup s;
  return s;
}

// A borrowed pointer: the Setup object keeps the key alive, and callers must not free it.
EVP_PKEY* Key() { return static_cast<EVP_PKEY*>(Data().Key->Handle()); }

// What a signature covers besides the invoice: a SignedInfo's length of bytes.
std::string SignedInfoBytes(const std::string& aSigned) {
  // The end tag has 13 characters, which are added to include it: a start at 100 and an end tag at
  // 900 give 813 bytes. These are the bytes as serialised, not the canonical form that an XML
  // signature covers.
  const size_t from = aSigned.find("<SignedInfo>");
  return aSigned.substr(from, aSigned.find("</SignedInfo>") + 13 - from);
}

// The caller passes the engine, which lets the same steps run with a shared or a fresh one. The
// document is local, so a shared engine has to get the new Signature node before it signs again.
void SignOne(kel::xml::DigitalSignature& aEngine, const std::string& aText) {
  kel::xml::XmlDocument doc;
  doc.LoadXml(aText);
  aEngine.SetSignature(kel::xml::SelectSingleNode(doc, "//ds:Signature", kDSig));
  aEngine.Sign(Data().Key, kel::xml::wkiCertificates | kel::xml::wkiPurge);
  // Serialising belongs to the measured work, and the result is handed over so that the compiler
  // can't drop it.
  benchmark::DoNotOptimize(doc.Xml());
}

bool VerifyOne(kel::xml::DigitalSignature& aEngine, const std::string& aText) {
  kel::xml::XmlDocument doc;
  doc.LoadXml(aText);
  aEngine.SetSignature(kel::xml::SelectSingleNode(doc, "//ds:Signature", kDSig));
  return aEngine.Verify();
}

void BareSign(const std::string& aData) {
  // An RSA-2048 signature takes 2048 / 8 = 256 bytes. The size variable goes in as the room
  // available and comes back as the length written.
  std::vector<unsigned char> sig(256);
  std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>> ctx(EVP_MD_CTX_new());
  size_t size = sig.size();
  EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, Key());
  EVP_DigestSign(ctx.get(), sig.data(), &size, reinterpret_cast<const unsigned char*>(aData.data()),
                 aData.size());
  benchmark::DoNotOptimize(sig.data());
}

// The floor of a verification: parse the invoice, canonicalise it and take its SHA-1, and one
// RSA verification of its SignedInfo.
bool BareVerify(const std::string& aText, const std::string& aSignedInfo,
                const std::vector<unsigned char>& aValue) {
  kel::xml::XmlDocument doc;
  doc.LoadXml(aText);
  xmlChar* c14n = nullptr;
  // A null node set canonicalises the whole document, Signature included, in inclusive C14N 1.0
  // without comments. The buffer is allocated by libxml2 and has to be released with xmlFree once
  // it is digested.
  const int n = xmlC14NDocDumpMemory(static_cast<xmlDocPtr>(doc.Handle()), nullptr, XML_C14N_1_0,
                                     nullptr, 0, &c14n);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned mdSize = 0;
  EVP_Digest(c14n, static_cast<size_t>(n), md, &mdSize, EVP_sha1(), nullptr);
  xmlFree(c14n);
  // The digest is compared with nothing; it is computed for its cost alone and must be kept from
  // being optimised away.
  benchmark::DoNotOptimize(md);
  std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>> ctx(EVP_MD_CTX_new());
  EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha1(), nullptr, Key());
  // OpenSSL returns 1 for a match, 0 for a mismatch and possibly a negative value for an error, so
  // only 1 counts as verified.
  return EVP_DigestVerify(ctx.get(), aValue.data(), aValue.size(),
                          reinterpret_cast<const unsigned char*>(aSignedInfo.data()),
                          aSignedInfo.size()) == 1;
}

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration aTime) { return std::chrono::duration<double, std::milli>(aTime).count(); }

// Each side per 50 invoices and their ratio.
void Report(benchmark::State& state, Clock::duration aEngine, Clock::duration aBare) {
  // The durations are sums over the whole run: 500 ms in 10 iterations is reported as 50 ms per 50
  // invoices. The ratio needs no division, as the iteration count cancels out.
  const double n = static_cast<double>(state.iterations());
  state.counters["engine_ms"] = Ms(aEngine) / n;
  state.counters["bare_ms"] = Ms(aBare) / n;
  state.counters["ratio"] = Ms(aEngine) / Ms(aBare);
}

// One iteration: the 50 invoices signed one at a time (load, set the signature, sign,
// serialise), then 50 bare RSA-2048 SHA-1 signatures with the same key, timed apart in the
// same run; the counters give each per 50 and their ratio. Argument 1: an engine of its own
// for each invoice, as a component made per call has.
void BM_Sign50VsBareRsa(benchmark::State& state) {
  const Setup& data = Data();
  std::vector<std::string> signedInfos;  // what each of the 50 signatures covers
  for (const std::string& text : data.Signed) signedInfos.push_back(SignedInfoBytes(text));
  kel::xml::DigitalSignature shared;
  Clock::duration engine{}, bare{};
  for (auto _ : state) {
    // The benchmark's own time column covers both sides together. The clock readings split them:
    // t1 ends the engine's part and starts the bare one.
    const auto t0 = Clock::now();
    for (const std::string& text : data.Unsigned) {
      if (state.range(0)) {
        // Built and destroyed inside the timed part, so argument 1 includes the engine's set-up
        // for each invoice, while the shared engine is made before the loop.
        kel::xml::DigitalSignature own;
        SignOne(own, text);
      } else {
        SignOne(shared, text);
      }
    }
    const auto t1 = Clock::now();
    for (const std::string& signedInfo : signedInfos) BareSign(signedInfo);
    engine += t1 - t0;
    bare += Clock::now() - t1;
  }
  Report(state, engine, bare);
  state.counters["invoice_bytes"] = static_cast<double>(data.Signed.front().size());
}
BENCHMARK(BM_Sign50VsBareRsa)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same 50 verified (load, set the signature, verify) next to 50 bare verifications with
// the parse and canonicalisation of each invoice.
void BM_Verify50VsBare(benchmark::State& state) {
  const Setup& data = Data();
  std::vector<std::string> signedInfos;
  std::vector<std::vector<unsigned char>> values;
  for (const std::string& text : data.Signed) {
    signedInfos.push_back(SignedInfoBytes(text));
    // The bare check runs over the SignedInfo bytes as serialised, so it needs signatures made
    // over exactly those bytes. They are prepared here, outside the timed loop, instead of being
    // read from the invoices.
    std::vector<unsigned char> sig(256);
    size_t size = sig.size();
    std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>> ctx(EVP_MD_CTX_new());
    EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, Key());
    EVP_DigestSign(ctx.get(), sig.data(), &size,
                   reinterpret_cast<const unsigned char*>(signedInfos.back().data()),
                   signedInfos.back().size());
    values.push_back(sig);
  }
  kel::xml::DigitalSignature shared;
  Clock::duration engine{}, bare{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (const std::string& text : data.Signed) {
      bool ok;
      if (state.range(0)) {
        kel::xml::DigitalSignature own;
        ok = VerifyOne(own, text);
      } else {
        ok = VerifyOne(shared, text);
      }
      if (!ok) state.SkipWithError(shared.Error().c_str());
    }
    const auto t1 = Clock::now();
    // The three vectors were filled in the same order, so index i pairs an invoice with its own
    // bytes and signature. A failed check marks the run as an error, so it can't pass for a valid
    // timing.
    for (int i = 0; i < kInvoices; ++i)
      if (!BareVerify(data.Signed[i], signedInfos[i], values[i])) state.SkipWithError("bare");
    engine += t1 - t0;
    bare += Clock::now() - t1;
  }
  Report(state, engine, bare);
}
BENCHMARK(BM_Verify50VsBare)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The text signer's own work on an invoice in the plain form, beside RSA: reading its elements
// and writing infNFe's canonical form.
void BM_PlainTextReadAndCanonical(benchmark::State& state) {
  // Uses an unsigned invoice and never calls Data(), so this benchmark needs no key or
  // certificate.
  const std::string text = Invoice(1);
  for (auto _ : state) {
    const auto doc = kel::xml::PlainText::Read(text);
    // An empty result means the reader did not accept the text; throwing stops the run before the
    // result is dereferenced.
    if (!doc) throw std::runtime_error("the invoice is no plain text");
    benchmark::DoNotOptimize(doc->Canonical(1).size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PlainTextReadAndCanonical);

}  // namespace
