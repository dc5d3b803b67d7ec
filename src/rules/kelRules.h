// The rule engine: rule objects that test (or, for the maker's own rules, adjust) the group
// tables of one note, and what they read it through. Not thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/kelDataSets.h"
#include "data/kelNFeRegras.h"
#include "foundation/kelNFeType.h"
#include "foundation/kelType.h"
#include "platform/rtl/DateTime.h"

namespace kel {

class TkelNFeCustomDataSet;

// The names of the fields a catalogue's rules read; a rule reads a field by its place here.
using TkelCamposDasRegras = std::span<const std::string_view>;

// The saved note as the authority's rules read it. Bound once per template: the catalogue's
// fields resolved (by index, not by name) and the item groups with their masters. Taken once
// per note: the records of every item, found without moving any cursor, and each item's
// decimals parsed once. Valid while the note's records do not change (those rules only read).
class TkelNotaLida : public TkelXMLDataSet::TLeitura {
 public:
  using Valores = ds::DataSet::Record;
  struct Campo {
    const TXmlField* Field = nullptr;  // null: the template lacks it (read, it raises)
    const TXmlDataSet* Owner = nullptr;
    int Index = 0;          // in its table's records
    int Grupo = -1;         // item group (ItemParts order), -1 for a note field
    int Decimal = -1;       // place in an item's decimals, for an item field
  };

  TkelNotaLida(TkelNFeCustomDataSet& aDataSet, TkelCamposDasRegras aCampos);
  // The reading bound to the dataset object's template for these fields, made on first use.
  static TkelNotaLida& De(TkelNFeCustomDataSet& aDataSet, TkelCamposDasRegras aCampos);

  // Forgets the previous note and takes the items of the one the tables hold now.
  void Ler();

  TkelNFeCustomDataSet& DataSet() const { return FDataSet; }
  const std::string& Nome(int aCampo) const { return FNomes[static_cast<std::size_t>(aCampo)]; }
  const Campo& Resolvido(int aCampo) const { return FCampos[static_cast<std::size_t>(aCampo)]; }
  int Itens() const { return static_cast<int>(FH.size()); }
  // The record of an item group for item k (the one the group shows while H stands there).
  const Valores* Registro(int aItem, int aGrupo) const {
    const Valores* r = FRegistros[static_cast<std::size_t>(aItem) * FGrupos.size() + static_cast<std::size_t>(aGrupo)];
    return r != &kNaoLido ? r : BuscarRegistro(aItem, aGrupo);
  }
  static std::string_view TextoDe(const Valores* aRecord, int aIndex) {
    if (!aRecord) return std::string_view();
    const auto& v = (*aRecord)[static_cast<std::size_t>(aIndex)];
    return v ? std::string_view(*v) : std::string_view();
  }
  // The item group of a table, -1 for another table.
  int GrupoDoItem(const TXmlDataSet& aTable) const;
  // Records with content of DI, and of ADI under the item's first DI.
  int DIs(int aItem) const;
  int ADIs(int aItem) const;
  // Records with content of a group walked from its first to its last record, counted once
  // per note (DUP, asked by an item rule for every item).
  int ComConteudo(std::string_view aGroup) const;
  // The decimal of an item field for item k, parsed on first use.
  struct Numero {
    bool Lido = false;
    double Valor = 0;
  };
  Numero& NumeroDe(int aItem, int aDecimal) const {
    return FNumeros[static_cast<std::size_t>(aItem) * static_cast<std::size_t>(FDecimais) +
                    static_cast<std::size_t>(aDecimal)];
  }
  // The decimal separator of the regional settings, read once per note.
  char Separador() const { return FSeparador ? FSeparador : LerSeparador(); }
  // Raises the lookup error of group I when the template lacks it.
  void CheckItemTable() const;

 private:
  // An item group's record not looked up yet (null is a real answer: the item has none).
  inline static const Valores kNaoLido{};
  const Valores* BuscarRegistro(int aItem, int aGrupo) const;
  char LerSeparador() const;
  // Records with content of a table for item k; 0 for every item when the table has none.
  int ContarDoItem(int aGrupo, const Valores* aMaster, int& aTotal) const;

  TkelNFeCustomDataSet& FDataSet;
  std::vector<std::string> FNomes;
  std::vector<Campo> FCampos;
  const std::string_view* FLista;  // what the fields were resolved from
  std::vector<const TXmlDataSet*> FGrupos;  // ItemParts
  std::vector<int> FMestres;                // item group of each group's master; -1: none
  int FGrupoH = -1, FGrupoDI = -1, FGrupoADI = -1;
  int FDecimais = 0;                        // item fields with a decimal place
  bool FTemI = false;

