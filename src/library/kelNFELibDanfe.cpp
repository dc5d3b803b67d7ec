// The DANFE of invoices through the print driver; nothing is returned.
#include "library/kelNFELibrary.h"

using namespace kel;
using namespace kel::library;

extern "C" {

// Each of these exports builds its own component, loads aConfigFile into it and frees it on
// return, so nothing carries over from one call to the next: a host that previews and then prints
// passes the same lot, model and configuration twice.
KELNFE_API void VisualizarDanfe(kelPCWSTR aNumLote, kelPCWSTR aLoteNotas,
                                kelPCWSTR aArquivoModelo, kelPCWSTR aConfigFile) {
  ComConfiguracao(aConfigFile, [&](TkelNFe& c) {
    c.VisualizarDanfe(Arg(aNumLote), Arg(aLoteNotas), Arg(aArquivoModelo));
  });
}

// Unlike its neighbours it takes no lot number, only the invoices and the model.
KELNFE_API void PreverDanfe(kelPCWSTR aLoteNotas, kelPCWSTR aArquivoModelo,
                            kelPCWSTR aConfigFile) {
  ComConfiguracao(aConfigFile,
                  [&](TkelNFe& c) { c.PreverDanfe(Arg(aLoteNotas), Arg(aArquivoModelo)); });
}

KELNFE_API void ImprimirDanfe(kelPCWSTR aNumLote, kelPCWSTR aLoteNotas,
                              kelPCWSTR aArquivoModelo, kelPCWSTR aConfigFile,
                              kelPCWSTR aImpressora) {
  ComConfiguracao(aConfigFile, [&](TkelNFe& c) {
    // The printer is the last argument on both sides, but aConfigFile is used up by the load and
    // is not passed on.
    c.ImprimirDanfe(Arg(aNumLote), Arg(aLoteNotas), Arg(aArquivoModelo), Arg(aImpressora));
  });
}

KELNFE_API void EditarModeloDanfe(kelPCWSTR aNumLote, kelPCWSTR aLoteNotas,
                                  kelPCWSTR aArquivoModelo, kelPCWSTR aConfigFile) {
  ComConfiguracao(aConfigFile, [&](TkelNFe& c) {
    c.EditarModeloDanfe(Arg(aNumLote), Arg(aLoteNotas), Arg(aArquivoModelo));
  });
}

KELNFE_API void ExportarDanfe(kelPCWSTR aNumLote, kelPCWSTR aLoteNotas,
                              kelPCWSTR aArquivoModelo, int32_t aFormato,
                              kelPCWSTR aConfigFile, kelPCWSTR aExportarParaArquivo) {
  ComConfiguracao(aConfigFile, [&](TkelNFe& c) {
    // The format number is not checked here. A null target file becomes an empty name before the
    // component sees it.
    c.ExportarDanfe(Arg(aNumLote), Arg(aLoteNotas), Arg(aArquivoModelo), aFormato,
                    Arg(aExportarParaArquivo));
  });
}

KELNFE_API void EmailDanfe(kelPCWSTR aNumLote, kelPCWSTR aLoteNotas, kelPCWSTR aArquivoModelo,
                           kelPCWSTR aConfigFile) {
  ComConfiguracao(aConfigFile, [&](TkelNFe& c) {
    // No recipient is passed: whatever else the mailing needs must come from the invoices or the
    // loaded configuration.
    c.EmailDanfe(Arg(aNumLote), Arg(aLoteNotas), Arg(aArquivoModelo));
  });
}

}  // extern "C"
