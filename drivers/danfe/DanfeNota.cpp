/*
 * Parses an XML text with libxml2 and copies each invoice in it into a NotaDanfe made of plain
 * strings and flags. LerNotas gathers the infNFe and infProt elements wherever they stand, fills a
 * note from each infNFe through ReadNota and then adds the protocol that carries the same key.
 * Child, FirstElement, Content and Text accept a null node, so an absent element travels down the
 * calls as null and ends as an empty string, not as an error. The nodes belong to the document
 * held by LerNotas, while the strings are copies that outlive it.
 */
#include "DanfeNota.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "kelNFELib.hpp"
#include "platform/rtl/SysUtils.h"

namespace kel::danfe {

namespace {

constexpr const char* kNFeNamespace = "http://www.portalfiscal.inf.br/nfe";

// Frees the whole tree, so no node pointer may be used after its DocPtr is gone.
struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// Elements of the NF-e namespace or of none (a bare infNFe as the dataset writes it).
bool IsElement(const xmlNode* n, const char* aName) {
  if (!n || n->type != XML_ELEMENT_NODE || std::strcmp(reinterpret_cast<const char*>(n->name), aName) != 0)
    return false;
  return !n->ns || !n->ns->href ||
         std::strcmp(reinterpret_cast<const char*>(n->ns->href), kNFeNamespace) == 0;
}

// Looks at direct children and stops at the first match; elements that may repeat (det, vol, dup,
// detPag) need their own loops.
const xmlNode* Child(const xmlNode* n, const char* aName) {
  if (!n) return nullptr;
  for (const xmlNode* c = n->children; c; c = c->next)
    if (IsElement(c, aName)) return c;
  return nullptr;
}

// The first element child of any name: the ICMS00 ... ICMSSN900 group inside ICMS.
const xmlNode* FirstElement(const xmlNode* n) {
  if (!n) return nullptr;
  for (const xmlNode* c = n->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return c;
  return nullptr;
}

// xmlNodeGetContent returns a new buffer that has to be released with xmlFree, hence the copy. An
// absent element and an empty one give the same empty string.
std::string Content(const xmlNode* n) {
  if (!n) return {};
  xmlChar* t = xmlNodeGetContent(n);
  std::string s = t ? reinterpret_cast<const char*>(t) : "";
  xmlFree(t);
  return s;
}

// The text of the element at a path of child names: "enderEmit/xLgr".
std::string Text(const xmlNode* n, std::string_view aPath) {
  // Each round descends one name. For "gIBSUF/vIBSUF" the first round leaves "vIBSUF", the second
  // finds no slash, takes the rest and empties the path. A missing step makes n null, which ends
  // the loop with an empty result.
  while (n && !aPath.empty()) {
    const std::size_t slash = aPath.find('/');
    const std::string name(aPath.substr(0, slash));
    n = Child(n, name.c_str());
    aPath = slash == std::string_view::npos ? std::string_view{} : aPath.substr(slash + 1);
  }
  return Content(n);
}

// A missing attribute gives an empty string, like a missing element in Text.
std::string Attribute(const xmlNode* n, const char* aName) {
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(aName));
  std::string s = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return s;
}

// Walks n and its following siblings depth first, so aOut is in document order. Elements with
// other names are descended into, which is how an invoice is found under any wrapper; a match is
// not searched for further matches inside it.
void Collect(const xmlNode* n, const char* aName, std::vector<const xmlNode*>& aOut) {
  for (; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (IsElement(n, aName))
      aOut.push_back(n);
    else
      Collect(n->children, aName, aOut);
  }
}

// Filled by position: the order must be that of the fields of Endereco. As they are all strings, a
// swap would compile and print the wrong data.
Endereco ReadEndereco(const xmlNode* e) {
  return {Text(e, "xLgr"), Text(e, "nro"),  Text(e, "xCpl"), Text(e, "xBairro"),
          Text(e, "xMun"), Text(e, "UF"),   Text(e, "CEP"),  Text(e, "fone")};
}

ItemDanfe ReadItem(const xmlNode* det) {
  ItemDanfe it;
  const xmlNode* prod = Child(det, "prod");
  it.nItem = Attribute(det, "nItem");
  it.cProd = Text(prod, "cProd");
  it.xProd = Text(prod, "xProd");
  it.NCM = Text(prod, "NCM");
  it.CFOP = Text(prod, "CFOP");
  it.uCom = Text(prod, "uCom");
  it.qCom = Text(prod, "qCom");
  it.vUnCom = Text(prod, "vUnCom");
  it.vProd = Text(prod, "vProd");
  // infAdProd is a child of det, beside prod, not inside it.
  it.infAdProd = Text(det, "infAdProd");
  const xmlNode* imposto = Child(det, "imposto");
  // The group's name varies with the tax situation, so it is taken by position. Whichever of CST
  // and CSOSN the group lacks stays empty.
  const xmlNode* icms = FirstElement(Child(imposto, "ICMS"));
  it.orig = Text(icms, "orig");
  it.CST = Text(icms, "CST");
  it.CSOSN = Text(icms, "CSOSN");
  it.vBC = Text(icms, "vBC");
  it.vICMS = Text(icms, "vICMS");
  it.pICMS = Text(icms, "pICMS");
  // Amounts are read from IPITrib alone; an IPI with another group leaves both fields empty.
  const xmlNode* ipi = Child(Child(imposto, "IPI"), "IPITrib");
  it.vIPI = Text(ipi, "vIPI");
  it.pIPI = Text(ipi, "pIPI");
  return it;
}

// inf must not be null, as its children and parent are read directly. The protocol fields stay
// empty here and are filled by LerNotas.
NotaDanfe ReadNota(const xmlNode* inf) {
  NotaDanfe n;
  n.versao = Attribute(inf, "versao");
  // A prefix test: "4.00" sets the flag, "3.10" or a missing versao does not.
  n.Leiaute400 = n.versao.rfind("4.", 0) == 0;
  std::string id = Attribute(inf, "Id");
  // The Id is the key with "NFe" in front. It is cut because chNFe in the protocol has no prefix,
  // and LerNotas compares the two.
  n.Chave = id.rfind("NFe", 0) == 0 ? id.substr(3) : id;
  const xmlNode* ide = Child(inf, "ide");
  n.cUF = Text(ide, "cUF");
  n.natOp = Text(ide, "natOp");
  n.mod = Text(ide, "mod");
  n.serie = Text(ide, "serie");
  n.nNF = Text(ide, "nNF");
  n.dEmi = Text(ide, "dEmi");
  // dEmi may thus hold a plain date or a date with time and offset, depending on the element the
  // note has.
  if (n.dEmi.empty()) n.dEmi = Text(ide, "dhEmi");
  n.dSaiEnt = Text(ide, "dSaiEnt");
  n.hSaiEnt = Text(ide, "hSaiEnt");
  if (const std::string dh = Text(ide, "dhSaiEnt"); !dh.empty()) {
    n.dSaiEnt = dh;
    // In YYYY-MM-DDThh:mm:ss the time takes positions 11 to 18, so at least 19 characters are
    // needed. A shorter text replaces the date but leaves hSaiEnt as it was.
    if (dh.size() >= 19) n.hSaiEnt = dh.substr(11, 8);
  }
  n.tpNF = Text(ide, "tpNF");
  n.tpImp = Text(ide, "tpImp");
  n.tpEmis = Text(ide, "tpEmis");
  n.tpAmb = Text(ide, "tpAmb");
  n.dhCont = Text(ide, "dhCont");
  n.xJust = Text(ide, "xJust");

  const xmlNode* emit = Child(inf, "emit");
  n.EmitCNPJ = Text(emit, "CNPJ");
  n.EmitCPF = Text(emit, "CPF");
  n.EmitNome = Text(emit, "xNome");
  n.EmitFantasia = Text(emit, "xFant");
  n.EmitIE = Text(emit, "IE");
  n.EmitIEST = Text(emit, "IEST");
  n.EmitIM = Text(emit, "IM");
  n.CRT = Text(emit, "CRT");
  n.EmitEnd = ReadEndereco(Child(emit, "enderEmit"));

  const xmlNode* dest = Child(inf, "dest");
  n.DestCNPJ = Text(dest, "CNPJ");
  n.DestCPF = Text(dest, "CPF");
  n.DestNome = Text(dest, "xNome");
  n.DestIE = Text(dest, "IE");
  n.DestEnd = ReadEndereco(Child(dest, "enderDest"));

  for (const xmlNode* c = inf->children; c; c = c->next)
    if (IsElement(c, "det")) n.Itens.push_back(ReadItem(c));

  const xmlNode* total = Child(inf, "total");
  const xmlNode* tot = Child(total, "ICMSTot");
  n.vBC = Text(tot, "vBC");
  n.vICMS = Text(tot, "vICMS");
  n.vBCST = Text(tot, "vBCST");
  n.vST = Text(tot, "vST");
  n.vProd = Text(tot, "vProd");
  n.vFrete = Text(tot, "vFrete");
  n.vSeg = Text(tot, "vSeg");
  n.vDesc = Text(tot, "vDesc");
  n.vOutro = Text(tot, "vOutro");
  n.vIPI = Text(tot, "vIPI");
  n.vNF = Text(tot, "vNF");
  n.vFCP = Text(tot, "vFCP");
  n.vFCPST = Text(tot, "vFCPST");
  n.vII = Text(tot, "vII");
  n.vIPIDevol = Text(tot, "vIPIDevol");
  n.vPIS = Text(tot, "vPIS");
  n.vCOFINS = Text(tot, "vCOFINS");
  n.vICMSUFDest = Text(tot, "vICMSUFDest");
  // The flag tells a group that is absent from one whose values are empty; the strings alone could
  // not. The same holds for TemIS, TemISSQN and TemFatura.
  if (const xmlNode* ibscbs = Child(total, "IBSCBSTot")) {
    n.TemIBSCBS = true;
    n.vBCIBSCBS = Text(ibscbs, "vBCIBSCBS");
    const xmlNode* ibs = Child(ibscbs, "gIBS");
    n.vIBSUF = Text(ibs, "gIBSUF/vIBSUF");
    n.vIBSMun = Text(ibs, "gIBSMun/vIBSMun");
    n.vIBS = Text(ibs, "vIBS");
    n.vCBS = Text(ibscbs, "gCBS/vCBS");
  }
  if (const xmlNode* is = Child(total, "ISTot")) {
    n.TemIS = true;
    n.vIS = Text(is, "vIS");
  }
  // A direct child of total, read whether or not the groups above are present.
  n.vNFTot = Text(total, "vNFTot");
  if (const xmlNode* iss = Child(total, "ISSQNtot")) {
    n.TemISSQN = true;
    n.vServ = Text(iss, "vServ");
    n.vBCISS = Text(iss, "vBC");
    n.vISS = Text(iss, "vISS");
  }

  const xmlNode* transp = Child(inf, "transp");
  n.modFrete = Text(transp, "modFrete");
  const xmlNode* tr = Child(transp, "transporta");
  n.TranspCNPJ = Text(tr, "CNPJ");
  n.TranspCPF = Text(tr, "CPF");
  n.TranspNome = Text(tr, "xNome");
  n.TranspIE = Text(tr, "IE");
  n.TranspEnder = Text(tr, "xEnder");
  n.TranspMun = Text(tr, "xMun");
  n.TranspUF = Text(tr, "UF");
  const xmlNode* veic = Child(transp, "veicTransp");
  n.Placa = Text(veic, "placa");
  n.PlacaUF = Text(veic, "UF");
  n.RNTC = Text(veic, "RNTC");
  // Text tolerates a null node but reading children does not, so the loops over transp, cobr and
  // pag test it first.
  for (const xmlNode* c = transp ? transp->children : nullptr; c; c = c->next)
    if (IsElement(c, "vol"))
      n.Volumes.push_back({Text(c, "qVol"), Text(c, "esp"), Text(c, "marca"), Text(c, "nVol"),
                           Text(c, "pesoL"), Text(c, "pesoB")});

  const xmlNode* cobr = Child(inf, "cobr");
  if (const xmlNode* fat = Child(cobr, "fat")) {
    n.TemFatura = true;
    n.nFat = Text(fat, "nFat");
    n.vOrig = Text(fat, "vOrig");
    n.vDescFat = Text(fat, "vDesc");
    n.vLiq = Text(fat, "vLiq");
  }
  // Duplicates do not depend on fat: without it they are still collected, and TemFatura stays
  // false.
  for (const xmlNode* c = cobr ? cobr->children : nullptr; c; c = c->next)
    if (IsElement(c, "dup")) n.Duplicatas.push_back({Text(c, "nDup"), Text(c, "dVenc"), Text(c, "vDup")});

  const xmlNode* adic = Child(inf, "infAdic");
  n.infAdFisco = Text(adic, "infAdFisco");
  n.infCpl = Text(adic, "infCpl");

  n.DestIdEstrangeiro = Text(dest, "idEstrangeiro");
  n.vTotTrib = Text(tot, "vTotTrib");
  const xmlNode* pag = Child(inf, "pag");
  n.vTroco = Text(pag, "vTroco");
  for (const xmlNode* c = pag ? pag->children : nullptr; c; c = c->next)
    if (IsElement(c, "detPag"))
      n.Pagamentos.push_back(
          {Text(c, "tPag"), Text(c, "xPag"), Text(c, "vPag"), Text(c, "indPag")});
  // infNFeSupl stands beside infNFe in the NFe element, outside the signed part.
  const xmlNode* supl = Child(inf->parent, "infNFeSupl");
  // When infNFe is the root its parent is the document node, which has no infNFeSupl child, so
  // both strings stay empty.
  n.qrCode = rtl::Trim(Text(supl, "qrCode"));
  n.urlChave = Text(supl, "urlChave");
  return n;
}

// Describes the last libxml2 error of this thread, so it must be called right after the failed
// read. The message usually ends in a line break, which is cut before the line number is added.
std::string ParseError() {
  const xmlError* e = xmlGetLastError();
  if (!e || !e->message) return "documento vazio ou ilegível";
  std::string m = e->message;
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  return m + " (linha " + std::to_string(e->line) + ")";
}

}  // namespace

// Gives the notes in document order, and at least one: a text without infNFe raises instead of
// returning an empty list. The size limit comes from xmlReadMemory, which takes the length as an
// int.
std::vector<NotaDanfe> LerNotas(std::string_view aXml) {
  if (aXml.size() > static_cast<std::size_t>(INT32_MAX))
    throw EkelException("O XML informado é grande demais para o DANFE.");
  // libxml2's global set-up before this thread's first use of it, which would race with
  // another thread's first DANFE without it (a host that loads the driver alone).
  static const bool prepared = (xmlInitParser(), true);
  (void)prepared;
  // Clears what an earlier parse on this thread left, so that ParseError cannot report it for this
  // text.
  xmlResetLastError();
  // The text arrives as UTF-8 whatever its declaration says; no DTD, no entities, no network.
  DocPtr doc(xmlReadMemory(aXml.data(), static_cast<int>(aXml.size()), "danfe.xml", "UTF-8",
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) throw EkelException("O XML informado para o DANFE é inválido: " + ParseError());
  // An NF-e has no document type; one declared inline could only expand entities.
  if (doc->intSubset)
    throw EkelException("O XML informado para o DANFE é inválido: declaração DOCTYPE não é aceita.");
  std::vector<const xmlNode*> infs;
  Collect(xmlDocGetRootElement(doc.get()), "infNFe", infs);
  if (infs.empty())
    throw EkelException("O XML informado para o DANFE não contém NF-e (elemento infNFe).");
  std::vector<const xmlNode*> prots;
  // Protocols are gathered from the whole document because they are paired by key, not by where
  // they stand.
  Collect(xmlDocGetRootElement(doc.get()), "infProt", prots);

  std::vector<NotaDanfe> notas;
  notas.reserve(infs.size());
  for (const xmlNode* inf : infs) {
    NotaDanfe n = ReadNota(inf);
    for (const xmlNode* p : prots) {
      // Without the test for an empty key, a note with no Id would match a protocol with no chNFe,
      // both texts being empty. The first match wins, and a note without one keeps nProt, dhRecbto
      // and cStat empty.
      if (Text(p, "chNFe") != n.Chave || n.Chave.empty()) continue;
      n.nProt = Text(p, "nProt");
      n.dhRecbto = Text(p, "dhRecbto");
      n.cStat = Text(p, "cStat");
      break;
    }
    notas.push_back(std::move(n));
  }
  return notas;
}

}  // namespace kel::danfe
