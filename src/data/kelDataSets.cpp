#include "data/kelDataSets.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "foundation/kelException.h"
#include "foundation/kelUtils.h"
#include "platform/rtl/FileStamp.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XsdPattern.h"

namespace kel {

namespace {

bool IsIdentifier(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// A code point XML 1.0 allows in character data.
bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Length of the reference that starts at v[i] ("&amp;", "&#233;", "&#xE9;") when it is complete
// and names a character XML allows; 0 otherwise.
std::size_t ReferenceLength(std::string_view v, std::size_t i) {
  static constexpr std::string_view kNamed[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
  const std::string_view rest = v.substr(i);
  for (auto r : kNamed)
    if (rest.starts_with(r)) return r.size();
  if (!rest.starts_with("&#")) return 0;
  const bool hex = rest.size() > 2 && rest[2] == 'x';
  std::size_t k = hex ? 3 : 2;
  const std::size_t first = k;
  char32_t code = 0;
  for (; k < rest.size() && rest[k] != ';'; ++k) {
    const char c = rest[k];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return 0;
    code = code * (hex ? 16 : 10) + static_cast<char32_t>(d);
    if (code > 0x10FFFF) return 0;
  }
  if (k == first || k == rest.size() || !IsXmlChar(code)) return 0;
  return k + 1;
}

// Appends a field value made safe inside markup: "<" and ">" always, a double quote in attribute form,
// and an "&" that does not start a complete reference to an allowed character. Text a caller
// escaped itself stays as it is. A character XML does not allow (a control character, bytes
// that are not UTF-8) cannot be written at all: EkelDataSetException naming the field.
// Bytes written as they stand: printable ASCII but the markup characters.
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = c != '<' && c != '>' && c != '&' && c != '"';
  return t;
}();

bool AllPlain(std::string_view v) {
  for (char ch : v)
    if (!kPlainBytes[static_cast<unsigned char>(ch)]) return false;
  return true;
}

void AppendEscaped(std::string& out, std::string_view v, bool attribute, const std::string& aField) {
  if (AllPlain(v)) {
    out.append(v);
    return;
  }
  for (std::size_t i = 0; i < v.size();) {
    const unsigned char c = static_cast<unsigned char>(v[i]);
    if (c >= 0x80) {
      const std::size_t start = i;
      const char32_t code = rtl::NextCodePoint(v, i);
      if (i - start == 1 || !IsXmlChar(code))  // a valid sequence takes two bytes or more
        throw CreateFmt<EkelDataSetException>(
            "O campo %s contém bytes que não formam texto UTF-8 válido para o XML.", {aField});
      out.append(v, start, i - start);
      continue;
    }
    if (c < 0x20 && !IsXmlChar(c))
      throw CreateFmt<EkelDataSetException>(
          "O campo %s contém o caractere de controle %d, que o XML não admite.",
          {aField, static_cast<int>(c)});
    if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"' && attribute) {
      out += "&quot;";
    } else if (c == '&') {
      out += ReferenceLength(v, i) > 0 ? "&" : "&amp;";
    } else {
      out.push_back(static_cast<char>(c));
    }
    ++i;
  }
}

// Some character other than blanks and control characters, as a trimmed text is not empty.
bool NotBlank(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > ' ') return true;
  return false;
}

using Values = std::vector<std::optional<std::string>>;

// The text of field aIndex of a record (of CurrentValues); empty for null or no record.
std::string_view ValueAt(const Values* aRecord, int aIndex) {
  if (!aRecord) return std::string_view();
  const auto& v = (*aRecord)[static_cast<std::size_t>(aIndex)];
  return v ? std::string_view(*v) : std::string_view();
}

// A field's markup for the text it holds: nothing for an invisible field, for "NULL" in any
// letter case, and for an empty text unless the field asks for its empty tag. Letters with
// accents lose them. The table's current record is read by the caller, once for all of
// its fields.
void AppendValueXml(std::string& aOut, const TXmlField& aField, std::string_view aText) {
  if (!aField.Visible()) return;
  if (aText.empty()) {
    if (!aField.GeraTagVazia()) return;
  } else if (aText.size() == 4 && (aText[0] == 'N' || aText[0] == 'n') && rtl::SameText(aText, "NULL")) {
    return;
  }
  const std::string_view opening = aField.Opening(), closing = aField.Closing();
  if (AllPlain(aText)) {
    // The whole markup at once: one growth of the buffer instead of three appends.
    const std::size_t at = aOut.size();
    aOut.resize(at + opening.size() + aText.size() + closing.size());
    char* p = aOut.data() + at;
    std::memcpy(p, opening.data(), opening.size());
    if (!aText.empty()) std::memcpy(p + opening.size(), aText.data(), aText.size());
    std::memcpy(p + opening.size() + aText.size(), closing.data(), closing.size());
    return;
  }
  bool ascii = true;
  for (std::size_t i = 0; i < aText.size() && ascii; ++i) ascii = static_cast<unsigned char>(aText[i]) < 0x80;
  const std::string plain = ascii ? std::string() : RemoverAcentos(aText);
  aOut.append(opening);
  AppendEscaped(aOut, ascii ? aText : std::string_view(plain), !aField.IsElement(), aField.FieldName());
  aOut.append(closing);
}

bool InEditMode(const ds::DataSet& t) {
  return t.State() == ds::TDataSetState::dsEdit || t.State() == ds::TDataSetState::dsInsert;
}

}  // namespace

