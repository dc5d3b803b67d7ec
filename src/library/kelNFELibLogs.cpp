// The transaction logs: listed, read, and the DANFE of a lot log.
#include "library/kelNFELibrary.h"

using namespace kel;
using namespace kel::library;

extern "C" {

// An ordinal outside the log kinds lists every log.
KELNFE_API kelBSTR ListarLogs(int32_t aFilter, kelPCWSTR aCustomFilter, kelPCWSTR aConfigFile) {
  return ComConfiguracao(aConfigFile, [&](TkelNFe& c) {
    rtl::StringList logs;
    c.ListarLogs(&logs, static_cast<TLogFilter>(aFilter), Arg(aCustomFilter));
    return Result(JuntarLista(logs));
  });
}

// Runs on the component's defaults: no configuration is read.
KELNFE_API kelBSTR LerLog(kelPCWSTR aPathArquivoLog) {
  return ComComponente([&](TkelNFe& c) { return Result(c.LerLog(Arg(aPathArquivoLog))); });
}

KELNFE_API void VisualizarDanfeLog(kelPCWSTR aPathArquivoLog, kelPCWSTR aConfigFile) {
  ComConfiguracao(aConfigFile, [&](TkelNFe& c) { c.VisualizarDanfeLog(Arg(aPathArquivoLog)); });
}

}  // extern "C"
