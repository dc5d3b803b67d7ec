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

constexpr std::string_view kNoteParts[] = {"A", "B", "C", "D", "E", "F", "G", "X", "W",
                                           "Y", "Z", "REBOQUE", "VOL", "LACRE", "PROCREF",
                                           "OBSCONT", "MANAGER"};
constexpr std::string_view kItemParts[] = {"H", "I", "J", "K", "L", "M", "N", "O", "P",
                                           "Q", "R", "S", "T", "U", "V", "DI", "ADI", "L1"};

bool InEditMode(const ds::DataSet& t) {
  return t.State() == TDataSetState::dsEdit || t.State() == TDataSetState::dsInsert;
}

bool OneOf(const std::string& aValue, std::initializer_list<std::string_view> aCodes) {
  return std::find(aCodes.begin(), aCodes.end(), aValue) != aCodes.end();
}

// Resumes display updates of every table however the block ends.
class ControlsSuspended {
 public:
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

TXmlDataSet* TkelNFeCustomDataSet::Letra(char aLetter) const {
  if (aLetter >= 'a' && aLetter <= 'z') aLetter = static_cast<char>(aLetter - 'a' + 'A');
  if (aLetter < 'A' || aLetter > 'Z') return nullptr;
  return FLetters[static_cast<std::size_t>(aLetter - 'A')];
}

TXmlDataSet& TkelNFeCustomDataSet::Group(char aLetter) const {
  TXmlDataSet* t = Letra(aLetter);
  if (!t) throw CreateFmt<EkelDataSetException>("Parte %s não encontrada.", {std::string(1, aLetter)});
  return *t;
}

std::unique_ptr<TXmlField> TkelNFeCustomDataSet::CreateXmlField(const std::string& aFieldName,
                                                                 int aSize) {
  return std::make_unique<TkelNFeXMLField>(aFieldName, aSize);
}

void TkelNFeCustomDataSet::ReadFieldAttributes(TXmlField& aField, const xml::XmlNode& aDefinition) {
  TkelXMLDataSet::ReadFieldAttributes(aField, aDefinition);
  if (auto* f = dynamic_cast<TkelNFeXMLField*>(&aField)) f->SetRec(aDefinition.Attribute("rec"));
}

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
  try {
    ClearDataSets();
    FState = TDataSetState::dsInsert;
    for (TXmlDataSet* t : FNoteParts) t->Append();
  } catch (const EkelNFeDataSetException&) {
    FState = TDataSetState::dsBrowse;
  }
}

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

void TkelNFeCustomDataSet::SalvarItem() {
  CheckDicionario();
  for (TXmlDataSet* t : FItemParts)
    if (InEditMode(*t)) t->Post();
  FStateItem = TDataSetState::dsBrowse;
}

void TkelNFeCustomDataSet::IncluirCobranca() { IncluirPart("DUP"); }
void TkelNFeCustomDataSet::SalvarCobranca() { SalvarPart("DUP"); }

void TkelNFeCustomDataSet::Salvar() {
  CheckDicionario();
  try {
    SalvarItem();
    for (TXmlDataSet* t : FNoteParts)
      if (InEditMode(*t)) {
        t->Post();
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
    std::string xml = BuildNFe();
    FLoteNFe.Add(xml);
    FState = TDataSetState::dsBrowse;
  } catch (const EkelNFeDataSetException&) {
    // The writer refused the note: it stays open and out of the lot.
  }
}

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
  const std::string id = a.FieldByName("Id_A03").AsString();
  b.Edit();
  ds::Field& cnf = b.FieldByName("cNF_B03");
  cnf.SetAsString(FillZeros(cnf.AsString(), aCNFWidth));
  b.FieldByName("cDV_B23").SetAsString(id.empty() ? std::string() : id.substr(id.size() - 1));
  b.Post();
}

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

std::string TkelNFeCustomDataSet::Wrapped(std::string_view aTag, const std::string& aContent) {
  if (aContent.empty()) return std::string();
  std::string out;
  out.reserve(aContent.size() + 2 * aTag.size() + 5);
  out.append("<").append(aTag).append(">").append(aContent).append("</").append(aTag).append(">");
  return out;
}