void TAtributosCampo::SetMarkup(std::string_view aTag) {
  if (Element) {
    Opening.assign(1, '<').append(aTag).append(1, '>');
    Closing.assign("</").append(aTag).append(1, '>');
  } else {
    Opening.assign(aTag).append("=\"");
    Closing.assign(1, '"');
  }
}

void TAtributosCampo::AddEnum(std::string_view aList) {
  // The items before each comma, the text taken as ending with one (as the delimited-list
  // parser reads it: an empty list is one empty item), in one pass.
  std::size_t start = 0;
  while (start <= aList.size()) {
    const std::size_t comma = aList.find(',', start);
    if (comma == std::string_view::npos && start == aList.size() && start > 0) break;
    const std::string_view item =
        aList.substr(start, comma == std::string_view::npos ? aList.size() - start : comma - start);
    Enum.Add(std::string(item));
    EnumValues.insert(std::string(item));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

TXmlField::TXmlField(std::string aFieldName, int aSize)
    : ds::Field(std::move(aFieldName), aSize),
      FTag(std::string_view(FieldName()).substr(0, FieldName().find('_'))),
      FProprios(std::make_unique<TAtributosCampo>()) {
  FProprios->SetMarkup(FTag);
  FAtributos = FProprios.get();
}

TXmlField::TXmlField(std::string aFieldName, int aSize, const TAtributosCampo& aAtributos)
    : ds::Field(std::move(aFieldName), aSize),
      FTag(std::string_view(FieldName()).substr(0, FieldName().find('_'))),
      FAtributos(&aAtributos) {}

TXmlField::~TXmlField() = default;

TAtributosCampo& TXmlField::Proprios() {
  if (!FProprios) {
    FProprios = std::make_unique<TAtributosCampo>(*FAtributos);
    FAtributos = FProprios.get();
  }
  return *FProprios;
}

void TXmlField::SetTpNode(std::string v) {
  TAtributosCampo& own = Proprios();
  own.TpNode = std::move(v);
  own.Element = own.TpNode == "elemento";
  own.SetMarkup(FTag);
}

const std::string& TXmlField::DisplayLabel() const {
  // A label set on the field wins over the template's.
  const std::string& own = ds::Field::DisplayLabel();
  return &own != &FieldName() || FAtributos->Display.empty() ? own : FAtributos->Display;
}

std::string TXmlField::GetEnumText() const { return FAtributos->Enum.Text(); }

void TXmlField::ValidarConteudo() const {
  if (FAtributos->Enum.Count() == 0) return;
  const std::string_view value = Text();
  if (value.empty() || FAtributos->EnumValues.contains(value)) return;
  throw CreateFmt<EkelDataSetException>("Conteúdo %s é inválido para o campo %s [%s].\r\nDica: %s",
                                        {value, FieldName(), DisplayLabel(), Dica()});
}

std::string TXmlField::ForaDoPadrao(std::string_view aValue) const {
  const xml::XsdPattern* padrao = Padrao();
  if (!padrao || aValue.empty() || (aValue.size() == 4 && rtl::SameText(aValue, "NULL")))
    return std::string();
  bool ascii = true;
  for (std::size_t i = 0; i < aValue.size() && ascii; ++i)
    ascii = static_cast<unsigned char>(aValue[i]) < 0x80;
  // The writer takes the accents off: the note carries that text.
  if (ascii ? padrao->Matches(aValue) : padrao->Matches(RemoverAcentos(aValue)))
    return std::string();
  // The longest patterns (the QR code's) say less than the field's hint.
  constexpr std::size_t kPatternShown = 120;
  return "não segue o padrão do esquema (" +
         (padrao->Text().size() <= kPatternShown ? padrao->Text() : Dica()) + ")";
}

void TXmlDataSet::SetLink(std::string aMasterSource, std::string aMasterField, std::string aKeyField) {
  FXMLMasterSource = std::move(aMasterSource);
  FXMLMasterField = std::move(aMasterField);
  FXMLKeyField = std::move(aKeyField);
}

TkelXMLDataSet::TkelXMLDataSet() = default;
TkelXMLDataSet::~TkelXMLDataSet() {
  // Details point at their masters' data sources: unlink before the tables go. Unlinking by
  // SetMasterSource would post the detail still open, and a post may raise.
  for (auto& t : FListDataSets) t->DetachMaster();
}

void TkelXMLDataSet::SetXMLDicionario(const std::string& aFileName) {
  FXMLDicionario = aFileName;
  if (aFileName.empty()) return;
  for (auto& t : FListDataSets) t->DetachMaster();
  FListDataSets.clear();
  FTables.clear();
  FCamposCache.Clear();
  ForgetTemplates();
  FLeitura.reset();
  try {
    LoadTemplate();
  } catch (...) {
    // A template refused half-way leaves no tables, not some of them.
    for (auto& t : FListDataSets) t->DetachMaster();
    FListDataSets.clear();
    FTables.clear();
    FModelo.reset();
    throw;
  }
}

std::unique_ptr<TXmlField> TkelXMLDataSet::CreateXmlField(const TDefinicaoModelo& aDefinition,
                                                          int aSize) {
  return std::make_unique<TXmlField>(aDefinition.Nome, aSize, aDefinition.Campo);
}

bool TDefinicaoModelo::HasAttribute(std::string_view aName) const {
  for (const auto& [name, value] : Atributos)
    if (name == aName) return true;
  return false;
}

std::string TDefinicaoModelo::Attribute(std::string_view aName) const {
  for (const auto& [name, value] : Atributos)
    if (name == aName) return value;
  return std::string();
}

const std::string* TDefinicaoModelo::Valor(std::string_view aName) const {
  for (const auto& [name, value] : Atributos)
    if (name == aName) return &value;
  return nullptr;
}

namespace {

// The file's groups as they stand, checked when the tables are built from them.
std::shared_ptr<const TModeloDataSets> LerModelo(const std::string& aFile) {
  xml::XmlDocument doc;
  if (!doc.LoadFile(aFile))
    throw CreateFmt<EkelDataSetLoadTemplateException>("Erro no arquivo %s .", {aFile});
  auto modelo = std::make_shared<TModeloDataSets>();
  std::unordered_map<std::string, std::shared_ptr<const xml::XsdPattern>> padroes;
  // "nome" carries over from the field read before when a definition omits it.
  std::string name;
  for (const xml::XmlNode& group : doc.DocumentElement().Children()) {
    TModeloDataSets::TGrupo& g = modelo->Grupos.emplace_back();
    g.Nome = group.NodeName();
    g.Atributos.Atributos = group.Attributes();
    g.Filhos = group.ChildCount();
    if (g.Filhos < 2) continue;
    for (const xml::XmlNode& def : group.Child(0).Children()) {
      TDefinicaoModelo& d = g.Campos.emplace_back();
      d.Atributos = def.Attributes();
      if (const std::string* v = d.Valor("nome")) name = *v;
      d.Nome = name;
      d.Requerido = d.Attribute("requerido") == "s";
      d.TagVazia = d.Attribute("tagvazia") == "s";
      d.Visivel = d.Attribute("visible") == "s";
      TAtributosCampo& campo = d.Campo;
      campo.TpNode = d.Attribute("tpnode");
      campo.Element = campo.TpNode == "elemento";
      campo.SetMarkup(std::string_view(name).substr(0, name.find('_')));
      if (const std::string* v = d.Valor("enum")) campo.AddEnum(*v);
      campo.Dica = d.Attribute("dica");
      campo.Display = d.Attribute("display");
      if (!d.HasAttribute("padrao")) continue;
      auto& padrao = padroes[d.Attribute("padrao")];
      if (!padrao) padrao = std::make_shared<const xml::XsdPattern>(d.Attribute("padrao"));
      if (padrao->Valid()) d.Padrao = padrao;
      campo.Padrao = d.Padrao;
    }
    g.Ligacao.Atributos = group.Child(1).Attributes();
  }
  for (std::size_t g = 0; g < modelo->Grupos.size(); ++g)
    for (std::size_t i = 0; i < modelo->Grupos[g].Campos.size(); ++i)
      modelo->Campos.emplace(modelo->Grupos[g].Campos[i].Nome, std::make_pair(g, i));
  return modelo;
}

}  // namespace

void TkelXMLDataSet::LoadTemplate() {
  if (!rtl::FileExists(FXMLDicionario))
    throw CreateFmt<EkelDataSetFileNotFoundException>("Arquivo:  %s não encontrado.", {FXMLDicionario});
  // Read once per process while the file stays the same; every load builds its own tables.
  static rtl::StampedCache<TModeloDataSets> modelos(8);
  FModelo.reset();
  // Held before the tables are made: their fields read it (a load that fails frees them first).
  FModelo = modelos.Get(FXMLDicionario, [this] { return LerModelo(FXMLDicionario); });
  const TModeloDataSets* modelo = FModelo.get();

  // "tamanho" carries over from the field read before when a definition omits it.
  int size = 0;
  for (const TModeloDataSets::TGrupo& group : modelo->Grupos) {
    const std::string& groupName = group.Nome;
    if (!IsIdentifier(groupName))
      throw CreateFmt<EkelDataSetLoadTemplateException>(
          "Erro no arquivo %s . O nome de grupo \"%s\" não é um identificador válido.",
          {FXMLDicionario, groupName});
    if (group.Filhos < 2)
      throw CreateFmt<EkelDataSetLoadTemplateException>(
          "Erro no arquivo %s . O grupo %s não possui o elemento de ligação.",
          {FXMLDicionario, groupName});
    auto table = std::make_unique<TXmlDataSet>(groupName);
    for (const TDefinicaoModelo& def : group.Campos) {
      if (const std::string* t = def.Valor("tamanho")) size = rtl::StrToInt(*t);
      std::unique_ptr<TXmlField> field = CreateXmlField(def, size);
      field->SetRequired(def.Requerido);
      field->SetGeraTagVazia(def.TagVazia);
      field->SetVisible(def.Visivel);
      table->AddField(std::move(field));
    }
    const TDefinicaoModelo& link = group.Ligacao;
    if (link.AttributeCount() > 0)
      table->SetLink(link.Attribute("mastersource"), link.Attribute("masterfield"),
                     link.Attribute("keyfield"));
    table->FieldByName("handle");  // every group numbers its records there
    for (int i = 0; i < table->FieldCount(); ++i) {
      const TXmlField& f = table->XmlField(i);
      if (f.Required() || f.EnumList().Count() > 0) table->FChecked.push_back(&f);
    }
    table->CreateDataSet();
    TXmlDataSet* t = table.get();
    t->BeforePost = [this, t](ds::DataSet&) { DoBeforePost(*t); };
    t->BeforeInsert = [this, t](ds::DataSet&) { DoBeforeInsert(*t); };
    t->AfterInsert = [this, t](ds::DataSet&) { DoAfterInsert(*t); };
    // Found by its name in upper case: a group named in lower case never is. The first group
    // of a name wins, as the list lookup did.
    if (t->Name() == rtl::UpperCase(t->Name())) FTables.emplace(t->Name(), t);
    FListDataSets.push_back(std::move(table));
  }
  CheckMasterChains();
  if (FActiveMaster) SetActiveMasterSource(true);
}

void TkelXMLDataSet::CheckMasterChains() const {
  // A group that is its own master, directly or through others, would make every lookup of
  // its current record climb the chain without end.
  auto masterOf = [this](const TXmlDataSet& t) -> const TXmlDataSet* {
    if (t.XMLMasterSource().empty()) return nullptr;
    const std::string name = rtl::UpperCase(t.XMLMasterSource());
    for (const auto& m : FListDataSets)
      if (m->Name() == name) return m.get();
    return nullptr;  // SetActiveMasterSource names a missing master
  };
  for (const auto& t : FListDataSets) {
    std::string chain = t->Name();
    const TXmlDataSet* m = masterOf(*t);
    for (std::size_t steps = 0; m && steps <= FListDataSets.size(); ++steps) {
      chain += " -> " + m->Name();
      if (m == t.get())
        throw CreateFmt<EkelDataSetLoadTemplateException>(
            "Erro no arquivo %s . O grupo %s é mestre de si mesmo (%s).",
            {FXMLDicionario, t->Name(), chain});
      m = masterOf(*m);
    }
  }
}

void TkelXMLDataSet::SetActiveMasterSource(bool aActive) {
  FActiveMaster = aActive;
  for (auto& t : FListDataSets) {
    if (!aActive) {
      t->SetMasterSource(nullptr);
      t->SetMasterFields("");
      t->SetIndexFieldNames("");
    } else if (!t->XMLMasterSource().empty()) {
      ds::DataSource* source = FindDataSet(t->XMLMasterSource()).Source();
      if (t->MasterSource() == source && t->IndexFieldNames() == t->XMLKeyField() &&
          t->MasterFields() == t->XMLMasterField())
        continue;  // linked already: relinking would send every detail back to its first record
      t->SetMasterSource(source);
      t->SetIndexFieldNames(t->XMLKeyField());
      t->SetMasterFields(t->XMLMasterField());
    }
  }
}

int TkelXMLDataSet::NextHandle(TXmlDataSet& aTable, bool aIncrement) {
  if (!aTable.FHandleCounter) aTable.FHandleCounter = &FHandles[aTable.Name()];  // 0 on first use
  if (aIncrement) ++*aTable.FHandleCounter;
  return *aTable.FHandleCounter;
}

void TkelXMLDataSet::DoAfterInsert(TXmlDataSet& aTable) {
  if (!aTable.FHandleField) aTable.FHandleField = &aTable.FieldByName("handle");
  char handle[16];
  const auto written = std::to_chars(handle, handle + sizeof handle, NextHandle(aTable, true));
  aTable.FHandleField->SetAsString(std::string_view(handle, static_cast<std::size_t>(written.ptr - handle)));
  if (!aTable.XMLMasterSource().empty()) {
    if (!aTable.FKeyField) {
      aTable.FMasterKey = &FindDataSet(aTable.XMLMasterSource()).FieldByName(aTable.XMLMasterField());
      aTable.FKeyField = &aTable.FieldByName(aTable.XMLKeyField());
    }
    aTable.FKeyField->SetAsString(aTable.FMasterKey->Text());
  }
}

void TkelXMLDataSet::DoBeforeInsert(TXmlDataSet& aTable) {
  // Only an open record can be cancelled; a table in browse state has nothing to drop.
  if (InEditMode(aTable) && !HasContent(aTable)) aTable.Cancel();
}

void TkelXMLDataSet::DoBeforePost(TXmlDataSet& aTable) {
  const Values* record = aTable.CurrentValues();
  for (const TXmlField* checked : aTable.FChecked) {
    const TXmlField& f = *checked;
    const std::optional<std::string>* value = record ? &(*record)[static_cast<std::size_t>(f.Index())] : nullptr;
    if (value && *value && NotBlank(**value)) {
      f.ValidarConteudo();
    } else if (f.Required()) {
      throw CreateFmt<EkelDataSetException>(
          "O Campo [%s] referente a [%s] deve ser preenchido.\r\nDica: %s",
          {f.FieldName(), f.DisplayLabel(), f.Dica()});
    } else if (value && *value && !(*value)->empty()) {
      f.ValidarConteudo();  // blanks: the enumeration may refuse them; an empty value it takes
    }
  }
}

bool TkelXMLDataSet::HasContent(TXmlDataSet& aTable) const { return HasContent(aTable, aTable.CurrentValues()); }

bool TkelXMLDataSet::HasContent(const TXmlDataSet& aTable, const ds::DataSet::Record* values) const {
  if (!values) return false;
  for (int i = 0; i < aTable.FieldCount(); ++i) {
    const auto& v = (*values)[static_cast<std::size_t>(i)];
    if (!v || v->empty()) continue;
    const TXmlField& f = aTable.XmlField(i);
    if (f.Visible() && !rtl::SameText(f.FieldName(), "handle") && f.FieldName() != aTable.XMLMasterField())
      return true;
  }
  return false;
}

TXmlDataSet& TkelXMLDataSet::FindDataSet(std::string_view aName) const {
  // Tables are named in upper case; a lower-case group of the template is never found.
  const auto it = FTables.find(aName);
  if (it != FTables.end()) return *it->second;
  throw CreateFmt<EkelDataSetException>("Parte %s não encontrada.", {rtl::UpperCase(aName)});
}

TXmlField& TkelXMLDataSet::Campo(std::string_view aFieldName) const {
  if (TXmlField* f = FCamposCache.Find(aFieldName)) return *f;
  // Every group of a loaded template is a table, in order, with every field of its definition.
  const std::pair<std::size_t, std::size_t>* place = nullptr;
  if (FModelo)
    if (const auto it = FModelo->Campos.find(aFieldName); it != FModelo->Campos.end())
      place = &it->second;
  if (!place || place->first >= FListDataSets.size() ||
      place->second >= static_cast<std::size_t>(FListDataSets[place->first]->FieldCount()))
    throw CreateFmt<EkelDataSetFieldNotFoundException>("Campo %s não encontrado", {aFieldName});
  TXmlField* f = &FListDataSets[place->first]->XmlField(static_cast<int>(place->second));
  FCamposCache.Store(aFieldName, f);
  return *f;
}

void TkelXMLDataSet::ClearDataSets() {
  for (auto& t : FListDataSets) {
    t->Cancel();
    t->EmptyDataSet();
    t->Close();
    t->Open();
    if (t->RecordCount() > 0)
      throw CreateFmt<EkelDataSetException>("Erro ao Liberar memória para próxima NFe em (%s) ",
                                            {t->Name()});
  }
}

void TkelXMLDataSet::Incluir() {
  try {
    ClearDataSets();
    for (auto& t : FListDataSets)
      if (t->XMLMasterSource().empty()) t->Append();
  } catch (const EkelDataSetException&) {
    // A group that refuses its record leaves the note without it; the caller goes on.
  }
}

void TkelXMLDataSet::IncluirPart(std::string_view aGroup) {
  TXmlDataSet& t = FindDataSet(aGroup);
  if (InEditMode(t)) {
    if (HasContent(t))
      t.Post();
    else
      t.Cancel();
  }
  t.Append();
}

void TkelXMLDataSet::SalvarPart(std::string_view aGroup) {
  TXmlDataSet& t = FindDataSet(aGroup);
  if (InEditMode(t)) t.Post();
}

std::string TkelXMLDataSet::FieldXml(const TXmlField& aField) const {
  std::string out;
  AppendFieldXml(out, aField);
  return out;
}

void TkelXMLDataSet::AppendFieldXml(std::string& aOut, const TXmlField& aField) const {
  AppendValueXml(aOut, aField, aField.Text());
}

std::string TkelXMLDataSet::GroupXml(TXmlDataSet& aTable) {
  std::string out;
  AppendGroupXml(out, aTable);
  return out;
}

void TkelXMLDataSet::AppendGroupXml(std::string& aOut, TXmlDataSet& aTable) {
  const Values* record = aTable.CurrentValues();
  bool any = false;
  for (int i = 0; i < aTable.FieldCount() && !any; ++i)
    any = aTable.XmlField(i).Visible() && !ValueAt(record, i).empty();
  if (!any) return;
  const bool wrapped = !aTable.TagXML().empty();
  if (wrapped) aOut.append("<").append(aTable.TagXML()).append(">");
  for (int i = 0; i < aTable.FieldCount(); ++i) AppendValueXml(aOut, aTable.XmlField(i), ValueAt(record, i));
  if (wrapped) aOut.append("</").append(aTable.TagXML()).append(">");
}

std::string TkelXMLDataSet::FieldXmlByName(TXmlDataSet& aTable, std::string_view aFieldName) const {
  return FieldsXml(aTable, {aFieldName});
}

std::string TkelXMLDataSet::FieldsXml(TXmlDataSet& aTable,
                                      std::initializer_list<std::string_view> aNames) const {
  std::string out;
  AppendFieldsXml(out, aTable, aNames);
  return out;
}

void TkelXMLDataSet::AppendFieldsXml(std::string& aOut, TXmlDataSet& aTable,
                                     std::initializer_list<std::string_view> aNames) const {
  const Values* record = aTable.CurrentValues();
  for (std::string_view n : aNames) {
    const ds::Field* f = aTable.FindField(n);
    if (!f)
      throw CreateFmt<EkelDataSetFieldNotFoundException>("Campo %s não encontrado na parte %s",
                                                         {n, aTable.Name()});
    AppendValueXml(aOut, static_cast<const TXmlField&>(*f), ValueAt(record, f->Index()));
  }
}

// "@t(name)" is field name of group t, "@t(*)" the whole group; "(" and ")" outside a macro
// are dropped. A template is read once: its text and resolved fields are kept by its text.
const TkelXMLDataSet::TCompiledTemplate& TkelXMLDataSet::CompiledTemplate(std::string_view aTemplate) {
  TTemplateSlot& slot = FTemplateSlots[(reinterpret_cast<std::uintptr_t>(aTemplate.data()) >> 3) %
                                       FTemplateSlots.size()];
  if (slot.Compiled && slot.Data == aTemplate.data() && *slot.Text == aTemplate) return *slot.Compiled;
  auto found = FTemplates.find(aTemplate);
  if (found == FTemplates.end()) found = FTemplates.emplace(std::string(aTemplate), Compile(aTemplate)).first;
  slot = TTemplateSlot{aTemplate.data(), &found->first, &found->second};
  return found->second;
}

void TkelXMLDataSet::ForgetTemplates() {
  FTemplates.clear();
  FTemplateSlots.fill(TTemplateSlot{});
}

TkelXMLDataSet::TCompiledTemplate TkelXMLDataSet::Compile(std::string_view aTemplate) {
  TCompiledTemplate compiled;
  auto literal = [&compiled](char c) {
    if (compiled.Pieces.empty() || compiled.Pieces.back().Table)
      compiled.Pieces.push_back(TTemplatePiece{compiled.Literals.size(), 0, nullptr, nullptr});
    compiled.Literals.push_back(c);
    ++compiled.Pieces.back().Length;
  };
  bool inMacro = false;
  std::string collected;
  for (char c : aTemplate) {
    if (!inMacro) {
      if (c == '@') {
        inMacro = true;
        collected.clear();
      } else if (c != '(' && c != ')') {
        literal(c);
      }
      continue;
    }
    if (c == ')') {
      inMacro = false;
      if (collected.empty()) continue;
      TXmlDataSet& table = FindDataSet(std::string_view(collected).substr(0, 1));
      const std::string name = collected.substr(1, 100);
      const TXmlField* field = nullptr;
      if (name != "*") {
        const ds::Field* f = table.FindField(name);
        if (!f)
          throw CreateFmt<EkelDataSetFieldNotFoundException>("Campo %s não encontrado na parte %s",
                                                             {name, table.Name()});
        field = static_cast<const TXmlField*>(f);
      }
      compiled.Pieces.push_back(TTemplatePiece{0, 0, &table, field});
    } else if (c != '@' && c != '(') {
      collected.push_back(c);
    }
  }
  if (FTemplates.size() >= 256) ForgetTemplates();  // templates a caller makes up as it goes
  return compiled;
}

std::string TkelXMLDataSet::ExpandTemplate(std::string_view aTemplate) {
  std::string out;
  out.reserve(aTemplate.size() * 2);
  AppendTemplate(out, aTemplate);
  return out;
}

void TkelXMLDataSet::AppendTemplate(std::string& aOut, std::string_view aTemplate) {
  const TCompiledTemplate& compiled = CompiledTemplate(aTemplate);
  // Nothing changes a record while the template is written: each table's current record is
  // looked up once for its run of fields.
  const TXmlDataSet* table = nullptr;
  const Values* record = nullptr;
  for (const TTemplatePiece& piece : compiled.Pieces) {
    if (!piece.Table) {
      aOut.append(compiled.Literals, piece.Offset, piece.Length);
    } else if (piece.Field) {
      if (piece.Table != table) {
        table = piece.Table;
        record = piece.Table->CurrentValues();
      }
      AppendValueXml(aOut, *piece.Field, ValueAt(record, piece.Field->Index()));
    } else {
      AppendGroupXml(aOut, *piece.Table);
    }
  }
}

}  // namespace kel