  std::vector<const Valores*> FH;                 // H's records: the items
  mutable std::vector<const Valores*> FRegistros;  // item x group; kNaoLido until found
  mutable std::vector<int> FContagens;             // item x (DI, ADI); -1 until counted
  mutable int FTotalDI = -1, FTotalADI = -1;       // of the whole tables; -1 until counted
  mutable std::vector<Numero> FNumeros;  // item x decimal place
  mutable std::vector<std::pair<std::string, int>> FGrupoContado;
  mutable std::vector<const Valores*> FTemp, FMestresDoGrupo, FMostrados;
  mutable char FSeparador = 0;
};

// What every rule reads the note through: field texts of the current records, decimals, item
// sums, dates, and the clock. Fields are named, or given by their place in the catalogue's
// list (the fast way the catalogue takes).
class TkelRuleReader {
 public:
  // aNota: the note taken for the authority's rules; null for the maker's rules, which read
  // the open note and no items.
  TkelRuleReader(TkelNFeCustomDataSet& aDataSet, const TkelRelogio& aRelogio, TkelNotaLida* aNota);

  TkelNFeCustomDataSet& DataSet() const { return FDataSet; }

  // Text of the field of that name in the current record of its group.
  std::string Valor(std::string_view aField) const;
  bool Vazio(std::string_view aField) const { return Valor(aField).empty(); }
  // Every "." read as the decimal separator; the empty text is 0; anything else that is no
  // number raises EConvertError.
  double Decimal(std::string_view aField) const;
  // The date of the first ten characters (NF-e form); the platform's date error otherwise.
  rtl::TDateTime Data(std::string_view aField) const;

  // The same by the field's place in the catalogue's list.
  std::string_view Texto(int aCampo) const {
    const TkelNotaLida::Campo& c = FNota->Resolvido(aCampo);
    if (c.Field && FItem >= 0 && c.Grupo >= 0) return TkelNotaLida::TextoDe(FNota->Registro(FItem, c.Grupo), c.Index);
    return TextoForaDoItem(aCampo);
  }
  bool Vazio(int aCampo) const { return Texto(aCampo).empty(); }
  double Decimal(int aCampo) const {
    const TkelNotaLida::Campo& c = FNota->Resolvido(aCampo);
    if (FItem >= 0 && c.Decimal >= 0) {
      TkelNotaLida::Numero& n = FNota->NumeroDe(FItem, c.Decimal);
      if (!n.Lido) {
        const std::string_view text = Texto(aCampo);
        n.Valor = text.empty() ? 0 : DecimalDoTexto(text);
        n.Lido = true;
      }
      return n.Valor;
    }
    const std::string_view text = Texto(aCampo);
    return text.empty() ? 0 : DecimalDoTexto(text);
  }
  rtl::TDateTime Data(int aCampo) const;

  int Itens() const;
  // Runs aTest for every item, the item groups reading its records, until it returns false;
  // returns whether every item passed.
  template <class Test>
  bool ParaCadaItem(Test&& aTest) const {
    Dentro_ em(*this);
    const int n = Itens();
    for (FItem = 0; FItem < n; ++FItem)
      if (!aTest()) return false;
    return true;
  }
  // Sum of an item field over the items for which aWhich holds (every item without it).
  template <class Which>
  double SomaItens(int aCampo, Which&& aWhich) const {
    double sum = 0;
    ParaCadaItem([&] {
      if (aWhich()) sum += Decimal(aCampo);
      return true;
    });
    return sum;
  }
  double SomaItens(int aCampo) const {
    return SomaItens(aCampo, [] { return true; });
  }
  // total - 1 <= sum <= total + 1.
  static bool Dentro(double aTotal, double aSoma);
  rtl::TDateTime Agora() const { return FRelogio ? FRelogio() : rtl::Now(); }
  // Records of a group (of the current item for DI and ADI) that have content.
  int RegistrosComConteudo(std::string_view aGroup) const;
  // True when aPred holds for some record of the group, walked from its first to its last;
  // while it runs, the group's fields read that record.
  bool AlgumRegistro(std::string_view aGroup, const std::function<bool()>& aPred) const;

 private:
  // Resets the item when an item loop ends, however it ends.
  struct Dentro_ {
    const TkelRuleReader& R;
    explicit Dentro_(const TkelRuleReader& r) : R(r) {}
    ~Dentro_() { R.FItem = -1; }
  };
  std::string_view Texto(const TXmlField& aField, int aGrupo) const;
  std::string_view TextoForaDoItem(int aCampo) const;
  double DecimalDoTexto(std::string_view aText) const;

  TkelNFeCustomDataSet& FDataSet;
  const TkelRelogio& FRelogio;
  TkelNotaLida* FNota;
  mutable int FItem = -1;  // the item the item loop stands on, -1 outside
  // The group AlgumRegistro walks and the record it stands on.
  mutable const TXmlDataSet* FGrupoAndado = nullptr;
  mutable const TkelNotaLida::Valores* FRegistroAndado = nullptr;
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
  TkelNotaLida* Nota = nullptr;  // the saved note, taken once per run for the authority's rules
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
  // The note the rule reads: the controller's, or one taken now for a rule run alone.
  TkelNotaLida& NotaLida(std::optional<TkelNotaLida>& aPropria) const;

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

}  // namespace kel
