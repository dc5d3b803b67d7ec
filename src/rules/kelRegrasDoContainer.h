// The rules a dataset container runs around each note's save: a controller per kind, whose
// catalogue is registered once and kept for the container's later notes. Not thread-safe;
// one per container.
#pragma once

#include "data/kelNFeRegras.h"
#include "rules/kelControllerRulesNFe.h"

namespace kel {

class TkelRegrasDoContainer : public TkelNFeRegras {
 public:
  void Aplicar(TTipoRegraKind aKind, TkelNFeCustomDataSet& aDataSet, TVersaoEsquema aVersao,
               const std::string& aExcecoes, const TkelRelogio& aRelogio) override;

 private:
  TkelControllerRulesNFe FRegrasHalden, FRegrasSefaz;
};

}  // namespace kel