std::string TkelNFeCustomDataSet::Element(TXmlDataSet& aTable, std::string_view aTag,
                                          std::initializer_list<std::string_view> aNames) const {
  std::string out;
  out.append("<").append(aTag).append(">").append(FieldsXml(aTable, aNames));
  out.append("</").append(aTag).append(">");
  return out;
}

std::string TkelNFeCustomDataSet::GroupAs(TXmlDataSet& aTable, std::string_view aTag) {
  aTable.SetTagXML(std::string(aTag));
  return GroupXml(aTable);
}

void TkelNFeCustomDataSet::SettleItemParts() {
  // A detail finds the current item's record on every read until its cursor is put there;
  // putting it there once per item keeps the reads of a long note cheap.
  for (TXmlDataSet* t : FItemParts)
    if (t != FItemParts.front()) t->First();
}

std::string TkelNFeCustomDataSet::EachGroupXml(TXmlDataSet& aTable) {
  std::string out;
  for (aTable.First(); !aTable.Eof(); aTable.Next()) out += GroupXml(aTable);
  return out;
}

std::string TkelNFeCustomDataSet::ImportDeclarations() {
  TXmlDataSet& di = FindDataSet("DI");
  TXmlDataSet& adi = FindDataSet("ADI");
  std::string out;
  for (di.First(); !di.Eof(); di.Next()) {
    std::string decl = GroupXml(di);
    if (decl.empty()) continue;
    for (adi.First(); !adi.Eof(); adi.Next()) decl += Wrapped("adi", GroupXml(adi));
    out += "<DI>" + decl + "</DI>";
  }
  return out;
}

std::string TkelNFeCustomDataSet::PISByCST(bool aExtended) {
  const std::string cst = Group('Q').FieldByName("CST_Q06").AsString();
  std::string body;
  if (OneOf(cst, {"01", "02"}))
    body = ExpandTemplate("<PISAliq>@q(CST_Q06)@q(VBC_Q07)@q(PPIS_Q08)@q(VPIS_Q09)</PISAliq>");
  else if (cst == "03")
    body = ExpandTemplate("<PISQtde>@q(CST_Q06)@q(QBCPROD_Q10)@q(VALIQPROD_Q11)@q(VPIS_Q09)</PISQtde>");
  else if (OneOf(cst, {"04", "06", "07", "08", "09"}))
    body = ExpandTemplate("<PISNT>@q(CST_Q06)</PISNT>");
  else if (cst == "99" ||
           (aExtended && OneOf(cst, {"49", "50", "51", "52", "53", "54", "55", "56", "60", "61", "62",
                                     "63", "64", "65", "66", "67", "70", "71", "72", "73", "74",
                                     "75", "98"})))
    body = ExpandTemplate(
        "<PISOutr>@q(CST_Q06)@q(VBC_Q07)@q(PPIS_Q08)@q(QBCPROD_Q10)@q(VALIQPROD_Q11)@q(VPIS_Q09)</PISOutr>");
  return "<PIS>" + body + "</PIS>";
}

std::string TkelNFeCustomDataSet::COFINSByCST(bool aExtended) {
  const std::string cst = Group('S').FieldByName("CST_S06").AsString();
  std::string body;
  if (OneOf(cst, {"01", "02"}))
    body = ExpandTemplate(
        "<COFINSAliq>@s(CST_S06)@s(VBC_S07)@s(PCOFINS_S08)@s(VCOFINS_S11)</COFINSAliq>");
  else if (cst == "03")
    body = ExpandTemplate(
        "<COFINSQtde>@s(CST_S06)@s(QBCPROD_S09)@s(VALIQPROD_S10)@s(VCOFINS_S11)</COFINSQtde>");
  else if (OneOf(cst, {"04", "06", "07", "08", "09"}))
    body = ExpandTemplate("<COFINSNT>@s(CST_S06)</COFINSNT>");
  else if (cst == "99" ||
           (aExtended && OneOf(cst, {"49", "50", "51", "52", "53", "54", "55", "56", "60", "61", "62",
                                     "63", "64", "65", "66", "67", "70", "71", "72", "73", "74",
                                     "75", "98"})))
    body = ExpandTemplate(
        "<COFINSOutr>@s(CST_S06)@s(VBC_S07)@s(PCOFINS_S08)@s(QBCPROD_S09)@s(VALIQPROD_S10)"
        "@s(VCOFINS_S11)</COFINSOutr>");
  return "<COFINS>" + body + "</COFINS>";
}

