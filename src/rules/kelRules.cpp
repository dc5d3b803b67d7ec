#include "rules/kelRules.h"

#include <charconv>
#include <cmath>

#include "data/kelNFeDataSets.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "platform/rtl/RegionalSettings.h"
#include "rules/kelNFeRules.h"

namespace kel {

// ---- Reading the note ----

TkelItensDaNota::TkelItensDaNota(TkelNFeCustomDataSet& aDataSet) {
  for (TXmlDataSet* t : aDataSet.ItemParts()) FGrupos.push_back(t);
  TXmlDataSet& h = *aDataSet.H();
  TXmlDataSet& di = aDataSet.FindDataSet("DI");
  TXmlDataSet& adi = aDataSet.FindDataSet("ADI");
  auto comConteudo = [&](TXmlDataSet& t) {
    int n = 0;
    for (t.First(); !t.Eof(); t.Next()) n += aDataSet.HasContent(t) ? 1 : 0;
    return n;
  };
  for (h.First(); !h.Eof(); h.Next()) {
    Item item;
    // The groups the rules read hold one record per item: the one the link shows.
    for (TXmlDataSet* t : aDataSet.ItemParts()) item.Registros.push_back(t->CurrentValues());
    di.First();
    item.ADI = comConteudo(adi);
    item.DI = comConteudo(di);
    FItens.push_back(std::move(item));
  }
}

bool TkelItensDaNota::Registro(int aItem, const ds::DataSet& aGroup, const Valores*& aRecord) const {
  for (std::size_t g = 0; g < FGrupos.size(); ++g)
    if (FGrupos[g] == &aGroup) {
      aRecord = FItens[static_cast<std::size_t>(aItem)].Registros[g];
      return true;
    }
  return false;
}

int TkelItensDaNota::ComConteudo(int aItem, std::string_view aGroup) const {
  const Item& item = FItens[static_cast<std::size_t>(aItem)];
  if (aGroup == "DI") return item.DI;
  if (aGroup == "ADI") return item.ADI;
  return -1;
}

TkelRuleReader::TkelRuleReader(TkelNFeCustomDataSet& aDataSet, const TkelRelogio& aRelogio, char aSeparador,
                               const TkelItensDaNota* aItens)
    : FDataSet(aDataSet), FRelogio(aRelogio), FSeparador(aSeparador), FItens(aItens) {}

std::string TkelRuleReader::Valor(std::string_view aField) const {
  const TXmlField& f = FDataSet.Campo(aField);
  const TkelItensDaNota::Valores* record = nullptr;
  if (FItens && FItem >= 0 && FItens->Registro(FItem, *f.Owner(), record)) {
    if (!record) return std::string();
    const auto& v = (*record)[static_cast<std::size_t>(f.Index())];
    return v ? *v : std::string();
  }
  return f.AsString();
}

bool TkelRuleReader::ParaCadaItem(const std::function<bool()>& aTest) const {
  struct Fora {
    int& Item;
    ~Fora() { Item = -1; }
  } fora{FItem};
  if (FItens) {
    for (FItem = 0; FItem < FItens->Count(); ++FItem)
      if (!aTest()) return false;
    return true;
  }
  TXmlDataSet& h = *FDataSet.H();
  for (h.First(); !h.Eof(); h.Next())
    if (!aTest()) return false;
  return true;
}

double TkelRuleReader::Decimal(std::string_view aField) const {
  const std::string text = Valor(aField);
  if (text.empty()) return 0;
  // "." becomes the separator; then the separator is the decimal point.
  std::string number = text;
  for (char& c : number)
    if (c == '.' || c == FSeparador) c = '.';
  double value = 0;
  const char* b = number.data();
  const char* e = b + number.size();
  if (*b == '+') ++b;
  const auto [end, ec] = std::from_chars(b, e, value, std::chars_format::fixed);
  if (ec != std::errc() || end != e)
    throw EConvertError("'" + text + "' is not a valid floating point value");
  return value;
}

double TkelRuleReader::SomaItens(std::string_view aField, const std::function<bool()>& aWhich) const {
  double sum = 0;
  ParaCadaItem([&] {
    if (!aWhich || aWhich()) sum += Decimal(aField);
    return true;
  });
  return sum;
}

bool TkelRuleReader::Dentro(double aTotal, double aSoma) {
  // Money of two to four decimals: a sum of many binary fractions may miss a bound by a hair.
  constexpr double kFolga = 1e-6;
  return aTotal - 1 - kFolga <= aSoma && aSoma <= aTotal + 1 + kFolga;
}

rtl::TDateTime TkelRuleReader::Data(std::string_view aField) const {
  const std::string text = Valor(aField);
  return DataNFeToDate(std::string_view(text).substr(0, 10));
}

int TkelRuleReader::RegistrosComConteudo(std::string_view aGroup) const {
  if (FItens && FItem >= 0)
    if (const int n = FItens->ComConteudo(FItem, aGroup); n >= 0) return n;
  TXmlDataSet& t = FDataSet.FindDataSet(aGroup);
  int n = 0;
  for (t.First(); !t.Eof(); t.Next()) n += FDataSet.HasContent(t) ? 1 : 0;
  return n;
}

bool TkelRuleReader::AlgumRegistro(std::string_view aGroup, const std::function<bool()>& aPred) const {
  TXmlDataSet& t = FDataSet.FindDataSet(aGroup);
  for (t.First(); !t.Eof(); t.Next())
    if (aPred()) return true;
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

void TkelNFeRule::execute() {
  CheckDataSet();
  if (Falha(TkelRuleReader(*DataSet, Relogio, Separador, Itens))) Reject();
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
  const TkelRuleReader reader(*DataSet, Relogio, Separador, Itens);
  DataSet->FindDataSet("I");
  if (!reader.ParaCadaItem([&] { return CheckItem(reader); })) Reject();
}

TkelNFeHalden::TkelNFeHalden(std::string aName, Action aAction)
    : TkelRule(std::move(aName), std::string()), FAction(std::move(aAction)) {}

void TkelNFeHalden::execute() {
  if (!DataSet) throw EkelNFeRuleException("DataSet não configurado para validação da NFe.");
  FAction(TkelRuleReader(*DataSet, Relogio, Separador));
}

// ---- The controller ----

TkelControllerRulesNFe::TkelControllerRulesNFe() = default;
TkelControllerRulesNFe::~TkelControllerRulesNFe() = default;

void TkelControllerRulesNFe::AplicarRegras(TTipoRegraKind aKind) {
  struct Emptied {
    TkelControllerRulesNFe& Controller;
    ~Emptied() {
      if (Controller.ManterRegras) return;
      Controller.FRules.clear();
      Controller.FRegistradas.reset();
    }
  } emptied{*this};
  const std::pair<TTipoRegraKind, TVersaoEsquema> registro{aKind, VersaoEsquema};
  if (ManterRegras && FRegistradas == registro) {
    RunRules();
    return;
  }
  FRules.clear();
  FRegistradas = registro;
  if (aKind == TTipoRegraKind::rkHalden)
    RegistrarRegrasHalden(FRules);
  else if (ManualDoEsquema(VersaoEsquema) == 2)
    RegistrarRegrasSefaz(FRules);
  RunRules();
}

void TkelControllerRulesNFe::RunRules() {
  const char separador = rtl::DecimalSeparator();
  // The authority's rules only read the saved note: its items are taken once for all of them.
  std::optional<TkelItensDaNota> itens;
  if (NFeDataSet && !FRules.empty() && dynamic_cast<TkelNFeRule*>(FRules.front().get()))
    itens.emplace(*NFeDataSet);
  for (const auto& rule : FRules) {
    rule->Itens = itens ? &*itens : nullptr;
    rule->DataSet = NFeDataSet;
    rule->Relogio = Relogio;
    rule->Separador = separador;
    if (ExcecoesDeRegras.find(rule->Name()) != std::string::npos) continue;
    rule->execute();
  }
}

}  // namespace kel
