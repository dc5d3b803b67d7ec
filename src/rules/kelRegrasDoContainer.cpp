/*
 * Passes each call's note and settings to one of two long-lived controllers, chosen by kind.
 */
#include "rules/kelRegrasDoContainer.h"

namespace kel {

void TkelRegrasDoContainer::Aplicar(TTipoRegraKind aKind, TkelNFeCustomDataSet& aDataSet,
                                    TVersaoEsquema aVersao, const std::string& aExcecoes,
                                    const TkelRelogio& aRelogio) {
  // Separate controllers let the two kinds alternate without each call discarding the other's
  // registered list.
  TkelControllerRulesNFe& controller = aKind == TTipoRegraKind::rkHalden ? FRegrasHalden : FRegrasSefaz;
  controller.ManterRegras = true;
  controller.NFeDataSet = &aDataSet;
  controller.ExcecoesDeRegras = aExcecoes;
  controller.VersaoEsquema = aVersao;
  controller.Relogio = aRelogio;
  controller.AplicarRegras(aKind);
}

}  // namespace kel