std::string TkelNFeCustomDataSet::TranspHead() {
  std::string out = ExpandTemplate("<transp>@x(modFrete_X02)");
  out += Wrapped("transporta", ExpandTemplate("@x(CNPJ_X04)@x(CPF_X05)@x(xNome_X06)@x(IE_X07)"
                                              "@x(xEnder_X08)@x(xMun_X09)@x(UF_X10)"));
  out += Wrapped("retTransp", ExpandTemplate("@x(vServ_X12)@x(vBCRet_X13)@x(pICMSRet_X14)"
                                             "@x(vICMSRet_X15)@x(CFOP_X16)@x(cMunFG_X17)"));
  out += Wrapped("veicTransp", ExpandTemplate("@x(placa_X19)@x(UF_X20)@x(RNTC_X21)"));
  TXmlDataSet& reboque = FindDataSet("REBOQUE");
  reboque.SetTagXML("reboque");
  out += EachGroupXml(reboque);
  return out;
}

std::string TkelNFeCustomDataSet::Volumes() {
  TXmlDataSet& vol = FindDataSet("VOL");
  TXmlDataSet& lacre = FindDataSet("LACRE");
  vol.SetTagXML("");
  lacre.SetTagXML("lacres");
  std::string out;
  for (vol.First(); !vol.Eof(); vol.Next()) {
    std::string v = GroupXml(vol);
    if (v.empty()) continue;
    v += EachGroupXml(lacre);  // the seals of this volume only: LACRE is its detail
    out += "<vol>" + v + "</vol>";
  }
  return out;
}

// ---- The builders ----

std::string TkelNFeCustomDataSet::BuildNFe() {
  SetActiveMasterSource(true);
  std::string out = BuildInfNFe();
  out += BuildIde();
  out += BuildEmit();
  out += BuildAvulsa();
  out += BuildDest();
  out += BuildLocais();
  out += BuildDet();
  out += BuildTotal();
  out += BuildTransp();
  out += BuildCobr();
  out += BuildInfAdic();
  out += "</infNFe>";
  return out;
}

std::string TkelNFeCustomDataSet::BuildInfNFe() {
  ComputeId();
  TXmlDataSet& a = Group('A');
  return "<infNFe " + FieldXmlByName(a, "Id_A03") + " " + FieldXmlByName(a, "versao_A02") + ">";
}

std::string TkelNFeCustomDataSet::BuildIde() {
  CheckIde();
  TXmlDataSet& b = Group('B');
  std::string out = "<ide>";
  out += FieldsXml(b, {"cUF_B02", "cNF_B03", "natOp_B04", "indPag_B05", "mod_B06", "serie_B07",
                       "nNF_B08", "dEmi_B09", "dSaiEnt_B10", "tpNF_B11", "cMunFG_B12"});
  out += BuildNFRef();
  out += FieldsXml(b, {"tpImp_B21", "tpEmis_B22", "cDV_B23", "tpAmb_B24", "finNFe_B25",
                       "procEmi_B26", "verProc_B27"});
  out += "</ide>";
  return out;
}

std::string TkelNFeCustomDataSet::BuildNFRef() {
  TXmlDataSet& nref = FindDataSet("NREF");
  std::string out;
  for (nref.First(); !nref.Eof(); nref.Next()) {
    std::string piece;
    if (!nref.FieldByName("refNFe_B13").AsString().empty())
      piece = FieldXmlByName(nref, "refNFe_B13");
    else
      piece = Element(nref, "refNF",
                      {"cUF_B15", "AAMM_B16", "CNPJ_B17", "mod_B18", "serie_B19", "nNF_B20"});
    out += Wrapped("NFref", piece);
  }
  return out;
}

