// The rule engine: rule objects that test (or, for the maker's own rules, adjust) the group
// tables of one note, and the controller that registers the rules of a kind, runs them in
// order and stops at the first failure. Not thread-safe; a controller lives for one run.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/kelNFeType.h"
#include "foundation/kelType.h"
#include "platform/rtl/DateTime.h"

namespace kel {

class TkelNFeCustomDataSet;
class TXmlDataSet;
namespace ds {
class DataSet;
}

// Where the rules that read the current date and time take it from.
using TkelRelogio = std::function<rtl::TDateTime()>;

// The records of every item of a saved note, taken once per run: the item rules and the sums
// over items read item k from here instead of moving group H through the note for every rule.
// Valid while the note's records do not change (the authority's rules only read them).
class TkelItensDaNota {
 public:
  using Valores = std::vector<std::optional<std::string>>;
  explicit TkelItensDaNota(TkelNFeCustomDataSet& aDataSet);
  int Count() const { return static_cast<int>(FItens.size()); }
  // The record of the field's group for item k; false when the group is no item group.
  bool Registro(int aItem, const ds::DataSet& aGroup, const Valores*& aRecord) const;
  // Records with content of DI and of ADI (under the item's first DI); -1 for other groups.
  int ComConteudo(int aItem, std::string_view aGroup) const;

 private:
  struct Item {
    std::vector<const Valores*> Registros;  // by group, in FGrupos order
    int DI = 0, ADI = 0;
  };
  std::vector<const ds::DataSet*> FGrupos;
  std::vector<Item> FItens;
};

// What every rule reads the note through: field texts of the current records, decimals, item
// sums, dates, and the clock.
class TkelRuleReader {
 public:
  // aSeparador: the decimal separator of the regional settings. With aItens, the item loops
  // read the items from it.
  TkelRuleReader(TkelNFeCustomDataSet& aDataSet, const TkelRelogio& aRelogio, char aSeparador,
                 const TkelItensDaNota* aItens = nullptr);
  // Runs aTest for every item, the item's groups showing its records, until it returns false;
  // returns whether every item passed.
  bool ParaCadaItem(const std::function<bool()>& aTest) const;

  TkelNFeCustomDataSet& DataSet() const { return FDataSet; }
  // Text of the field of that name in the current record of its group.
  std::string Valor(std::string_view aField) const;
  bool Vazio(std::string_view aField) const { return Valor(aField).empty(); }
  // Every "." read as the decimal separator; the empty text is 0; anything else that is no
  // number raises EConvertError.
  double Decimal(std::string_view aField) const;
  // Sum of an item field over the items (group H from its first to its last record) for which
  // aWhich holds; every item when aWhich is empty.
  double SomaItens(std::string_view aField, const std::function<bool()>& aWhich = {}) const;
  // total - 1 <= sum <= total + 1.
  static bool Dentro(double aTotal, double aSoma);
  // The date of the first ten characters (NF-e form); the platform's date error otherwise.
  rtl::TDateTime Data(std::string_view aField) const;
  rtl::TDateTime Agora() const { return FRelogio ? FRelogio() : rtl::Now(); }
  // Records of a group (of the current master record for a detail) that have content.
  int RegistrosComConteudo(std::string_view aGroup) const;
  // True when aPred holds for some record of the group, walked from its first to its last.
  bool AlgumRegistro(std::string_view aGroup, const std::function<bool()>& aPred) const;

 private:
  TkelNFeCustomDataSet& FDataSet;
  TkelRelogio FRelogio;
  char FSeparador;
  const TkelItensDaNota* FItens;
  mutable int FItem = -1;  // the item ParaCadaItem stands on, -1 outside
};

class TkelRule {
 public:
  TkelRule(std::string aName, std::string aFieldName);
  virtual ~TkelRule();
  TkelRule(const TkelRule&) = delete;
  TkelRule& operator=(const TkelRule&) = delete;

  // The tables the rule reads; set by the controller before each run.
  TkelNFeCustomDataSet* DataSet = nullptr;
  TkelRelogio Relogio;
  char Separador = ',';  // the decimal separator, read once per run by the controller
  const TkelItensDaNota* Itens = nullptr;  // the note's items, taken once per run
  const std::string& Name() const { return FName; }
  const std::string& FieldName() const { return FFieldName; }

  virtual void execute() = 0;

 private:
  std::string FName;
  std::string FFieldName;
};

// A tax-authority rule: rejects the note with its code and text when its condition holds.
class TkelNFeRule : public TkelRule {
 public:
  // True when the note fails the rule.
  using Condition = std::function<bool(const TkelRuleReader&)>;

  TkelNFeRule(std::string aName, std::string aFieldName, std::string aCodMensagem,
              std::string aMensagem, Condition aFalha);

  const std::string& CodMensagem() const { return FCodMensagem; }
  const std::string& Mensagem() const { return FMensagem; }

  void execute() override;
  // EkelNFeRuleException "[%s]: %s - %s.\r\nVerifique o Campo: %s".
  [[noreturn]] void Reject() const;
  bool GroupHasContent(std::string_view aGroup) const;

 protected:
  // EkelNFeRuleException when no dataset was given.
  void CheckDataSet() const;
  bool Falha(const TkelRuleReader& aReader) const { return FFalha(aReader); }

 private:
  std::string FCodMensagem;
  std::string FMensagem;
  Condition FFalha;
};

// A rule tested once per item: the item groups show the current item's records.
class TkelNFeTemplateItem : public TkelNFeRule {
 public:
  using TkelNFeRule::TkelNFeRule;
  void execute() override;
  // True when the current item passes.
  bool CheckItem(const TkelRuleReader& aReader) const { return !Falha(aReader); }
};

// One of the maker's own rules: adjusts fields of the open note, never fails.
class TkelNFeHalden : public TkelRule {
 public:
  using Action = std::function<void(const TkelRuleReader&)>;
  TkelNFeHalden(std::string aName, Action aAction);
  void execute() override;

 private:
  Action FAction;
};

class TkelControllerRulesNFe {
 public:
  TkelControllerRulesNFe();
  ~TkelControllerRulesNFe();
  TkelControllerRulesNFe(const TkelControllerRulesNFe&) = delete;
  TkelControllerRulesNFe& operator=(const TkelControllerRulesNFe&) = delete;

  TkelNFeCustomDataSet* NFeDataSet = nullptr;
  // Rule codes not to run: a code is skipped when it occurs anywhere in this text.
  std::string ExcecoesDeRegras;
  TVersaoEsquema VersaoEsquema = TVersaoEsquema::pl_005a;
  TkelRelogio Relogio;

  // Registers the rules of the kind, runs them in order (the first failure propagates) and
  // empties the list, whatever happened. With ManterRegras the list stays for the next call
  // of the same kind and version (a container runs the same catalogue for every note).
  void AplicarRegras(TTipoRegraKind aKind);
  bool ManterRegras = false;
  const std::vector<std::unique_ptr<TkelRule>>& Rules() const { return FRules; }

 private:
  void RunRules();
  std::vector<std::unique_ptr<TkelRule>> FRules;
  // What FRules was registered for, while ManterRegras keeps it.
  std::optional<std::pair<TTipoRegraKind, TVersaoEsquema>> FRegistradas;
};

}  // namespace kel
