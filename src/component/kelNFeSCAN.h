// The NF-e component for the national contingency environment: its own configuration section
// and servers files, the national folder of the request templates, and each invoice moved into
// the contingency series and emission type, with its key recomputed, before it is signed.
// One thread per component.
#pragma once

#include <string>

#include "component/kelNFe.h"

namespace kel {

class TkelNFeSCAN : public TkelNFe {
 public:
  TkelNFeSCAN();

  // The templates directory and "AN/": every request is the national one.
  std::string GetDiretorioTemplatesUF() const override;
  // The inherited record with UF "AN", so the interface takes its endpoints from the section
  // "AN" of the servers file; the state code sent stays the configured state's.
  void AtualizarNFeData() override;
  // Series, emission type, access key and check digit rewritten, then the inherited
  // preparation. An empty TpEmis becomes "3"; a Serie outside 900..999: EkelNFeCheckParams.
  // Under manual 7.0 the contingency is the SVC: the invoice keeps its series, takes the
  // emission type of its state's SVC (6 SVC-AN, 7 SVC-RS, from the section SVC of the servers
  // file), the time the contingency began (DataHoraContingencia, now when empty) and its
  // reason (JustificativaContingencia, 15 to 256 characters) unless it carries its own, and
  // its key and check digit are computed again.
  std::string PrepararNota(const std::string& aNota) override;
  // The SVC that serves the configured state under manual 7.0 ("SVC-AN" or "SVC-RS"):
  // EkelNFeAddressException when the servers file does not say.
  std::string SecaoSVC();

  const std::string& GetSerie() const { return FSerie; }
  void SetSerie(const std::string& aValue) { FSerie = aValue; }
  const std::string& GetTpEmis() const { return FTpEmis; }
  void SetTpEmis(const std::string& aValue) { FTpEmis = aValue; }
  const std::string& GetDataHoraContingencia() const { return FDataHoraContingencia; }
  void SetDataHoraContingencia(const std::string& aValue) { FDataHoraContingencia = aValue; }
  const std::string& GetJustificativaContingencia() const { return FJustificativaContingencia; }
  void SetJustificativaContingencia(const std::string& aValue) {
    FJustificativaContingencia = aValue;
  }

 protected:
  // Every key of the component lives in the section "SCAN", with Serie and TpEmis; a section
  // without servers files uses the contingency ones.
  void ReadConfigKeys() override;
  void WriteConfigKeys(const std::string& aConfigFile) override;

 private:
  std::string FSerie = "900";
  std::string FTpEmis = "3";
  std::string FDataHoraContingencia;
  std::string FJustificativaContingencia;

  std::string PrepararNotaSVC(const std::string& aNota);
};

}  // namespace kel
