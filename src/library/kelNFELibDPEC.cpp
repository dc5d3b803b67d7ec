// The prior-declaration contingency (DPEC): the declaration signed, sent and queried, and the
// DANFEs that carry its protocol and time.
#include "component/kelNFeDPEC.h"
#include "library/kelNFELibrary.h"

using namespace kel;
using namespace kel::library;

namespace {

// The component of these exports, loaded from the configuration named.
template <class Operation>
decltype(auto) ComDPEC(const kelOLECHAR* aConfigFile, Operation&& aOperation) {
  // The explicit component type decides at compile time how ComConfiguracao loads the file:
  // CarregarParaOperacao if TkelNFeDPEC derives from TkelNFe, LoadConfig otherwise. decltype(auto)
  // passes on whatever the operation gives, so the same helper serves the exports that return text
  // and those that return nothing.
  return ComConfiguracao<TkelNFeDPEC>(aConfigFile, std::forward<Operation>(aOperation));
}

}  // namespace

extern "C" {

KELNFE_API kelBSTR AssinarDPEC(kelPCWSTR aXMLDpec, kelPCWSTR aConfigFile) {
  // The argument is converted inside the lambda, after the configuration is loaded, so a failed
  // load is raised before a malformed aXMLDpec is noticed.
  return ComDPEC(aConfigFile, [&](TkelNFeDPEC& c) { return Result(c.AssinarDPEC(Arg(aXMLDpec))); });
}

// The lot number of the log names is left empty.
KELNFE_API kelBSTR EnviarDPEC(kelPCWSTR aDPECAssinado, kelPCWSTR aConfigFile) {
  return ComDPEC(aConfigFile,
                 [&](TkelNFeDPEC& c) { return Result(c.EnviarDPEC(Arg(aDPECAssinado), "")); });
}

// 1 by access key, 2 by registration number; any other value queries nothing.
KELNFE_API kelBSTR ConsultarDPEC(int32_t aTpConsulta, kelPCWSTR aParam, kelPCWSTR aConfigFile) {
  // The return type is spelled out because the branches give a kelBSTR and a nullptr, from which a
  // lambda cannot deduce one type.
  return ComDPEC(aConfigFile, [&](TkelNFeDPEC& c) -> kelBSTR {
    switch (aTpConsulta) {
      case 1:
        return Result(c.ConsultarDPEC(TParamConsDPEC::pcChaveNFe, Arg(aParam)));
      case 2:
        return Result(c.ConsultarDPEC(TParamConsDPEC::pcRegDpec, Arg(aParam)));
      default:
        // The configuration has already been loaded here, so aTpConsulta 3 with an unreadable
        // configuration still raises. The null looks the same to the host as an empty answer.
        return nullptr;
    }
  });
}

// With no result to return, a failure reaches the caller only as an exception, or as a status
// through the second form. The protocol and time are taken as text from the host and handed on as
// given.
KELNFE_API void VisualizarDanfeDPEC(kelPCWSTR aLoteNotas, kelPCWSTR aProtDPEC,
                                    kelPCWSTR aDataHoraDPEC, kelPCWSTR aArquivoModelo,
                                    kelPCWSTR aConfigFile) {
  ComDPEC(aConfigFile, [&](TkelNFeDPEC& c) {
    c.VisualizarDanfe(Arg(aLoteNotas), Arg(aProtDPEC), Arg(aDataHoraDPEC), Arg(aArquivoModelo));
  });
}

KELNFE_API void ImprimirDanfeDPEC(kelPCWSTR aLoteNotas, kelPCWSTR aProtDPEC,
                                  kelPCWSTR aDataHoraDPEC, kelPCWSTR aArquivoModelo,
                                  kelPCWSTR aConfigFile, kelPCWSTR aImpressora) {
  ComDPEC(aConfigFile, [&](TkelNFeDPEC& c) {
    // A null aImpressora arrives as an empty name; the choice of printer is then left to the
    // component.
    c.ImprimirDanfe(Arg(aLoteNotas), Arg(aProtDPEC), Arg(aDataHoraDPEC), Arg(aArquivoModelo),
                    Arg(aImpressora));
  });
}

KELNFE_API void EditarModeloDanfeDPEC(kelPCWSTR aLoteNotas, kelPCWSTR aProtDPEC,
                                      kelPCWSTR aDataHoraDPEC, kelPCWSTR aArquivoModelo,
                                      kelPCWSTR aConfigFile) {
  ComDPEC(aConfigFile, [&](TkelNFeDPEC& c) {
    c.EditarModeloDanfe(Arg(aLoteNotas), Arg(aProtDPEC), Arg(aDataHoraDPEC),
                        Arg(aArquivoModelo));
  });
}

KELNFE_API void ExportarDanfeDPEC(kelPCWSTR aLoteNotas, kelPCWSTR aProtDPEC,
                                  kelPCWSTR aDataHoraDPEC, kelPCWSTR aArquivoModelo,
                                  int32_t aFormato, kelPCWSTR aConfigFile,
                                  kelPCWSTR aExportarParaArquivo) {
  ComDPEC(aConfigFile, [&](TkelNFeDPEC& c) {
    // aFormato goes through as the plain number, with no range check at this level. Mind the
    // order: the export takes aConfigFile between the format and the target file, while the
    // component takes those two side by side.
    c.ExportarDanfe(Arg(aLoteNotas), Arg(aProtDPEC), Arg(aDataHoraDPEC), Arg(aArquivoModelo),
                    aFormato, Arg(aExportarParaArquivo));
  });
}

}  // extern "C"
