// The controller that registers the rules of a kind from the catalogue, runs them in order
// and stops at the first failure. Not thread-safe; a controller lives for one run, or for a
// container's notes when it keeps its rules.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/kelNFeType.h"
#include "foundation/kelType.h"
#include "rules/kelRules.h"

namespace kel {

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
  TkelCamposDasRegras FCampos;  // the fields the registered rules read
  // What FRules was registered for, while ManterRegras keeps it.
  std::optional<std::pair<TTipoRegraKind, TVersaoEsquema>> FRegistradas;
};

}  // namespace kel
