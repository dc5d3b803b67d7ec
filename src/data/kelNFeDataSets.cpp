/*
 * Runs the life of one note and writes its XML. Incluir opens the note parts, IncluirItem and
 * SalvarItem open and post the item parts, and Salvar posts what is still open, has BuildNFe write
 * the text and adds it to the lot. The builders append to a single string in element order and
 * read the current record of each table, so the result depends on where the cursors stand. Several
 * of them remember the length of the string and cut it back when an element turns out empty.
 */
#include "data/kelNFeDataSets.h"

#include <algorithm>

#include "data/kelNFeXMLField.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "foundation/kelUtils.h"
#include "platform/xml/XmlDocument.h"

namespace kel {

namespace {

using ds::TDataSetState;

// Incluir opens one record in each of these. Repeated groups such as NREF, DUP and OBSFISCO are
// not listed, so a new note starts without records in them.
constexpr std::string_view kNoteParts[] = {"A", "B", "C", "D", "E", "F", "G", "X", "W",
                                           "Y", "Z", "REBOQUE", "VOL", "LACRE", "PROCREF",
                                           "OBSCONT", "MANAGER"};
// H has to stay first: SettleItemParts skips the front entry as the table that drives the item
// loop. Appending and posting follow this order too, so H is handled before the other parts.
constexpr std::string_view kItemParts[] = {"H", "I", "J", "K", "L", "M", "N", "O", "P",
                                           "Q", "R", "S", "T", "U", "V", "DI", "ADI", "L1"};

// Guards the calls to Post, which is meant for a table with a record open for editing or
// inserting.
bool InEditMode(const ds::DataSet& t) {
  return t.State() == TDataSetState::dsEdit || t.State() == TDataSetState::dsInsert;
}

bool OneOf(const std::string& aValue, std::initializer_list<std::string_view> aCodes) {
  return std::find(aCodes.begin(), aCodes.end(), aValue) != aCodes.end();
}

// Resumes display updates of every table however the block ends.
class ControlsSuspended {
 public:
  // Keeps a reference to the list, not a copy. The list must outlive this object and hold the same
  // tables at the end, so that each disabled table is enabled again.
  explicit ControlsSuspended(const std::vector<std::unique_ptr<TXmlDataSet>>& aTables)
      : FTables(aTables) {
    for (const auto& t : FTables) t->DisableControls();
  }
  ~ControlsSuspended() {
    for (const auto& t : FTables) t->EnableControls();
  }
  ControlsSuspended(const ControlsSuspended&) = delete;
  ControlsSuspended& operator=(const ControlsSuspended&) = delete;

