/*
 * Fills a rule list for the requested kind and schema version, hands the current note to its rules
 * and executes them until one throws. A kept list is reused only when both kind and version match
 * the last registration.
 */
#include "rules/kelControllerRulesNFe.h"

#include "rules/kelNFeRules.h"

namespace kel {

TkelControllerRulesNFe::TkelControllerRulesNFe() = default;
TkelControllerRulesNFe::~TkelControllerRulesNFe() = default;

void TkelControllerRulesNFe::AplicarRegras(TTipoRegraKind aKind) {
  // A destructor does the emptying so that it also happens when a rule throws.
  struct Emptied {
    TkelControllerRulesNFe& Controller;
    ~Emptied() {
      if (Controller.ManterRegras) return;
      Controller.FRules.clear();
      Controller.FCampos = {};
      Controller.FRegistradas.reset();
    }
  } emptied{*this};
  const std::pair<TTipoRegraKind, TVersaoEsquema> registro{aKind, VersaoEsquema};
  if (ManterRegras && FRegistradas == registro) {
    RunRules();
    return;
  }
  FRules.clear();
  FCampos = {};
  FRegistradas = registro;
  if (aKind == TTipoRegraKind::rkHalden) {
    RegistrarRegrasHalden(FRules);
  } else if (ManualDoEsquema(VersaoEsquema) == 2) {
    // With another manual version the list stays empty and the call runs no rule.
    RegistrarRegrasSefaz(FRules);
    FCampos = CamposDasRegrasSefaz();
  }
  RunRules();
}

void TkelControllerRulesNFe::RunRules() {
  // The authority's rules only read the saved note: it is taken once for all of them.
  TkelNotaLida* nota = nullptr;
  if (NFeDataSet && !FRules.empty() && FRegistradas && FRegistradas->first == TTipoRegraKind::rkSefaz) {
    nota = &TkelNotaLida::De(*NFeDataSet, FCampos);
    nota->Ler();
  }
  for (const auto& rule : FRules) {
    // Set again on each run, because kept rules still point at the previous note.
    rule->Nota = nota;
    rule->DataSet = NFeDataSet;
    rule->Relogio = Relogio;
    if (ExcecoesDeRegras.find(rule->Name()) != std::string::npos) continue;
    rule->execute();
  }
}

}  // namespace kel
