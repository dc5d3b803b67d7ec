// The buyer's file of a cancelled invoice: the cancellation request joined with the authority's
// homologated answer (cStat 101), once the request's Id and both keys agree. One object per
// call and thread.
#pragma once

#include <string>

namespace kel {

class TkelNFeXmlCancelamentoDestinatario {
 public:
  const std::string& IdNFe() const { return fIdNFe; }
  void SetIdNFe(const std::string& aValue) { fIdNFe = aValue; }
  const std::string& LogPedCanc() const { return fLogPedCanc; }
  // A text without "infCanc": EkelNFeNotaCanceladaDestinatario.
  void SetLogPedCanc(const std::string& aValue);
  const std::string& LogRetCanc() const { return fLogRetCanc; }
  // A text without "retCancNFe": EkelNFeNotaCanceladaDestinatario.
  void SetLogRetCanc(const std::string& aValue);
  // The text of "cancxml_dest.xml": "%s" for the request, then "%s" for the answer.
  const std::string& Template() const { return fTemplate; }
  void SetTemplate(const std::string& aValue) { fTemplate = aValue; }

  // Checks the request and answer and returns the template filled with both, each without
  // its XML declaration and line breaks.
  std::string GerarXmlCancelamentoDestinatario();

 private:
  void ConferirId() const;

  std::string fIdNFe;
  std::string fLogPedCanc;
  std::string fLogRetCanc;
  std::string fTemplate;
};

}  // namespace kel
