// The rule catalogue: the tax authority's rejection rules of the second manual, in the order
// they are tested, with their codes, fields and texts; and the maker's four fix-up rules.
#pragma once

#include <memory>
#include <vector>

#include "rules/kelRules.h"

namespace kel {

void RegistrarRegrasSefaz(std::vector<std::unique_ptr<TkelRule>>& aRules);
// The fields the authority's rules read, by the places their conditions give.
TkelCamposDasRegras CamposDasRegrasSefaz();
void RegistrarRegrasHalden(std::vector<std::unique_ptr<TkelRule>>& aRules);

}  // namespace kel
