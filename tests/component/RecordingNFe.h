// A component that records the recipient builds the operations start, with their arguments.
#pragma once

#include <string>
#include <vector>

#include "component/kelNFe.h"

namespace kel::test {

class RecordingNFe : public TkelNFe {
 public:
  std::vector<std::vector<std::string>> Builds;
  // Also run each build after recording it (the files are written, the markers consumed).
  bool Build = false;

  void GerarXmlDestinatarioRecibo(const std::string& aNumRecibo,
                                  const std::string& aLogName) override {
    Builds.push_back({"recibo", aNumRecibo, aLogName});
    if (Build) TkelNFe::GerarXmlDestinatarioRecibo(aNumRecibo, aLogName);
  }
  void GerarXmlDestinatarioConsulta(const std::string& aNotaID,
                                    const std::string& aLogName) override {
    Builds.push_back({"consulta", aNotaID, aLogName});
    if (Build) TkelNFe::GerarXmlDestinatarioConsulta(aNotaID, aLogName);
  }
  std::string GerarXMLCancelamentoDestinatario(const std::string& aIDNFe,
                                               const std::string& aContentLogPedCanc,
                                               const std::string& aContentLogRetCanc,
                                               const std::string& aSalvarComo) override {
    Builds.push_back({"cancelamento", aIDNFe, aContentLogPedCanc, aContentLogRetCanc, aSalvarComo});
    if (Build)
      return TkelNFe::GerarXMLCancelamentoDestinatario(aIDNFe, aContentLogPedCanc,
                                                       aContentLogRetCanc, aSalvarComo);
    return {};
  }
};

}  // namespace kel::test
