// Reading transaction logs back: a log is given by file name (absolute, or relative to the log
// directory) or as its text, and searched for the signed invoice, the authorisation protocol
// or the access keys of a lot or receipt. Class methods only; every call makes and frees its
// own document, so calls may run on any thread.
#pragma once

#include <string>
#include <string_view>

namespace kel {

namespace rtl {
class StringList;
}
class TkelStringStream;

class TkelNFeXMLLogs {
 public:
  TkelNFeXMLLogs() = delete;

  // An absolute name must exist (EkelNFeLogNotFoundException); a name found in the log
  // directory gives that file's text; anything else is taken as the log's text itself.
  static std::string LoadLog(const std::string& aLog, const std::string& aLogDir);

  // The keys (aIdNFe) are the 44 digits without the "NFe" prefix. A search that finds nothing
  // gives "".
  // The child of the lot log's root (idLote, the NFe elements) whose markup holds the key,
  // white space kept as signed.
  static std::string AchaNFeAssinadaLogEnvio(const std::string& aIdNFe,
                                             const std::string& aLogEnvLote,
                                             const std::string& aLogDir);
  // The first infProt of a receipt answer whose markup holds the key.
  static std::string AchaInfProtLogConsRec(const std::string& aIdNFe,
                                           const std::string& aLogConsRecibo,
                                           const std::string& aLogDir);
  // The first infProt of a situation answer (it carries one; the key is not compared).
  static std::string AchaInfProtLogConsNF(const std::string& aIdNFe, const std::string& aLogConsNF,
                                          const std::string& aLogDir);
  // Appends the chNFe of every protNFe whose cStat is aCStat, in document order; a cStat that
  // is not a number raises EConvertError.
  static void ListaChavesLogRecibo(const std::string& aLogConsRecibo, int aCStat,
                                   rtl::StringList& aListOut, const std::string& aLogDir);
  // Appends the Id of every infNFe of the lot, in document order.
  static void ListaChavesLogEnv(const std::string& aLogEnv, TkelStringStream& aListOut,
                                const std::string& aLogDir);
};

}  // namespace kel