std::string TkelNFeCustomDataSet::BuildEmit() {
  return ExpandTemplate(
      "<emit>@c(CNPJ_C02)@c(xNome_C03)@c(xFant_C04)<enderEmit>@c(xLgr_C06)@c(nro_C07)"
      "@c(xCpl_C08)@c(xBairro_C09)@c(cMun_C10)@c(xMun_C11)@c(UF_C12)@c(CEP_C13)@c(cPais_C14)"
      "@c(xPais_C15)@c(fone_C16)</enderEmit>@c(IE_C17)@c(IEST_C18)@c(IM_C19)@c(CNAE_C20)</emit>");
}

std::string TkelNFeCustomDataSet::BuildAvulsa() {
  Group('D').SetTagXML("avulsa");
  return ExpandTemplate("@d(*)");
}

std::string TkelNFeCustomDataSet::BuildDest() {
  TXmlDataSet& e = Group('E');
  std::string out = "<dest>";
  out += FieldsXml(e, {"CNPJ_E02", "CPF_E03", "xNome_E04"});
  out += "<enderDest>";
  out += FieldsXml(e, {"xLgr_E06", "nro_E07", "xCpl_E08", "xBairro_E09", "cMun_E10", "xMun_E11",
                       "UF_E12", "CEP_E13", "cPais_E14", "xPais_E15", "fone_E16"});
  out += "</enderDest>";
  out += FieldsXml(e, {"IE_E17", "ISUF_E18"});
  out += "</dest>";
  return out;
}

std::string TkelNFeCustomDataSet::BuildLocais() {
  std::string out = GroupAs(Group('F'), "retirada");
  out += GroupAs(Group('G'), "entrega");
  return out;
}

std::string TkelNFeCustomDataSet::BuildDet() { return DetItems(false); }

std::string TkelNFeCustomDataSet::DetItems(bool aISSQNAfterII) {
  TXmlDataSet& h = Group('H');
  std::string out;
  for (h.First(); !h.Eof(); h.Next()) {
    SettleItemParts();
    out += ExpandTemplate("<det @h(nItem_H02)>");
    out += BuildProd();
    out += "<imposto>";
    out += BuildICMS();
    out += BuildIPI();
    out += GroupAs(Group('P'), "II");
    if (aISSQNAfterII) out += GroupAs(Group('U'), "ISSQN");
    out += BuildPIS();
    out += GroupAs(Group('R'), "PISST");
    out += BuildCOFINS();
    out += GroupAs(Group('T'), "COFINSST");
    if (!aISSQNAfterII) out += GroupAs(Group('U'), "ISSQN");
    out += "</imposto>";
    out += GroupXml(Group('V'));
    out += "</det>";
  }
  return out;
}

std::string TkelNFeCustomDataSet::BuildProd() {
  std::string out = "<prod>";
  out += GroupXml(Group('I'));
  out += ImportDeclarations();
  out += ProdDetails();
  out += "</prod>";
  return out;
}

std::string TkelNFeCustomDataSet::ProdDetails() {
  std::string out = GroupAs(Group('J'), "veicProd");
  Group('K').SetTagXML("med");
  out += EachGroupXml(Group('K'));
  Group('L').SetTagXML("arma");
  out += EachGroupXml(Group('L'));
  out += BuildComb();
  return out;
}

std::string TkelNFeCustomDataSet::BuildComb() {
  TXmlDataSet& l1 = FindDataSet("L1");
  std::string out = FieldsXml(l1, {"cProdANP_L102", "CODIF_L103", "qTemp_L104"});
  out += Wrapped("CIDE", FieldsXml(l1, {"qBCProd_L106", "vAliqProd_L107", "vCIDE_L108"}));
  out += BuildCombICMS(l1);
  out += Wrapped("ICMSInter", FieldsXml(l1, {"vBCICMSSTDest_L115", "vICMSSTDest_L116"}));
  out += Wrapped("ICMSCons",
                 FieldsXml(l1, {"vBCICMSSTCons_L118", "vICMSSTCons_L119", "UFcons_L120"}));
  return Wrapped("comb", out);
}

std::string TkelNFeCustomDataSet::BuildCombICMS(TXmlDataSet& aL1) {
  return Wrapped("ICMS",
                 FieldsXml(aL1, {"vBCICMS_L110", "vICMS_L111", "vBCICMSST_L112", "vICMSST_L113"}));
}

std::string TkelNFeCustomDataSet::BuildICMS() {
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
  return "<ICMS>" + GroupXml(n) + "</ICMS>";
}

