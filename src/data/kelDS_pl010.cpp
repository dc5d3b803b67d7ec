/*
 * Writes layout 4.00 notes by walking a tree of elements instead of calling one builder per group.
 * LoadTemplate merges the field paths of the template into FRoot, and IndexNodes numbers the
 * nodes. For each note, BuildNFe checks it, computes the key, lets MarkLive stamp the nodes that
 * can have content, and has Write go down the stamped branches. FParents, FLive and FFieldNodes
 * are all tied to the node numbers, so they must be rebuilt whenever the tree is. Cursors matter
 * as well: a repeated element moves its table, and the fields below it read the current record.
 */
#include "data/kelDS_pl010.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <map>

#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "foundation/kelUtils.h"

namespace kel {

namespace {

// One field of the template with its place in the XML: a path of element names separated by "/",
// whose last step may start with "@" for an attribute, and the rank that orders it among the
// others.
struct TPlace {
  const TXmlField* Field;
  TXmlDataSet* Table;
  std::string Path;
  int Order;
};

// Splits a path at each "/": "infNFe/det/@nItem" gives three steps. An empty path gives one empty
// step, and a trailing "/" adds one.
std::vector<std::string> Steps(const std::string& aPath) {
  std::vector<std::string> out;
  std::string::size_type start = 0;
  while (start <= aPath.size()) {
    const auto slash = aPath.find('/', start);
    out.push_back(aPath.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

}  // namespace

void TkelDS_pl010::LoadTemplate() {
  // Everything derived from the previous template goes before the base class loads the new one, as
  // the nodes point to fields and tables of the old.
  FRoot = TNode{};
  FVIBS = nullptr;
  FVIBSNode = -1;
  FParents.clear();
  FAlways.clear();
  FFieldNodes.clear();
  FLive.clear();
  TkelNFeCustomDataSet::LoadTemplate();
  try {
    // The paths and orders are the template's, as the engine read it.
    std::vector<TPlace> places;
    std::map<std::string, TXmlDataSet*> repeated;  // element path -> its group
    for (const TModeloDataSets::TGrupo& group : Modelo()->Grupos) {
      TXmlDataSet& table = FindDataSet(group.Nome);
      if (group.Atributos.HasAttribute("repete"))
        repeated[group.Atributos.Attribute("repete")] = &table;
      for (const TDefinicaoModelo& def : group.Campos) {
        // A field without a path has no place in the XML: it can be filled, but no node is made
        // for it.
        if (!def.HasAttribute("caminho")) continue;
        const ds::Field* f = table.FindField(def.Attribute("nome"));
        if (!f) continue;
        places.push_back(TPlace{static_cast<const TXmlField*>(f), &table, def.Attribute("caminho"),
                                std::atoi(def.Attribute("ordem").c_str())});
      }
    }
    if (places.empty())
      throw CreateFmt<EkelDataSetLoadTemplateException>(
          "Erro no arquivo %s . O modelo não traz os caminhos do leiaute 4.00.", {XMLDicionario()});
    // Children are appended in the order the places are visited, so this sort sets the order of
    // the elements. Being stable, it keeps the template's order for equal ranks.
    std::stable_sort(places.begin(), places.end(),
                     [](const TPlace& a, const TPlace& b) { return a.Order < b.Order; });
    for (const TPlace& p : places) {
      TNode* node = &FRoot;
      std::string path;
      for (const std::string& step : Steps(p.Path)) {
        path += (path.empty() ? "" : "/") + step;
        const bool attribute = !step.empty() && step[0] == '@';
        auto it = std::find_if(node->Children.begin(), node->Children.end(), [&](const TNode& c) {
          return c.Tag == step && !c.Field;
        });
        // Intermediate steps share an existing element, but the last step always makes a new node.
        // "infNFe/ide/cUF" followed by "infNFe/ide/cNF" reuses infNFe and ide and adds one leaf.
        if (it == node->Children.end() || path == p.Path) {
          TNode child;
          child.Tag = attribute ? step.substr(1) : step;
          child.Attribute = attribute;
          const auto r = repeated.find(path);
          if (r != repeated.end()) child.Repeats = r->second;
          node->Children.push_back(std::move(child));
          it = node->Children.end() - 1;
        }
        // Growing a Children vector can move the nodes in it, so the pointer is taken after the
        // insertion and none is kept from one place to the next. Lasting references use the
        // numbers given by IndexNodes.
        node = &*it;
      }
      node->Field = p.Field;
      if (p.Path == "infNFe/det/imposto/IBSCBS/gIBSCBS/vIBS") FVIBS = p.Field;
    }
    // One row per table and one entry per field, holding the number of the field's node; -1 stays
    // for fields without a path.
    for (const auto& t : ListDataSets())
      FFieldNodes.emplace_back(static_cast<std::size_t>(t->FieldCount()), -1);
    IndexNodes(FRoot, -1);
    // The size is known only now, because IndexNodes adds one entry to FParents per node.
    FLive.assign(FParents.size(), 0);
    // The note and item parts: every group of the item (H and what hangs from it) opens with
    // an item, every other group with the note.
    std::vector<TXmlDataSet*> note, item;
    TXmlDataSet& h = FindDataSet("H");
    // H must be the first of the item parts: MarkLive and Write recognise the item table as
    // FItemParts.front().
    item.push_back(&h);
    for (const auto& t : ListDataSets()) {
      if (t.get() == &h) continue;
      const TXmlDataSet* m = t.get();
      while (m && !m->XMLMasterSource().empty() && m != &h) m = &FindDataSet(m->XMLMasterSource());
      (m == &h ? item : note).push_back(t.get());
    }
    FNoteParts = std::move(note);
    FItemParts = std::move(item);
  } catch (...) {
    // A failure part way leaves no half-built tree: the tables and all that refers to them go
    // together before the error is passed on.
    Unbind();
    FRoot = TNode{};
    FFieldNodes.clear();
    FParents.clear();
    FLive.clear();
    throw;
  }
}

void TkelDS_pl010::IndexNodes(TNode& aNode, int aParent) {
  // Id first, as every note this library wrote before has it, then the other attributes; the
  // elements keep their schema order.
  auto& kids = aNode.Children;
  // After this the first Attributes children are the attributes and the rest are elements, which
  // is how WriteOnce splits them. Children versao, Id, ide become Id, versao, ide, with Attributes
  // at 2.
  if (std::any_of(kids.begin(), kids.end(), [](const TNode& c) { return c.Attribute; })) {
    const auto ids = std::stable_partition(
        kids.begin(), kids.end(), [](const TNode& c) { return c.Attribute && c.Tag == "Id"; });
    aNode.Attributes = static_cast<std::size_t>(
        std::stable_partition(ids, kids.end(), [](const TNode& c) { return c.Attribute; }) -
        kids.begin());
  }
  // The number is the node's position in FParents, so a parent always has a lower number than its
  // children. The recursion comes after the reordering, so numbers follow the order of writing.
  aNode.Index = static_cast<int>(FParents.size());
  FParents.push_back(aParent);
  if (const TXmlField* f = aNode.Field) {
    const auto& tables = ListDataSets();
    const auto t = std::find_if(tables.begin(), tables.end(),
                                [&](const auto& x) { return x.get() == f->Owner(); });
    FFieldNodes[static_cast<std::size_t>(t - tables.begin())]
               [static_cast<std::size_t>(f->Index())] = aNode.Index;
    // Fields that ask for an empty tag are listed apart, because MarkLive has to mark them even
    // when the note never fills them.
    if (f->GeraTagVazia()) FAlways.push_back(aNode.Index);
    if (f == FVIBS) FVIBSNode = aNode.Index;
  }
  for (TNode& c : aNode.Children) IndexNodes(c, aNode.Index);
}

void TkelDS_pl010::MarkLive() {
  // A new pass number makes all earlier stamps stale at once, with no need to clear FLive for each
  // note.
  ++FPass;
  auto mark = [&](int aNode) {
    // Climbs from a node to the root and stops at the first ancestor already stamped in this pass,
    // since everything above it is stamped too. A start of -1, a field without a node, does
    // nothing.
    for (int n = aNode; n >= 0 && FLive[static_cast<std::size_t>(n)] != FPass;
         n = FParents[static_cast<std::size_t>(n)])
      FLive[static_cast<std::size_t>(n)] = FPass;
  };
  const auto& tables = ListDataSets();
  for (std::size_t t = 0; t < tables.size(); ++t)
    for (int f : tables[t]->WrittenFields()) mark(FFieldNodes[t][static_cast<std::size_t>(f)]);
  // Lists the detail tables this note really uses, so that Write repositions only those for each
  // item. H is left out because Write moves it itself.
  FItemsRead.clear();
  for (TXmlDataSet* t : FItemParts)
    if (t != FItemParts.front() && !t->WrittenFields().empty()) FItemsRead.push_back(t);
  for (int n : FAlways) mark(n);
  // gIBSCBS/vIBS is computed from the group's state and city values when left empty.
  if (FVIBSNode >= 0 &&
      FLive[static_cast<std::size_t>(FParents[static_cast<std::size_t>(FVIBSNode)])] == FPass)
    mark(FVIBSNode);
}

void TkelDS_pl010::ComputeId() {
  CheckIde();
  TXmlDataSet& a = Group('A');
  TXmlDataSet& b = Group('B');
  b.First();
  // The key takes the year and month of the date the date-time starts with.
  const std::string key =
      GerarChaveNFe2(Campo("dhEmi_B").AsString().substr(0, 10), Campo("cUF_B").AsString(), Campo("CNPJ_C02").AsString(),
                     Campo("cNF_B").AsString(), Campo("tpEmis_B").AsString(), Campo("nNF_B").AsString(),
                     Campo("serie_B").AsString(), Campo("mod_B").AsString());
  a.Edit();
  a.FieldByName("Id_A").SetAsString("NFe" + key);
  a.Post();
  b.Edit();
  ds::Field& cnf = b.FieldByName("cNF_B");
  // The code is stored with leading zeros, "123" as "00000123". The key was computed above, before
  // this change.
  cnf.SetAsString(FillZeros(cnf.AsString(), 8));
  // The check digit is the last digit of the key. The test for an empty key is needed because
  // size() - 1 would wrap around and substr would throw.
  b.FieldByName("cDV_B").SetAsString(key.empty() ? std::string() : key.substr(key.size() - 1));
  b.Post();
}

// Id and cDV are not checked because ComputeId overwrites them. cNF is checked in the padded form
// it will have in the XML: "1234" is tested as "00001234".
std::string TkelDS_pl010::ForaDoPadrao(const TXmlField& aField, std::string_view aValue) const {
  const std::string& name = aField.FieldName();
  if (name == "Id_A" || name == "cDV_B") return std::string();
  if (name == "cNF_B") return aField.ForaDoPadrao(FillZeros(aValue, 8));
  return aField.ForaDoPadrao(aValue);
}

void TkelDS_pl010::BuildNFe(std::string& aOut) {
  SetActiveMasterSource(true);
  CheckIde();
  // A note of another layout (a 2.00 lot read under pl_010) would be written as 4.00 with its
  // values in the wrong places.
  Group('A').First();
  const std::string versao = Campo("versao_A").AsString();
  // A note that leaves the version empty is accepted and goes on as 4.00.
  if (!versao.empty() && versao != "4.00")
    throw CreateFmt<EkelNFeVersaoManualException>(
        "A NF-e é do leiaute %s e a versão de esquema pl_010 escreve o leiaute 4.00: utilize pl_006j "
        "(manual 4.0) para o leiaute 2.00.",
        {versao});
  if (Campo("mod_B").AsString() == "65") CheckNFCe();
  // The key comes before the marking because it fills Id, cNF and cDV, and MarkLive looks at the
  // fields written so far.
  ComputeId();
  MarkLive();
  // The root is only a holder for the tree and has no tag of its own.
  for (const TNode& n : FRoot.Children)
    if (n.Tag == "infNFe") Write(aOut, n);
}

// Stops at the first rule broken, with the note's number in the message. It runs before the key is
// computed, so a refused note is left without a new Id.
void TkelDS_pl010::CheckNFCe() {
  const std::string nNF = Campo("nNF_B").AsString();
  const auto falha = [&](const std::string& aTexto) {
    throw CreateFmt<EkelNFeCheckParams>("NFC-e (modelo 65) número %s: %s", {nNF, aTexto});
  };
  if (const std::string v = Campo("indFinal_B").AsString(); v != "1")
    falha("indFinal deve ser 1 (operação com consumidor final), não \"" + v + "\".");
  // 1 in person, 4 delivered to the door, 5 in person outside the shop: the NFC-e's kinds.
  if (const std::string v = Campo("indPres_B").AsString(); v != "1" && v != "4" && v != "5")
    falha(
        "indPres deve ser 1 (presencial), 4 (entrega a domicílio) ou 5 (presencial fora do "
        "estabelecimento), não \"" +
        v + "\".");
  TXmlDataSet& pagamentos = FindDataSet("DETPAG");
  bool pago = false;
  // One payment with tPag filled is enough, and the loop ends there.
  for (pagamentos.First(); !pagamentos.Eof() && !pago; pagamentos.Next())
    pago = !pagamentos.FieldByName("tPag_YA").AsString().empty();
  if (!pago) falha("o grupo de pagamento (pag/detPag com tPag) é obrigatório.");
  // The recipient is optional; one given must be a document that exists.
  Group('E').First();
  if (const std::string cnpj = Campo("CNPJ_E02").AsString();
      !cnpj.empty() && !ValidarCNPJ(cnpj, true))
    falha("o CNPJ do destinatário " + cnpj + " não é válido.");
  if (const std::string cpf = Campo("CPF_E03").AsString(); !cpf.empty() && !ValidarCPF(cpf))
    falha("o CPF do destinatário " + cpf + " não é válido.");
}

void TkelDS_pl010::Write(std::string& aOut, const TNode& aNode) {
  // An unstamped node ends the descent, so the branches the note does not use cost no table reads.
  if (FLive[static_cast<std::size_t>(aNode.Index)] != FPass) return;
  if (!aNode.Repeats) {
    WriteOnce(aOut, aNode);
    return;
  }
  TXmlDataSet& t = *aNode.Repeats;
  const bool items = !FItemParts.empty() && &t == FItemParts.front();
  // The table's cursor drives the repetition: each record writes the element once, with the fields
  // below it reading that record. An empty table writes nothing.
  for (t.First(); !t.Eof(); t.Next()) {
    // A detail finds the current item's record on every read until its cursor is put there.
    if (items)
      for (TXmlDataSet* part : FItemsRead) part->First();
    WriteOnce(aOut, aNode);
  }
}

void TkelDS_pl010::WriteOnce(std::string& aOut, const TNode& aNode) {
  if (aNode.Field) {
    // The sum stands in only for a value left empty; one given in the note is written as it is.
    if (aNode.Field == FVIBS && aNode.Field->Text().empty())
      AppendComputedVIBS(aOut, *aNode.Field);
    else
      AppendFieldXml(aOut, *aNode.Field);
    return;
  }
  const std::size_t start = aOut.size();
  aOut.append("<").append(aNode.Tag);
  const std::vector<TNode>& kids = aNode.Children;
  for (std::size_t i = 0; i < aNode.Attributes; ++i) {
    if (FLive[static_cast<std::size_t>(kids[i].Index)] != FPass) continue;
    const std::size_t blank = aOut.size();
    // The separating blank goes in first and is taken back if the attribute adds nothing, so an
    // empty attribute leaves no gap in the tag.
    aOut += ' ';
    AppendFieldXml(aOut, *kids[i].Field);
    if (aOut.size() == blank + 1) aOut.resize(blank);
  }
  aOut += '>';
  // Measured after the attributes, so an element that has attributes but no content counts as
  // empty and is removed along with them.
  const std::size_t content = aOut.size();
  for (std::size_t i = aNode.Attributes; i < kids.size(); ++i) Write(aOut, kids[i]);
  // An element without content is not written: the groups of a choice the note does not fill,
  // the optional groups it leaves empty.
  if (aOut.size() == content)
    aOut.resize(start);
  else
    aOut.append("</").append(aNode.Tag).append(">");
}

void TkelDS_pl010::AppendComputedVIBS(std::string& aOut, const TXmlField& aField) const {
  // Copied into strings because strtod needs a terminated text. If just one of the two is empty it
  // counts as zero.
  const std::string uf(Campo("vIBSUF_UB12").Text()), mun(Campo("vIBSMun_UB12").Text());
  if (uf.empty() && mun.empty()) return;
  // Cents, so that the sum of two values of two decimals is exact.
  auto cents = [](const std::string& v) { return std::llround(std::strtod(v.c_str(), nullptr) * 100.0); };
  // "1.10" and "2.05" become 110 and 205, and 315 is written as "3.15". The two-digit format keeps
  // the zero in a total such as 305, "3.05".
  const long long total = cents(uf) + cents(mun);
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", total / 100, total % 100);
  aOut.append("<").append(aField.Tag()).append(">").append(text).append("</").append(aField.Tag()).append(">");
}

}  // namespace kel
