// The events of manual 7.0 and the national distribution of documents. EnviarCartaCorrecao
// builds TkelNFe or TkelNFeSCAN from its last argument, as the other service exports do.
#include "library/kelNFELibrary.h"

using namespace kel;
using namespace kel::library;

extern "C" {

KELNFE_API kelBSTR EnviarCartaCorrecao(kelPCWSTR aNotaID, kelPCWSTR aCorrecao, int32_t aSequencia,
                                       kelPCWSTR aConfigFile, int32_t aTipoEmissao) {
  return PorTipo(aTipoEmissao, aConfigFile, [&](TkelNFe& c) {
    return Result(c.EnviarCartaCorrecao(Arg(aNotaID), Arg(aCorrecao), aSequencia));
  });
}

KELNFE_API kelBSTR DistribuicaoDFe(int32_t aTipoConsulta, kelPCWSTR aValor, kelPCWSTR aConfigFile) {
  return ComConfiguracao(aConfigFile, [&](TkelNFe& c) {
    return Result(c.DistribuicaoDFe(static_cast<TConsultaDFe>(aTipoConsulta), Arg(aValor)));
  });
}

}  // extern "C"
