/*
 * Reads one note for the rules and turns a failed condition into an exception. TkelNotaLida binds
 * to the dataset's fields and item groups once; Ler must then run for each note, after which
 * records, counts and decimals are looked up on demand and remembered. TkelRuleReader is a
 * short-lived view over it, whose item position decides which record a field is read from. An
 * authority rule builds such a reader, gives it to its condition and rejects the note when that
 * holds, once per note or once per item; the Halden rules get a reader without a note.
 */
#include "rules/kelRules.h"

#include <charconv>
#include <cmath>

#include "data/kelNFeDataSets.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "platform/rtl/RegionalSettings.h"

namespace kel {

namespace {

// Plain "[-]digits[.digits]" of at most 15 digits: a whole number over a power of ten, both
// exact doubles, so the one division rounds as from_chars does. false for anything else.
bool DecimalSimples(std::string_view aText, char aSeparador, double& aValue) {
  // Indexed by the count of decimals, which the limit of 15 digits keeps within the table's 16
  // entries.
  static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  std::size_t i = 0;
  // Reads the first character without a bounds check, so aText must not be empty; LerDecimal
  // returns before the call in that case.
  if (aText[i] == '+') ++i;
  const bool negative = i < aText.size() && aText[i] == '-';
  if (negative) ++i;
  uint64_t mantissa = 0;
  int digits = 0, decimals = 0;
  bool point = false;
  for (; i < aText.size(); ++i) {
    const char c = aText[i];
    if (c >= '0' && c <= '9') {
      if (++digits > 15) return false;
      mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
      decimals += point ? 1 : 0;
    } else if ((c == '.' || c == aSeparador) && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  // "-12.50" gives mantissa 1250 with two decimals, so 1250 / 100 = 12.5, and the sign is applied
  // last.
  const double value = static_cast<double>(mantissa) / kPow10[decimals];
  aValue = negative ? -value : value;
  return true;
}

// Every "." and the separator read as the decimal point; the empty text is 0.
double LerDecimal(std::string_view aText, const TkelNotaLida* aNota) {
  if (aText.empty()) return 0;
  const char separador = aNota ? aNota->Separador() : rtl::DecimalSeparator();
  if (double value = 0; DecimalSimples(aText, separador, value)) return value;
  // Reached by longer numbers and by malformed text; from_chars then decides which of the two it
  // is.
  std::string number(aText);
  for (char& c : number)
    if (c == '.' || c == separador) c = '.';
  double value = 0;
  const char* b = number.data();
  const char* e = b + number.size();
  // from_chars takes a leading minus but no plus, so the plus is stepped over here.
  if (*b == '+') ++b;
  const auto [end, ec] = std::from_chars(b, e, value, std::chars_format::fixed);
  // A parse that stops early is an error too: "1.5.0" reads 1.5 and leaves ".0" behind.
  if (ec != std::errc() || end != e)
    throw EConvertError("'" + std::string(aText) + "' is not a valid floating point value");
  return value;
}

}  // namespace

// ---- The note as the rules read it ----

TkelNotaLida::TkelNotaLida(TkelNFeCustomDataSet& aDataSet, TkelCamposDasRegras aCampos)
    : FDataSet(aDataSet), FLista(aCampos.data()) {
  for (TXmlDataSet* t : aDataSet.ItemParts()) FGrupos.push_back(t);
  for (const TXmlDataSet* t : FGrupos) {
    const ds::DataSet* master = t->MasterSource() ? t->MasterSource()->Set() : nullptr;
    // Stays -1 when the master is not among the item groups. FMestres is filled in the order of
    // FGrupos, so one index serves both.
    int m = -1;
    for (std::size_t g = 0; g < FGrupos.size(); ++g)
      if (FGrupos[g] == master) m = static_cast<int>(g);
    FMestres.push_back(m);
    const int g = static_cast<int>(FMestres.size()) - 1;
    if (t == aDataSet.H()) FGrupoH = g;
    if (t->Name() == "DI") FGrupoDI = g;
    if (t->Name() == "ADI") FGrupoADI = g;
  }
  for (const auto& t : aDataSet.ListDataSets()) FTemI = FTemI || ds::NameEqual()(t->Name(), "I");
  // The first table owning the field, as Campo finds it; a missing one raises only when read.
  for (std::string_view name : aCampos) {
    FNomes.emplace_back(name);
    Campo c;
    for (const auto& t : aDataSet.ListDataSets())
      if (const ds::Field* f = t->FindField(name)) {
        c.Field = static_cast<const TXmlField*>(f);
        c.Owner = t.get();
        c.Index = f->Index();
        c.Grupo = GrupoDoItem(*t);
        // Each item field found gets a place, numeric or not; FDecimais ends as the number of
        // places per item and gives Ler the row width of FNumeros.
        if (c.Grupo >= 0) c.Decimal = FDecimais++;
        break;
      }
    FCampos.push_back(c);
  }
}

TkelNotaLida& TkelNotaLida::De(TkelNFeCustomDataSet& aDataSet, TkelCamposDasRegras aCampos) {
  std::unique_ptr<TkelXMLDataSet::TLeitura>& slot = aDataSet.Leitura();
  auto* nota = dynamic_cast<TkelNotaLida*>(slot.get());
  // The list is compared by address and length, not by content, so it must stay alive and
  // unchanged while the reading is kept. A mismatch replaces the slot and destroys the old
  // reading, along with references to it.
  if (!nota || nota->FLista != aCampos.data() || nota->FCampos.size() != aCampos.size()) {
    slot = std::make_unique<TkelNotaLida>(aDataSet, aCampos);
    nota = static_cast<TkelNotaLida*>(slot.get());
  }
  return *nota;
}

int TkelNotaLida::GrupoDoItem(const TXmlDataSet& aTable) const {
  for (std::size_t g = 0; g < FGrupos.size(); ++g)
    if (FGrupos[g] == &aTable) return static_cast<int>(g);
  return -1;
}

void TkelNotaLida::Ler() {
  FH.clear();
  if (FGrupoH >= 0) FGrupos[static_cast<std::size_t>(FGrupoH)]->VisibleRecords(FH);
  // One row per item with a cell per group: with 5 groups, item 2 and group 3 share cell 2 * 5 + 3
  // = 13. Each table gets its own "not read yet" mark, because null and 0 are valid results.
  FRegistros.assign(FH.size() * FGrupos.size(), &kNaoLido);
  FContagens.assign(FH.size() * 2, -1);
  FTotalDI = FTotalADI = -1;
  FNumeros.assign(FH.size() * static_cast<std::size_t>(FDecimais), Numero{});
  FGrupoContado.clear();
  FSeparador = 0;
}

const TkelNotaLida::Valores* TkelNotaLida::BuscarRegistro(int aItem, int aGrupo) const {
  // A reference into the table: the loop below also fills this cell, and the nested lookups write
  // cells without resizing the vector, so it stays valid until the return.
  const Valores*& r = FRegistros[static_cast<std::size_t>(aItem) * FGrupos.size() + static_cast<std::size_t>(aGrupo)];
  const TXmlDataSet& t = *FGrupos[static_cast<std::size_t>(aGrupo)];
  const int m = FMestres[static_cast<std::size_t>(aGrupo)];
  if (aGrupo == FGrupoH) {
    r = FH[static_cast<std::size_t>(aItem)];
  } else if (m >= 0) {
    // Every item of the group at once: the rules that read a group read it for every item.
    Registro(aItem, m);  // the master group's records first, all items at once as well
    // Cleared only after the master's lookup, which may use the same scratch vectors for its own
    // master.
    FMestresDoGrupo.clear();
    for (int k = 0; k < Itens(); ++k) FMestresDoGrupo.push_back(Registro(k, m));
    t.ShownForEach(FMestresDoGrupo, FMostrados);
    for (int k = 0; k < Itens(); ++k)
      FRegistros[static_cast<std::size_t>(k) * FGrupos.size() + static_cast<std::size_t>(aGrupo)] =
          FMostrados[static_cast<std::size_t>(k)];
  } else {
    r = t.CurrentValues();  // no item group above it: what it shows does not follow the item
  }
  return r;
}

int TkelNotaLida::ContarDoItem(int aGrupo, const Valores* aMaster, int& aTotal) const {
  const TXmlDataSet& t = *FGrupos[static_cast<std::size_t>(aGrupo)];
  // Most notes import nothing: one look at the whole table answers for every item.
  if (aTotal < 0) {
    aTotal = 0;
    t.AllRecords(FTemp);
    for (const Valores* r : FTemp) aTotal += FDataSet.HasContent(t, r) ? 1 : 0;
  }
  // The total is kept by the caller's reference, so for a table without content the later items
  // return here without a search.
  if (aTotal == 0) return 0;
  t.RecordsFor(aMaster, FTemp);
  int n = 0;
  for (const Valores* r : FTemp) n += FDataSet.HasContent(t, r) ? 1 : 0;
  return n;
}

int TkelNotaLida::DIs(int aItem) const {
  // Two counts per item, DI first: item 3 uses cells 6 and 7. A template without the group leaves
  // -1 there, which the return turns into 0.
  int& n = FContagens[static_cast<std::size_t>(aItem) * 2];
  if (n < 0 && FGrupoDI >= 0) n = ContarDoItem(FGrupoDI, FH[static_cast<std::size_t>(aItem)], FTotalDI);
  return std::max(n, 0);
}

int TkelNotaLida::ADIs(int aItem) const {
  int& n = FContagens[static_cast<std::size_t>(aItem) * 2 + 1];
  if (n < 0 && FGrupoDI >= 0 && FGrupoADI >= 0) {
    const TXmlDataSet& di = *FGrupos[static_cast<std::size_t>(FGrupoDI)];
    const Valores* first = nullptr;  // the ADI records counted are those under the item's first DI
    if (FTotalADI != 0) {
      di.RecordsFor(FH[static_cast<std::size_t>(aItem)], FTemp);
      // Copied out of FTemp now, because ContarDoItem fills that vector again.
      first = FTemp.empty() ? nullptr : FTemp.front();
    }
    n = ContarDoItem(FGrupoADI, first, FTotalADI);
  }
  return std::max(n, 0);
}

int TkelNotaLida::ComConteudo(std::string_view aGroup) const {
  for (const auto& [name, n] : FGrupoContado)
    if (name == aGroup) return n;
  const TXmlDataSet& t = FDataSet.FindDataSet(aGroup);
  t.VisibleRecords(FTemp);
  int n = 0;
  for (const Valores* r : FTemp) n += FDataSet.HasContent(t, r) ? 1 : 0;
  FGrupoContado.emplace_back(std::string(aGroup), n);
  return n;
}

char TkelNotaLida::LerSeparador() const {
  FSeparador = rtl::DecimalSeparator();
  return FSeparador;
}

void TkelNotaLida::CheckItemTable() const {
  // Called only for the error it raises.
  if (!FTemI) FDataSet.FindDataSet("I");
}

// ---- Reading the note ----

TkelRuleReader::TkelRuleReader(TkelNFeCustomDataSet& aDataSet, const TkelRelogio& aRelogio, TkelNotaLida* aNota)
    : FDataSet(aDataSet), FRelogio(aRelogio), FNota(aNota) {}

std::string_view TkelRuleReader::Texto(const TXmlField& aField, int aGrupo) const {
  // The item's record comes first, then the one AlgumRegistro stands on, then the table's current
  // one. FNota can be used here because without a note Itens is 0 and the item loop runs no test.
  if (FItem >= 0 && aGrupo >= 0) return TkelNotaLida::TextoDe(FNota->Registro(FItem, aGrupo), aField.Index());
  if (aField.Owner() == FGrupoAndado) return TkelNotaLida::TextoDe(FRegistroAndado, aField.Index());
  return aField.Text();
}

std::string TkelRuleReader::Valor(std::string_view aField) const {
  const TXmlField& f = FDataSet.Campo(aField);
  const int grupo = FNota && FItem >= 0 ? FNota->GrupoDoItem(static_cast<const TXmlDataSet&>(*f.Owner())) : -1;
  return std::string(Texto(f, grupo));
}

std::string_view TkelRuleReader::TextoForaDoItem(int aCampo) const {
  const TkelNotaLida::Campo& c = FNota->Resolvido(aCampo);
  // Without this raise the next line would dereference a null Field.
  if (!c.Field) FDataSet.Campo(FNota->Nome(aCampo));  // raises the lookup error
  return Texto(*c.Field, c.Grupo);
}

int TkelRuleReader::Itens() const { return FNota ? FNota->Itens() : 0; }

double TkelRuleReader::Decimal(std::string_view aField) const { return LerDecimal(Valor(aField), FNota); }

double TkelRuleReader::DecimalDoTexto(std::string_view aText) const { return LerDecimal(aText, FNota); }

bool TkelRuleReader::Dentro(double aTotal, double aSoma) {
  // Money of two to four decimals: a sum of many binary fractions may miss a bound by a hair.
  constexpr double kFolga = 1e-6;
  // For a total of 100 the sum may lie between 98.999999 and 101.000001.
  return aTotal - 1 - kFolga <= aSoma && aSoma <= aTotal + 1 + kFolga;
}

rtl::TDateTime TkelRuleReader::Data(std::string_view aField) const {
  // Kept in a local because the view taken from it below must not outlive the text.
  const std::string text = Valor(aField);
  return DataNFeToDate(std::string_view(text).substr(0, 10));
}

rtl::TDateTime TkelRuleReader::Data(int aCampo) const { return DataNFeToDate(Texto(aCampo).substr(0, 10)); }

int TkelRuleReader::RegistrosComConteudo(std::string_view aGroup) const {
  if (FNota && FItem >= 0) {
    if (aGroup == "DI") return FNota->DIs(FItem);
    if (aGroup == "ADI") return FNota->ADIs(FItem);
  }
  if (FNota) return FNota->ComConteudo(aGroup);
  TXmlDataSet& t = FDataSet.FindDataSet(aGroup);
  int n = 0;
  // Without a note the count moves the group's own cursor, unlike the counts above.
  for (t.First(); !t.Eof(); t.Next()) n += FDataSet.HasContent(t) ? 1 : 0;
  return n;
}

bool TkelRuleReader::AlgumRegistro(std::string_view aGroup, const std::function<bool()>& aPred) const {
  const TXmlDataSet& t = FDataSet.FindDataSet(aGroup);
  std::vector<const TkelNotaLida::Valores*> records;
  t.VisibleRecords(records);
  // Clears the walk on a match, at the end and when aPred throws. It resets to null and not to an
  // outer walk, so walks must not be nested on one reader.
  struct Fora {
    const TkelRuleReader& R;
    ~Fora() {
      R.FGrupoAndado = nullptr;
      R.FRegistroAndado = nullptr;
    }
  } fora{*this};
  FGrupoAndado = &t;
  for (const TkelNotaLida::Valores* r : records) {
    FRegistroAndado = r;
    if (aPred()) return true;
  }
  return false;
}

// ---- Rules ----

TkelRule::TkelRule(std::string aName, std::string aFieldName)
    : FName(std::move(aName)), FFieldName(std::move(aFieldName)) {}
TkelRule::~TkelRule() = default;

TkelNFeRule::TkelNFeRule(std::string aName, std::string aFieldName, std::string aCodMensagem,
                         std::string aMensagem, Condition aFalha)
    : TkelRule(std::move(aName), std::move(aFieldName)),
      FCodMensagem(std::move(aCodMensagem)),
      FMensagem(std::move(aMensagem)),
      FFalha(std::move(aFalha)) {}

void TkelNFeRule::CheckDataSet() const {
  if (!DataSet) throw EkelNFeRuleException("DataSet não configurado para validação da NFe.");
}

TkelNotaLida& TkelNFeRule::NotaLida(std::optional<TkelNotaLida>& aPropria) const {
  // The controller's reading serves only if it was taken from this rule's dataset. The one made
  // below has an empty field list, so it supports reads by name and not by catalogue place.
  if (Nota && &Nota->DataSet() == DataSet) return *Nota;
  aPropria.emplace(*DataSet, TkelCamposDasRegras());
  aPropria->Ler();
  return *aPropria;
}

void TkelNFeRule::execute() {
  CheckDataSet();
  // Owned here so that a reading made by NotaLida, which returns a reference into it, lives until
  // the condition has run.
  std::optional<TkelNotaLida> propria;
  if (Falha(TkelRuleReader(*DataSet, Relogio, &NotaLida(propria)))) Reject();
}

void TkelNFeRule::Reject() const {
  throw CreateFmt<EkelNFeRuleException>("[%s]: %s - %s.\r\nVerifique o Campo: %s",
                                        {Name(), FCodMensagem, FMensagem, FieldName()});
}

bool TkelNFeRule::GroupHasContent(std::string_view aGroup) const {
  CheckDataSet();
  return DataSet->HasContent(DataSet->FindDataSet(aGroup));
}

void TkelNFeTemplateItem::execute() {
  CheckDataSet();
  std::optional<TkelNotaLida> propria;
  TkelNotaLida& nota = NotaLida(propria);
  nota.CheckItemTable();
  const TkelRuleReader reader(*DataSet, Relogio, &nota);
  // The loop stops at the first item that fails, and Reject runs once it has ended; the message
  // does not say which item it was.
  if (!reader.ParaCadaItem([&] { return CheckItem(reader); })) Reject();
}

TkelNFeHalden::TkelNFeHalden(std::string aName, Action aAction)
    : TkelRule(std::move(aName), std::string()), FAction(std::move(aAction)) {}

void TkelNFeHalden::execute() {
  if (!DataSet) throw EkelNFeRuleException("DataSet não configurado para validação da NFe.");
  // The reader has no note, so an action must name its fields: reads by catalogue place go through
  // the null FNota.
  FAction(TkelRuleReader(*DataSet, Relogio, nullptr));
}

}  // namespace kel