 private:
  const std::vector<std::unique_ptr<TXmlDataSet>>& FTables;
};

}  // namespace

TkelNFeCustomDataSet::TkelNFeCustomDataSet() { SetActiveMasterSource(true); }
TkelNFeCustomDataSet::~TkelNFeCustomDataSet() = default;

// Accepts either case: 'e' becomes 'E' and reads slot 4. The result is null for a character that
// is not a letter, and for every letter while no template is bound.
TXmlDataSet* TkelNFeCustomDataSet::Letra(char aLetter) const {
  if (aLetter >= 'a' && aLetter <= 'z') aLetter = static_cast<char>(aLetter - 'a' + 'A');
  if (aLetter < 'A' || aLetter > 'Z') return nullptr;
  return FLetters[static_cast<std::size_t>(aLetter - 'A')];
}

// For builders that cannot go on without the table: where Letra gives null, this raises.
TXmlDataSet& TkelNFeCustomDataSet::Group(char aLetter) const {
  TXmlDataSet* t = Letra(aLetter);
  if (!t) throw CreateFmt<EkelDataSetException>("Parte %s não encontrada.", {std::string(1, aLetter)});
  return *t;
}

// Every field of these tables is made here, and the container's Campo casts to this class without
// a check. Another field class would break that cast.
std::unique_ptr<TXmlField> TkelNFeCustomDataSet::CreateXmlField(const TDefinicaoModelo& aDefinition,
                                                                int aSize) {
  return std::make_unique<TkelNFeXMLField>(aDefinition.Nome, aSize, aDefinition.Campo,
                                           aDefinition.Valor("rec"));
}

// The letters and part lists only point to tables owned elsewhere, so dropping them frees nothing.
void TkelNFeCustomDataSet::Unbind() {
  FLetters.fill(nullptr);
  FNoteParts.clear();
  FItemParts.clear();
}

void TkelNFeCustomDataSet::LoadTemplate() {
  Unbind();  // the engine has just freed the tables these pointed to
  TkelXMLDataSet::LoadTemplate();
  // Bound only once every group is found: a template refused here frees its tables.
  std::array<TXmlDataSet*, 26> letters{};
  std::vector<TXmlDataSet*> noteParts, itemParts;
  // If a name is not found and FindDataSet raises, the members are still as Unbind left them:
  // Letra gives null and both part lists are empty. NREF, DUP and OBSFISCO are not looked up here
  // but when the note is built.
  for (char c = 'A'; c <= 'Z'; ++c)
    letters[static_cast<std::size_t>(c - 'A')] = &FindDataSet(std::string(1, c));
  for (std::string_view name : kNoteParts) noteParts.push_back(&FindDataSet(name));
  for (std::string_view name : kItemParts) itemParts.push_back(&FindDataSet(name));
  FLetters = letters;
  FNoteParts = std::move(noteParts);
  FItemParts = std::move(itemParts);
}

void TkelNFeCustomDataSet::CheckDicionario() const {
  if (XMLDicionario().empty())
    throw EkelNfeDataSetConfigException("Arquivo Estrutura do XML não configurado.");
}

void TkelNFeCustomDataSet::CheckIde() const {
  if (Group('B').IsEmpty())
    throw EkelNFeDataSetException(
        "Parte B - Identificaçãcão da Nota Fiscal eletrônica não foi preenchida.");
}

// ---- The note cycle ----

void TkelNFeCustomDataSet::Incluir() {
  // A refusal while the tables are cleared or opened is not passed on. The caller sees it only in
  // State, which is then dsBrowse instead of dsInsert.
  try {
    ClearDataSets();
    FState = TDataSetState::dsInsert;
    for (TXmlDataSet* t : FNoteParts) t->Append();
  } catch (const EkelNFeDataSetException&) {
    FState = TDataSetState::dsBrowse;
  }
}

// One item at a time: an open item must be saved or cancelled before the next. If a part refuses
// its new record the method returns quietly and StateItem does not become dsInsert.
void TkelNFeCustomDataSet::IncluirItem() {
  if (FStateItem == TDataSetState::dsEdit || FStateItem == TDataSetState::dsInsert)
    throw EkelNFeDataSetException("Item não salvo");
  try {
    for (TXmlDataSet* t : FItemParts) t->Append();
  } catch (const EkelNFeDataSetException&) {
    return;
  }
  FStateItem = TDataSetState::dsInsert;
}

// Posts only the parts that are open, so Salvar can call it even when the last item was already
// saved.
void TkelNFeCustomDataSet::SalvarItem() {
  CheckDicionario();
  for (TXmlDataSet* t : FItemParts)
    if (InEditMode(*t)) t->Post();
  FStateItem = TDataSetState::dsBrowse;
}

void TkelNFeCustomDataSet::IncluirCobranca() { IncluirPart("DUP"); }
void TkelNFeCustomDataSet::SalvarCobranca() { SalvarPart("DUP"); }

void TkelNFeCustomDataSet::Salvar() {
  // Outside the try block, so a missing template reaches the caller, while an
  // EkelNFeDataSetException raised further down is swallowed.
  CheckDicionario();
  try {
    SalvarItem();
    for (TXmlDataSet* t : FNoteParts)
      if (InEditMode(*t)) {
        t->Post();
        // The builders read the current record, so each part is put back on its first one.
        t->First();
      }
    // The repeated groups (NREF, DUP ...) may still hold the record the caller filled last
    // (saving it is optional for the caller): keep it when it has content, as IncluirPart
    // would, and drop an empty one, so that reading the group does not lose or refuse it.
    for (const auto& t : ListDataSets())
      if (InEditMode(*t)) {
        if (HasContent(*t))
          t->Post();
        else
          t->Cancel();
      }
    // The builders only append. Text left by a note refused halfway would otherwise end up in
    // front of the next one.
    FNoteXml.clear();
    BuildNFe(FNoteXml);
    // Reached only when BuildNFe returns, so a partly written note never enters the lot. FState
    // changes after it and therefore stays as it was on a refusal.
    FLoteNFe.Add(FNoteXml);
    FState = TDataSetState::dsBrowse;
  } catch (const EkelNFeDataSetException&) {
    // The writer refused the note: it stays open and out of the lot.
  }
}

// Drops the records of the open note and its item. The lot is not touched here, so notes saved
// earlier remain in it.
void TkelNFeCustomDataSet::Cancelar() {
  ControlsSuspended suspended(ListDataSets());
  ClearDataSets();
  FState = TDataSetState::dsBrowse;
  FStateItem = TDataSetState::dsBrowse;
}

// ---- The access key ----

void TkelNFeCustomDataSet::WriteId(const std::string& aKey, std::size_t aCNFWidth) {
  TXmlDataSet& a = Group('A');
  TXmlDataSet& b = Group('B');
  a.Edit();
  a.FieldByName("Id_A03").SetAsString("NFe" + aKey);
  a.Post();
  // Read back after Post, so the digit comes from what the field really holds. The test for empty
  // below keeps size() - 1 from wrapping round.
  const std::string id = a.FieldByName("Id_A03").AsString();
  b.Edit();
  ds::Field& cnf = b.FieldByName("cNF_B03");
  cnf.SetAsString(FillZeros(cnf.AsString(), aCNFWidth));
  b.FieldByName("cDV_B23").SetAsString(id.empty() ? std::string() : id.substr(id.size() - 1));
  b.Post();
}

// Builds the key from fields of B and the issuer's CNPJ in C, read from their current records, and
// stores it through WriteId with a cNF width of 9. It runs on every build, so an Id set by the
// caller is overwritten.
void TkelNFeCustomDataSet::ComputeId() {
  // Without B the key has nothing to be built from; refuse the note the way the ide writer does.
  CheckIde();
  Group('B').First();
  const std::string key = GerarChaveNFe1(
      Campo("dEmi_B09").AsString(), Campo("cUF_B02").AsString(), Campo("CNPJ_C02").AsString(),
      Campo("cNF_B03").AsString(), Campo("nNF_B08").AsString(), Campo("serie_B07").AsString(),
      Campo("mod_B06").AsString());
  WriteId(key, 9);
}

// ---- Shared pieces ----

void TkelNFeCustomDataSet::Element(std::string& aOut, TXmlDataSet& aTable, std::string_view aTag,
                                   std::initializer_list<std::string_view> aNames) const {
  aOut.append("<").append(aTag).append(">");
  AppendFieldsXml(aOut, aTable, aNames);
  aOut.append("</").append(aTag).append(">");
}

// The tag stays on the table after the call, so code that writes the same table later must set its
// own tag or accept this one.
void TkelNFeCustomDataSet::GroupAs(std::string& aOut, TXmlDataSet& aTable, std::string_view aTag) {
  if (aTable.TagXML() != aTag) aTable.SetTagXML(std::string(aTag));
  AppendGroupXml(aOut, aTable);
}

void TkelNFeCustomDataSet::SettleItemParts() {
  // A detail finds the current item's record on every read until its cursor is put there;
  // putting it there once per item keeps the reads of a long note cheap.
  for (TXmlDataSet* t : FItemParts)
    if (t != FItemParts.front()) t->First();
}

// Writes the records with whatever tag the table already has, so callers set it first. The cursor
// ends past the last record.
void TkelNFeCustomDataSet::EachGroupXml(std::string& aOut, TXmlDataSet& aTable) {
  for (aTable.First(); !aTable.Eof(); aTable.Next()) AppendGroupXml(aOut, aTable);
}

// Writes each declaration with its additions inside. If the text is 100 characters long, the
// opening tag takes it to 104; when the DI record adds nothing it is still 104, is cut back to
// 100, and the additions of that declaration are skipped too.
void TkelNFeCustomDataSet::ImportDeclarations(std::string& aOut) {
  TXmlDataSet& di = FindDataSet("DI");
  TXmlDataSet& adi = FindDataSet("ADI");
  for (di.First(); !di.Eof(); di.Next()) {
    const std::size_t start = aOut.size();
    aOut += "<DI>";
    const std::size_t content = aOut.size();
    AppendGroupXml(aOut, di);
    if (aOut.size() == content) {  // a declaration without values is not written
      aOut.resize(start);
      continue;
    }
    for (adi.First(); !adi.Eof(); adi.Next()) Wrapped(aOut, "adi", [&] { AppendGroupXml(aOut, adi); });
    aOut += "</DI>";
  }
}

namespace {

// Codes that go to the Outr group only when the caller asks for the extended set. Code 99 is
// absent because the callers test it themselves.
const std::initializer_list<std::string_view> kOutrCodes = {
    "49", "50", "51", "52", "53", "54", "55", "56", "60", "61", "62", "63",
    "64", "65", "66", "67", "70", "71", "72", "73", "74", "75", "98"};

}  // namespace

// The CST picks one inner group, and the outer PIS pair is written in any case. Code 49 gives
// PISOutr when aExtended is true and an empty PIS pair when it is false. In the templates the
// letter after @ names the group and the parentheses hold the field.
void TkelNFeCustomDataSet::PISByCST(std::string& aOut, bool aExtended) {
  const std::string cst = Group('Q').FieldByName("CST_Q06").AsString();
  aOut += "<PIS>";
  if (OneOf(cst, {"01", "02"}))
    AppendTemplate(aOut, "<PISAliq>@q(CST_Q06)@q(VBC_Q07)@q(PPIS_Q08)@q(VPIS_Q09)</PISAliq>");
  else if (cst == "03")
    AppendTemplate(aOut, "<PISQtde>@q(CST_Q06)@q(QBCPROD_Q10)@q(VALIQPROD_Q11)@q(VPIS_Q09)</PISQtde>");
  else if (OneOf(cst, {"04", "06", "07", "08", "09"}))
    AppendTemplate(aOut, "<PISNT>@q(CST_Q06)</PISNT>");
  else if (cst == "99" || (aExtended && OneOf(cst, kOutrCodes)))
    AppendTemplate(
        aOut, "<PISOutr>@q(CST_Q06)@q(VBC_Q07)@q(PPIS_Q08)@q(QBCPROD_Q10)@q(VALIQPROD_Q11)@q(VPIS_Q09)</PISOutr>");
  aOut += "</PIS>";
}

// Follows the same branches as PISByCST but reads group S, so a change to the code lists usually
// belongs in both.
void TkelNFeCustomDataSet::COFINSByCST(std::string& aOut, bool aExtended) {
  const std::string cst = Group('S').FieldByName("CST_S06").AsString();
  aOut += "<COFINS>";
  if (OneOf(cst, {"01", "02"}))
    AppendTemplate(aOut, "<COFINSAliq>@s(CST_S06)@s(VBC_S07)@s(PCOFINS_S08)@s(VCOFINS_S11)</COFINSAliq>");
  else if (cst == "03")
    AppendTemplate(aOut,
                   "<COFINSQtde>@s(CST_S06)@s(QBCPROD_S09)@s(VALIQPROD_S10)@s(VCOFINS_S11)</COFINSQtde>");
  else if (OneOf(cst, {"04", "06", "07", "08", "09"}))
    AppendTemplate(aOut, "<COFINSNT>@s(CST_S06)</COFINSNT>");
  else if (cst == "99" || (aExtended && OneOf(cst, kOutrCodes)))
    AppendTemplate(aOut,
                   "<COFINSOutr>@s(CST_S06)@s(VBC_S07)@s(PCOFINS_S08)@s(QBCPROD_S09)@s(VALIQPROD_S10)"
                   "@s(VCOFINS_S11)</COFINSOutr>");
  aOut += "</COFINS>";
}

// Leaves the transp element open: the volumes have to go inside it, and BuildTransp closes it
// after them.
void TkelNFeCustomDataSet::TranspHead(std::string& aOut) {
  AppendTemplate(aOut, "<transp>@x(modFrete_X02)");
  Wrapped(aOut, "transporta", [&] {
    AppendTemplate(aOut, "@x(CNPJ_X04)@x(CPF_X05)@x(xNome_X06)@x(IE_X07)@x(xEnder_X08)@x(xMun_X09)@x(UF_X10)");
  });
  Wrapped(aOut, "retTransp", [&] {
    AppendTemplate(aOut, "@x(vServ_X12)@x(vBCRet_X13)@x(pICMSRet_X14)@x(vICMSRet_X15)@x(CFOP_X16)@x(cMunFG_X17)");
  });
  Wrapped(aOut, "veicTransp", [&] { AppendTemplate(aOut, "@x(placa_X19)@x(UF_X20)@x(RNTC_X21)"); });
  TXmlDataSet& reboque = FindDataSet("REBOQUE");
  reboque.SetTagXML("reboque");
  EachGroupXml(aOut, reboque);
}

void TkelNFeCustomDataSet::Volumes(std::string& aOut) {
  TXmlDataSet& vol = FindDataSet("VOL");
  TXmlDataSet& lacre = FindDataSet("LACRE");
  // The vol tag is written by hand below so that the seals can go inside it. A tag on the table
  // would wrap the fields a second time.
  vol.SetTagXML("");
  lacre.SetTagXML("lacres");
  for (vol.First(); !vol.Eof(); vol.Next()) {
    const std::size_t start = aOut.size();
    aOut += "<vol>";
    const std::size_t content = aOut.size();
    AppendGroupXml(aOut, vol);
    // A volume without values is taken back together with its opening tag, and its seals are not
    // written either.
    if (aOut.size() == content) {
      aOut.resize(start);
      continue;
    }
    EachGroupXml(aOut, lacre);  // the seals of this volume only: LACRE is its detail
    aOut += "</vol>";
  }
}

// ---- The builders ----

void TkelNFeCustomDataSet::BuildNFe(std::string& aOut) {
  SetActiveMasterSource(true);
  BuildInfNFe(aOut);
  BuildIde(aOut);
  BuildEmit(aOut);
  BuildAvulsa(aOut);
  BuildDest(aOut);
  BuildLocais(aOut);
  BuildDet(aOut);
  BuildTotal(aOut);
  BuildTransp(aOut);
  BuildCobr(aOut);
  BuildInfAdic(aOut);
  aOut += "</infNFe>";
}

void TkelNFeCustomDataSet::BuildInfNFe(std::string& aOut) {
  // Must come before anything is written: it sets the Id used in this tag, and also the cNF and
  // cDV that BuildIde writes afterwards.
  ComputeId();
  TXmlDataSet& a = Group('A');
  aOut += "<infNFe ";
  // Both fields are written inside the start tag, as its attributes, which is why the closing
  // bracket is added by hand afterwards.
  AppendFieldsXml(aOut, a, {"Id_A03"});
  aOut += " ";
  AppendFieldsXml(aOut, a, {"versao_A02"});
  aOut += ">";
}

void TkelNFeCustomDataSet::BuildIde(std::string& aOut) {
  CheckIde();
  TXmlDataSet& b = Group('B');
  aOut += "<ide>";
  AppendFieldsXml(aOut, b, {"cUF_B02", "cNF_B03", "natOp_B04", "indPag_B05", "mod_B06", "serie_B07",
                            "nNF_B08", "dEmi_B09", "dSaiEnt_B10", "tpNF_B11", "cMunFG_B12"});
  // The references stand between cMunFG and tpImp, so the fields of B are written in two runs.
  BuildNFRef(aOut);
  AppendFieldsXml(aOut, b, {"tpImp_B21", "tpEmis_B22", "cDV_B23", "tpAmb_B24", "finNFe_B25",
                            "procEmi_B26", "verProc_B27"});
  aOut += "</ide>";
}

void TkelNFeCustomDataSet::BuildNFRef(std::string& aOut) {
  TXmlDataSet& nref = FindDataSet("NREF");
  for (nref.First(); !nref.Eof(); nref.Next())
    Wrapped(aOut, "NFref", [&] {
      // A reference is either an access key or the details of an older note. A filled refNFe wins
      // and the other fields of the record are ignored; null and empty both lead to refNF.
      if (!nref.FieldByName("refNFe_B13").AsString().empty())
        AppendFieldsXml(aOut, nref, {"refNFe_B13"});
      else
        Element(aOut, nref, "refNF", {"cUF_B15", "AAMM_B16", "CNPJ_B17", "mod_B18", "serie_B19", "nNF_B20"});
    });
}

void TkelNFeCustomDataSet::BuildEmit(std::string& aOut) {
  AppendTemplate(
      aOut,
      "<emit>@c(CNPJ_C02)@c(xNome_C03)@c(xFant_C04)<enderEmit>@c(xLgr_C06)@c(nro_C07)"
      "@c(xCpl_C08)@c(xBairro_C09)@c(cMun_C10)@c(xMun_C11)@c(UF_C12)@c(CEP_C13)@c(cPais_C14)"
      "@c(xPais_C15)@c(fone_C16)</enderEmit>@c(IE_C17)@c(IEST_C18)@c(IM_C19)@c(CNAE_C20)</emit>");
}

void TkelNFeCustomDataSet::BuildAvulsa(std::string& aOut) {
  GroupAs(aOut, Group('D'), "avulsa");
}

// With a CPF filled, or neither document ever given, nothing is added to what the fields wrote.
// With a CNPJ given as empty and no CPF, the length has not changed and an empty CNPJ element is
// written.
void TkelNFeCustomDataSet::DestDocumento(std::string& aOut, TXmlDataSet& aE) const {
  const std::size_t before = aOut.size();
  AppendFieldsXml(aOut, aE, {"CNPJ_E02", "CPF_E03"});
  // Null is a CNPJ never given; empty, one given without digits ("E02||", "CNPJ_E02=").
  const ds::Field& cnpj = aE.FieldByName("CNPJ_E02");
  if (aOut.size() == before && !cnpj.IsNull() && cnpj.Text().empty()) aOut += "<CNPJ></CNPJ>";
}

// Two conditions must hold: the layout of this class has the element, and the loaded template
// defines the field. FindField allows for a template without it, where FieldByName would insist on
// it.
void TkelNFeCustomDataSet::VTotTrib(std::string& aOut, const TXmlDataSet& aTable, std::string_view aName) const {
  if (!LeiauteComVTotTrib()) return;
  if (const ds::Field* f = aTable.FindField(aName)) AppendFieldXml(aOut, static_cast<const TXmlField&>(*f));
}

// The dest and enderDest tags are written whatever the fields hold; only the fields between them
// depend on the data.
void TkelNFeCustomDataSet::BuildDest(std::string& aOut) {
  TXmlDataSet& e = Group('E');
  aOut += "<dest>";
  DestDocumento(aOut, e);
  AppendFieldsXml(aOut, e, {"xNome_E04"});
  aOut += "<enderDest>";
  AppendFieldsXml(aOut, e, {"xLgr_E06", "nro_E07", "xCpl_E08", "xBairro_E09", "cMun_E10", "xMun_E11",
                            "UF_E12", "CEP_E13", "cPais_E14", "xPais_E15", "fone_E16"});
  aOut += "</enderDest>";
  AppendFieldsXml(aOut, e, {"IE_E17", "ISUF_E18"});
  aOut += "</dest>";
}

void TkelNFeCustomDataSet::BuildLocais(std::string& aOut) {
  GroupAs(aOut, Group('F'), "retirada");
  GroupAs(aOut, Group('G'), "entrega");
}

void TkelNFeCustomDataSet::BuildDet(std::string& aOut) { DetItems(aOut, false); }

// Writes one det per record of H. aISSQNAfterII only moves ISSQN: true puts it right after II,
// false after COFINSST, and either way it is written once.
void TkelNFeCustomDataSet::DetItems(std::string& aOut, bool aISSQNAfterII) {
  TXmlDataSet& h = Group('H');
  for (h.First(); !h.Eof(); h.Next()) {
    // Has to follow each move of H, before the first read of a detail, so that every part stands
    // on the record of this item.
    SettleItemParts();
    AppendTemplate(aOut, "<det @h(nItem_H02)>");
    BuildProd(aOut);
    aOut += "<imposto>";
    VTotTrib(aOut, Group('M'), "vTotTrib_M02");
    BuildICMS(aOut);
    BuildIPI(aOut);
    GroupAs(aOut, Group('P'), "II");
    if (aISSQNAfterII) GroupAs(aOut, Group('U'), "ISSQN");
    BuildPIS(aOut);
    GroupAs(aOut, Group('R'), "PISST");
    BuildCOFINS(aOut);
    GroupAs(aOut, Group('T'), "COFINSST");
    if (!aISSQNAfterII) GroupAs(aOut, Group('U'), "ISSQN");
    aOut += "</imposto>";
    AppendGroupXml(aOut, Group('V'));
    aOut += "</det>";
  }
}

void TkelNFeCustomDataSet::BuildProd(std::string& aOut) {
  aOut += "<prod>";
  // The product's own fields come first, then the import declarations, then the details for
  // special kinds of product. The order of these calls is the order in the XML.
  AppendGroupXml(aOut, Group('I'));
  ImportDeclarations(aOut);
  ProdDetails(aOut);
  aOut += "</prod>";
}

// J is written once from its current record, while K and L may hold several records per item and
// are written in a loop.
void TkelNFeCustomDataSet::ProdDetails(std::string& aOut) {
  GroupAs(aOut, Group('J'), "veicProd");
  Group('K').SetTagXML("med");
  EachGroupXml(aOut, Group('K'));
  Group('L').SetTagXML("arma");
  EachGroupXml(aOut, Group('L'));
  BuildComb(aOut);
}

// The inner groups are nested calls to Wrapped on the same string, so each one lands inside comb
// in the order of the calls. BuildCombICMS is apart from the rest and receives the L1 table
// already found here.
void TkelNFeCustomDataSet::BuildComb(std::string& aOut) {
  TXmlDataSet& l1 = FindDataSet("L1");
  Wrapped(aOut, "comb", [&] {
    AppendFieldsXml(aOut, l1, {"cProdANP_L102", "CODIF_L103", "qTemp_L104"});
    Wrapped(aOut, "CIDE", [&] { AppendFieldsXml(aOut, l1, {"qBCProd_L106", "vAliqProd_L107", "vCIDE_L108"}); });
    BuildCombICMS(aOut, l1);
    Wrapped(aOut, "ICMSInter", [&] { AppendFieldsXml(aOut, l1, {"vBCICMSSTDest_L115", "vICMSSTDest_L116"}); });
    Wrapped(aOut, "ICMSCons", [&] {
      AppendFieldsXml(aOut, l1, {"vBCICMSSTCons_L118", "vICMSSTCons_L119", "UFcons_L120"});
    });
  });
}

void TkelNFeCustomDataSet::BuildCombICMS(std::string& aOut, TXmlDataSet& aL1) {
  Wrapped(aOut, "ICMS", [&] {
    AppendFieldsXml(aOut, aL1, {"vBCICMS_L110", "vICMS_L111", "vBCICMSST_L112", "vICMSST_L113"});
  });
}

// The inner tag depends on the CST: 20 gives ICMS20, while 40, 41 and 50 all share ICMS40. The tag
// is set anew for each item because it stays on the table.
void TkelNFeCustomDataSet::BuildICMS(std::string& aOut) {
  TXmlDataSet& n = Group('N');
  const std::string cst = n.FieldByName("CST_N12").AsString();
  std::string tag;
  if (OneOf(cst, {"00", "10", "20", "30", "51", "60", "70", "90"}))
    tag = "ICMS" + cst;
  else if (OneOf(cst, {"40", "41", "50"}))
    tag = "ICMS40";
  // An unknown CST gets no inner wrapper: a wrapper left from an earlier item would name a
  // situation this item does not have.
  n.SetTagXML(tag);
  aOut += "<ICMS>";
  AppendGroupXml(aOut, n);
  aOut += "</ICMS>";
}

// Codes 00, 49, 50 and 99 write the taxed group IPITrib, the other listed codes write IPINT with
// the CST alone. For a CST in neither list nothing is written, not even the IPI tags, unlike PIS
// and COFINS.
void TkelNFeCustomDataSet::BuildIPI(std::string& aOut) {
  const std::string cst = Group('O').FieldByName("CST_O09").AsString();
  if (OneOf(cst, {"00", "49", "50", "99"}))
    AppendTemplate(aOut,
                   "<IPI>@o(clEnq_O02)@o(CNPJProd_O03)@o(cSelo_O04)@o(qSelo_O05)@o(cEnq_O06)"
                   "<IPITrib>@o(CST_O09)@o(vBC_O10)@o(qUnid_O11)@o(vUnid_O12)@o(pIPI_O13)"
                   "@o(vIPI_O14)</IPITrib></IPI>");
  else if (OneOf(cst, {"01", "02", "03", "04", "05", "51", "52", "53", "54", "55"}))
    AppendTemplate(aOut,
                   "<IPI>@o(clEnq_O02)@o(CNPJProd_O03)@o(cSelo_O04)@o(qSelo_O05)@o(cEnq_O06)"
                   "<IPINT>@o(CST_O09)</IPINT></IPI>");
}

void TkelNFeCustomDataSet::BuildPIS(std::string& aOut) { PISByCST(aOut, false); }
void TkelNFeCustomDataSet::BuildCOFINS(std::string& aOut) { COFINSByCST(aOut, false); }

void TkelNFeCustomDataSet::BuildTotal(std::string& aOut) {
  // The template stops before the end of ICMSTot so that vTotTrib can be added as its last
  // element. The closing tag is written after it.
  AppendTemplate(aOut,
                 "<total><ICMSTot>@w(vBC_W03)@w(vICMS_W04)@w(vBCST_W05)@w(vST_W06)@w(vProd_W07)"
                 "@w(vFrete_W08)@w(vSeg_W09)@w(vDesc_W10)@w(vII_W11)@w(vIPI_W12)@w(vPIS_W13)"
                 "@w(vCOFINS_W14)@w(vOutro_W15)@w(vNF_W16)");
  VTotTrib(aOut, Group('W'), "vTotTrib_W16a");
  aOut += "</ICMSTot>";
  Wrapped(aOut, "ISSQNtot", [&] {
    for (std::string_view name : {"vServ_W18", "vBC_W19", "vISS_W20", "vPIS_W21", "vCOFINS_W22"})
      AppendFieldXml(aOut, Campo(name));
  });
  Wrapped(aOut, "retTrib", [&] {
    for (std::string_view name : {"vRetPIS_W24", "vRetCOFINS_W25", "vRetCSLL_W26", "vBCIRRF_W27",
                                  "vIRRF_W28", "vBCRetPrev_W29", "vRetPrev_W30"})
      AppendFieldXml(aOut, Campo(name));
  });
  aOut += "</total>";
}

void TkelNFeCustomDataSet::BuildTransp(std::string& aOut) {
  TranspHead(aOut);
  Volumes(aOut);
  aOut += "</transp>";
}

void TkelNFeCustomDataSet::BuildCobr(std::string& aOut) {
  Wrapped(aOut, "cobr", [&] {
    // The invoice data comes from the current record of Y, followed by one dup element for each
    // record of DUP. All of it lies inside a single cobr.
    Wrapped(aOut, "fat", [&] { AppendFieldsXml(aOut, Group('Y'), {"nFat_Y03", "vOrig_Y04", "vDesc_Y05", "vLiq_Y06"}); });
    TXmlDataSet& dup = FindDataSet("DUP");
    for (dup.First(); !dup.Eof(); dup.Next())
      Wrapped(aOut, "dup", [&] { AppendFieldsXml(aOut, dup, {"nDup_Y08", "dVenc_Y09", "vDup_Y10"}); });
  });
}

// Writes one element per record, with aCampo as an attribute inside the start tag and aTexto as
// the content. A record with a name but no text is cut back to its starting length, so not even
// the opening tag remains.
void TkelNFeCustomDataSet::Observacoes(std::string& aOut, TXmlDataSet& aTable, std::string_view aTag,
                                       std::string_view aCampo, std::string_view aTexto) {
  for (aTable.First(); !aTable.Eof(); aTable.Next()) {
    // Written only when both the name and the text have markup.
    const std::size_t start = aOut.size();
    aOut.append("<").append(aTag).append(" ");
    const std::size_t campo = aOut.size();
    AppendFieldXml(aOut, static_cast<const TXmlField&>(aTable.FieldByName(aCampo)));
    // Noted before the bracket is added, since after that the length no longer tells whether the
    // attribute was written.
    const bool noCampo = aOut.size() == campo;
    aOut += ">";
    const std::size_t texto = aOut.size();
    AppendFieldXml(aOut, static_cast<const TXmlField&>(aTable.FieldByName(aTexto)));
    if (noCampo || aOut.size() == texto)
      aOut.resize(start);
    else
      aOut.append("</").append(aTag).append(">");
  }
}

// Writes three elements side by side, infAdic, exporta and compra, whose single fields all come
// from group Z. The notes and process references are repeated groups and stay inside infAdic.
void TkelNFeCustomDataSet::BuildInfAdic(std::string& aOut) {
  Wrapped(aOut, "infAdic", [&] {
    AppendTemplate(aOut, "@z(infAdFisco_Z02)@z(infCpl_Z03)");
    Observacoes(aOut, FindDataSet("OBSCONT"), "obsCont", "xCampo_Z05", "xTexto_Z06");
    Observacoes(aOut, FindDataSet("OBSFISCO"), "obsFisco", "xCampo_Z08", "xTexto_Z09");
    TXmlDataSet& proc = FindDataSet("PROCREF");
    proc.SetTagXML("procRef");
    EachGroupXml(aOut, proc);
  });
  Wrapped(aOut, "exporta", [&] { AppendTemplate(aOut, "@z(UFEmbarq_ZA02)@z(xLocEmbarq_ZA03)"); });
  Wrapped(aOut, "compra", [&] { AppendTemplate(aOut, "@z(xNEmp_ZB02)@z(xPed_ZB03)@z(xCont_ZB04)"); });
}

}  // namespace kel
