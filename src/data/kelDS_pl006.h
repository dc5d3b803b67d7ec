// The layouts of the second manual's schema packages, pl_006e to pl_006j (NF-e layout 2.00):
// access key with the emission type and an 8-digit code, contingency and e-mail fields, the
// Simples Nacional and shared ICMS groups, every kind of referenced document, rail and
// ferry transport, and the sugar-cane supply block.
#pragma once

#include "data/kelDS_pl005.h"

namespace kel {

// Builds on pl_005d, not pl_005f: pl_006e and pl_006f keep the first PIS and COFINS tables.
class TkelDS_pl006e : public TkelDS_pl005d {
 public:
  void ComputeId() override;
  bool LeiauteComVTotTrib() const override { return true; }

 protected:
  void LoadTemplate() override;
  void BuildIde(std::string& aOut) override;
  void BuildEmit(std::string& aOut) override;
  void BuildDest(std::string& aOut) override;
  void BuildDet(std::string& aOut) override;
  void BuildComb(std::string& aOut) override;
  void BuildICMS(std::string& aOut) override;
  void BuildIPI(std::string& aOut) override;
  void BuildProd(std::string& aOut) override;
  void BuildTransp(std::string& aOut) override;
  void BuildInfAdic(std::string& aOut) override;
  void BuildNFRef(std::string& aOut) override;

 private:
  void BuildCana(std::string& aOut);
};

class TkelDS_pl006f : public TkelDS_pl006e {};

// PIS and COFINS with the codes 49 to 98 written as "Outr".
class TkelDS_pl006g : public TkelDS_pl006f {
 protected:
  void BuildPIS(std::string& aOut) override;
  void BuildCOFINS(std::string& aOut) override;
};

class TkelDS_pl006i : public TkelDS_pl006g {};

class TkelDS_pl006j : public TkelDS_pl006i {};

}  // namespace kel
