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

TkelRuleReader::TkelRuleReader(TkelNFeCustomDataSet& aDataSet, const TkelRelogio& aRelogio)
    : FDataSet(aDataSet), FRelogio(aRelogio), FSeparador(rtl::DecimalSeparator()) {}

std::string TkelRuleReader::Valor(std::string_view aField) const {
  return FDataSet.Campo(aField).AsString();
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
  TXmlDataSet& h = *FDataSet.H();
  double sum = 0;
  for (h.First(); !h.Eof(); h.Next())
    if (!aWhich || aWhich()) sum += Decimal(aField);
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
  if (Falha(TkelRuleReader(*DataSet, Relogio))) Reject();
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
  const TkelRuleReader reader(*DataSet, Relogio);
  DataSet->FindDataSet("I");
  TXmlDataSet& h = DataSet->FindDataSet("H");
  for (h.First(); !h.Eof(); h.Next())
    if (!CheckItem(reader)) Reject();
}

TkelNFeHalden::TkelNFeHalden(std::string aName, Action aAction)
    : TkelRule(std::move(aName), std::string()), FAction(std::move(aAction)) {}

void TkelNFeHalden::execute() {
  if (!DataSet) throw EkelNFeRuleException("DataSet não configurado para validação da NFe.");
  FAction(TkelRuleReader(*DataSet, Relogio));
}

// ---- The controller ----

TkelControllerRulesNFe::TkelControllerRulesNFe() = default;
TkelControllerRulesNFe::~TkelControllerRulesNFe() = default;

void TkelControllerRulesNFe::AplicarRegras(TTipoRegraKind aKind) {
  struct Emptied {
    std::vector<std::unique_ptr<TkelRule>>& Rules;
    ~Emptied() { Rules.clear(); }
  } emptied{FRules};
  if (aKind == TTipoRegraKind::rkHalden)
    RegistrarRegrasHalden(FRules);
  else if (ManualDoEsquema(VersaoEsquema) == 2)
    RegistrarRegrasSefaz(FRules);
  RunRules();
}

void TkelControllerRulesNFe::RunRules() {
  for (const auto& rule : FRules) {
    rule->DataSet = NFeDataSet;
    rule->Relogio = Relogio;
    if (ExcecoesDeRegras.find(rule->Name()) != std::string::npos) continue;
    rule->execute();
  }
}

}  // namespace kel
