// The buyer's files: built from logs, mailed, checked.
#include "library/kelNFELibrary.h"

using namespace kel;
using namespace kel::library;

extern "C" {

// Returns the component's text as well as passing it aSalvarComo, the name to save under. A null
// for any of the arguments reads as an empty text, so the component cannot tell an omitted one
// from an empty one.
KELNFE_API kelBSTR GerarXMLEnvioDestinatario(kelPCWSTR aIdNFe, kelPCWSTR aLogEnvLote,
                                             kelPCWSTR aLogConsReciboOuChave,
                                             kelPCWSTR aSalvarComo, kelPCWSTR aConfigFile) {
  return ComConfiguracao(aConfigFile, [&](TkelNFe& c) {
    return Result(c.GerarXMLEnvioDestinatario(Arg(aIdNFe), Arg(aLogEnvLote),
                                              Arg(aLogConsReciboOuChave), Arg(aSalvarComo)));
  });
}

// Works from the invoice's id and its logs, while EnviarNotaDestinatarioAnexos takes the files
// themselves and no id.
KELNFE_API void EnviarNotaDestinatario(kelPCWSTR aIDNFe, kelPCWSTR aLogEnvio,
                                       kelPCWSTR aLogRecibo, kelPCWSTR aConfigFile) {
  ComConfiguracao(aConfigFile, [&](TkelNFe& c) {
    c.EnviarNotaDestinatario(Arg(aIDNFe), Arg(aLogEnvio), Arg(aLogRecibo));
  });
}

KELNFE_API void EnviarNotaDestinatarioAnexos(kelPCWSTR aArquivoPDF, kelPCWSTR aArquivoXML,
                                             kelPCWSTR aOutros, kelPCWSTR aConfigFile) {
  ComConfiguracao(aConfigFile, [&](TkelNFe& c) {
    // The three arguments are passed separately and unchecked; an omitted one arrives as an empty
    // text.
    c.EnviarNotaDestinatarioAnexos(Arg(aArquivoPDF), Arg(aArquivoXML), Arg(aOutros));
  });
}

KELNFE_API kelBSTR GerarXMLCancelamentoDestinatario(kelPCWSTR aIDNFe,
                                                    kelPCWSTR aContentLogPedCanc,
                                                    kelPCWSTR aContentLogRetCanc,
                                                    kelPCWSTR aSalvarComo,
                                                    kelPCWSTR aConfigFile) {
  return ComConfiguracao(aConfigFile, [&](TkelNFe& c) {
    // Request log first, then the answer's log. Both are plain text to the compiler, so a swap
    // would go unnoticed. The result is converted here, while the component is still alive.
    return Result(c.GerarXMLCancelamentoDestinatario(Arg(aIDNFe), Arg(aContentLogPedCanc),
                                                     Arg(aContentLogRetCanc), Arg(aSalvarComo)));
  });
}

KELNFE_API void EnviarNotaCanceladaDestinatario(kelPCWSTR aIDNFe, kelPCWSTR aLogPedCanc,
                                                kelPCWSTR aLogRetCanc,
                                                kelPCWSTR aEmailDestinatario,
                                                kelPCWSTR aConfigFile) {
  ComConfiguracao(aConfigFile, [&](TkelNFe& c) {
    // The address comes from the host in this export; the other two mailing exports take none.
    c.EnviarNotaCanceladaDestinatario(Arg(aIDNFe), Arg(aLogPedCanc), Arg(aLogRetCanc),
                                      Arg(aEmailDestinatario));
  });
}

// The failed checks reach the host through aErrorList (null when none failed, or when the
// host gave no pointer to store them through).
KELNFE_API int32_t ValidarArquivoXmlDestinatario(kelPCWSTR aXml, kelBSTR* aErrorList,
                                                 kelPCWSTR aConfigFile) {
  // Cleared before the configuration is loaded, so a call that raises leaves null and not whatever
  // the host's variable held.
  if (aErrorList) *aErrorList = nullptr;
  return ComConfiguracao(aConfigFile, [&](TkelNFe& c) -> int32_t {
    rtl::StringList erros;
    // The verdict and the list come back separately: the return value follows the verdict alone
    // and is not worked out from whether the list is empty.
    const bool valido = c.ValidarArquivoXmlDestinatario(Arg(aXml), &erros);
    // Runs before the verdict is returned. If the text cannot be made, the call raises, the output
    // stays null and no verdict is given. On success the host owns the text.
    if (aErrorList) *aErrorList = Result(erros.Text());
    // Valid is 1 here, not the -1 that RemoverCertificado uses for success, so a host should test
    // for nonzero if it treats both alike.
    return valido ? 1 : 0;
  });
}

}  // extern "C"