std::string TkelNFeCustomDataSet::BuildIPI() {
  const std::string cst = Group('O').FieldByName("CST_O09").AsString();
  constexpr std::string_view head =
      "<IPI>@o(clEnq_O02)@o(CNPJProd_O03)@o(cSelo_O04)@o(qSelo_O05)@o(cEnq_O06)";
  if (OneOf(cst, {"00", "49", "50", "99"}))
    return ExpandTemplate(std::string(head) +
                          "<IPITrib>@o(CST_O09)@o(vBC_O10)@o(qUnid_O11)@o(vUnid_O12)@o(pIPI_O13)"
                          "@o(vIPI_O14)</IPITrib></IPI>");
  if (OneOf(cst, {"01", "02", "03", "04", "05", "51", "52", "53", "54", "55"}))
    return ExpandTemplate(std::string(head) + "<IPINT>@o(CST_O09)</IPINT></IPI>");
  return std::string();
}

std::string TkelNFeCustomDataSet::BuildPIS() { return PISByCST(false); }
std::string TkelNFeCustomDataSet::BuildCOFINS() { return COFINSByCST(false); }

std::string TkelNFeCustomDataSet::BuildTotal() {
  std::string out = ExpandTemplate(
      "<total><ICMSTot>@w(vBC_W03)@w(vICMS_W04)@w(vBCST_W05)@w(vST_W06)@w(vProd_W07)"
      "@w(vFrete_W08)@w(vSeg_W09)@w(vDesc_W10)@w(vII_W11)@w(vIPI_W12)@w(vPIS_W13)"
      "@w(vCOFINS_W14)@w(vOutro_W15)@w(vNF_W16)</ICMSTot>");
  std::string issqn;
  for (std::string_view name : {"vServ_W18", "vBC_W19", "vISS_W20", "vPIS_W21", "vCOFINS_W22"})
    issqn += FieldXml(Campo(name));
  out += Wrapped("ISSQNtot", issqn);
  std::string ret;
  for (std::string_view name : {"vRetPIS_W24", "vRetCOFINS_W25", "vRetCSLL_W26", "vBCIRRF_W27",
                                "vIRRF_W28", "vBCRetPrev_W29", "vRetPrev_W30"})
    ret += FieldXml(Campo(name));
  out += Wrapped("retTrib", ret);
  out += "</total>";
  return out;
}

std::string TkelNFeCustomDataSet::BuildTransp() {
  std::string out = TranspHead();
  out += Volumes();
  out += "</transp>";
  return out;
}

std::string TkelNFeCustomDataSet::BuildCobr() {
  std::string out = Wrapped("fat", FieldsXml(Group('Y'), {"nFat_Y03", "vOrig_Y04", "vDesc_Y05", "vLiq_Y06"}));
  TXmlDataSet& dup = FindDataSet("DUP");
  for (dup.First(); !dup.Eof(); dup.Next())
    out += Wrapped("dup", FieldsXml(dup, {"nDup_Y08", "dVenc_Y09", "vDup_Y10"}));
  return Wrapped("cobr", out);
}

std::string TkelNFeCustomDataSet::BuildInfAdic() {
  std::string adic = ExpandTemplate("@z(infAdFisco_Z02)@z(infCpl_Z03)");
  TXmlDataSet& obs = FindDataSet("OBSCONT");
  for (obs.First(); !obs.Eof(); obs.Next()) {
    const std::string campo = FieldXmlByName(obs, "xCampo_Z05");
    const std::string texto = FieldXmlByName(obs, "xTexto_Z06");
    if (!campo.empty() && !texto.empty()) adic += "<obsCont " + campo + ">" + texto + "</obsCont>";
  }
  TXmlDataSet& proc = FindDataSet("PROCREF");
  proc.SetTagXML("procRef");
  adic += EachGroupXml(proc);
  std::string out = Wrapped("infAdic", adic);
  out += Wrapped("exporta", ExpandTemplate("@z(UFEmbarq_ZA02)@z(xLocEmbarq_ZA03)"));
  out += Wrapped("compra", ExpandTemplate("@z(xNEmp_ZB02)@z(xPed_ZB03)@z(xCont_ZB04)"));
  return out;
}

}  // namespace kel
