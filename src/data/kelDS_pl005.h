// The layouts of the first manual's schema packages, pl_005a to pl_005f. Each class writes
// what its predecessor writes except for the builders it overrides.
#pragma once

#include "data/kelNFeDataSets.h"

namespace kel {

class TkelDS_pl005a : public TkelNFeCustomDataSet {};

class TkelDS_pl005b : public TkelDS_pl005a {};

// ICMS by an explicit list of fields per CST; the fuel ICMS under ICMSComb.
class TkelDS_pl005c : public TkelDS_pl005b {
 protected:
  void BuildICMS(std::string& aOut) override;
  void BuildCombICMS(std::string& aOut, TXmlDataSet& aL1) override;
};

class TkelDS_pl005d : public TkelDS_pl005c {};

// PIS and COFINS with the codes 49 to 98 written as "Outr".
class TkelDS_pl005f : public TkelDS_pl005d {
 protected:
  void BuildPIS(std::string& aOut) override;
  void BuildCOFINS(std::string& aOut) override;
};

}  // namespace kel
