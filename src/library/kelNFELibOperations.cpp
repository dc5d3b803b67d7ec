// The web-service operations, the access key and the text-lot conversion. The
// dispatcher exports build TkelNFe or TkelNFeSCAN from their last argument.
#include <memory>
#include <string>

#include "foundation/kelNFeType.h"
#include "library/kelNFELibrary.h"

using namespace kel;
using namespace kel::library;

namespace {

// The schema version a conversion is handed: the name given, else the usual one of the
// loaded manual version.
TVersaoEsquema VersaoEsquemaDaConversao(const TkelNFe& aNFe, const std::string& aNome) {
  // A name that is given wins over the loaded configuration; a null pointer counts as not given,
  // because Arg turns it into an empty text.
  if (!aNome.empty()) return StrToVersaoEsquema(aNome);
  return VersaoEsquemaPadrao(aNFe.GetVersaoManual());
}

// Shared by the plain conversion and the one with options. It expects a component whose
// configuration is already loaded, since the default schema version is read from it. The caller
// owns the returned text.
kelBSTR Converter(TkelNFe& aNFe, kelPCWSTR ArquivoLoteTxt, int32_t aLayoutConv,
                  kelPCWSTR aVersaoEsquema) {
  TLayoutConvKind layout;
  switch (aLayoutConv) {
    case 0:
      // Layout 0 is still recognised so that the host gets a message naming its replacements,
      // rather than the silent null of an unknown number.
      throw EkelNFeException(
          "Modalidade de conversão está obsoleta Utilize: [1] Km4 - Brivanta / [2] Rec - Sefaz");
    case 1:
      layout = TLayoutConvKind::lkTXTDataSet;
      break;
    case 2:
      layout = TLayoutConvKind::lkTXTRec;
      break;
    default:
      // Leaves before the schema name is parsed, so layout 5 with a bad version name gives null
      // and no exception.
      return nullptr;
  }
  const TVersaoEsquema versao = VersaoEsquemaDaConversao(aNFe, Arg(aVersaoEsquema));
  return Result(aNFe.ConverterLoteParaXml(Arg(ArquivoLoteTxt), layout, versao));
}

}  // namespace

extern "C" {

// As in the other dispatcher exports, the emission type is checked before the configuration is
// read: a value of 3 raises EkelNFeCheckParams even when aConfigFile does not exist.
KELNFE_API kelBSTR StatusDoServico(kelPCWSTR aConfigFile, int32_t aTipoEmissao) {
  return PorTipo(aTipoEmissao, aConfigFile,
                 [&](TkelNFe& c) { return Result(c.StatusDoServico()); });
}

KELNFE_API kelBSTR EnviarNF(kelPCWSTR aNumLote, kelPCWSTR aLoteNotas, kelPCWSTR aConfigFile,
                            int32_t aTipoEmissao) {
  return PorTipo(aTipoEmissao, aConfigFile,
                 [&](TkelNFe& c) { return Result(c.EnviarNF(Arg(aNumLote), Arg(aLoteNotas))); });
}

KELNFE_API kelBSTR ConsultarRecibo(kelPCWSTR aNumRecibo, kelPCWSTR aConfigFile,
                                   int32_t aTipoEmissao) {
  return PorTipo(aTipoEmissao, aConfigFile,
                 [&](TkelNFe& c) { return Result(c.ConsultarRecibo(Arg(aNumRecibo))); });
}

KELNFE_API kelBSTR CancelarNF(kelPCWSTR aNotaID, kelPCWSTR aNumProtocolo,
                              kelPCWSTR aJustificativa, kelPCWSTR aConfigFile,
                              int32_t aTipoEmissao) {
  return PorTipo(aTipoEmissao, aConfigFile, [&](TkelNFe& c) {
    // The text is made inside the lambda because the component is freed as soon as PorTipo
    // returns.
    return Result(c.CancelarNF(Arg(aNotaID), Arg(aNumProtocolo), Arg(aJustificativa)));
  });
}

KELNFE_API kelBSTR ConsultarNF(kelPCWSTR aNotaID, kelPCWSTR aConfigFile, int32_t aTipoEmissao) {
  return PorTipo(aTipoEmissao, aConfigFile,
                 [&](TkelNFe& c) { return Result(c.ConsultarNF(Arg(aNotaID))); });
}

KELNFE_API kelBSTR InutilizarNF(kelPCWSTR aNotaID, kelPCWSTR aAno, kelPCWSTR aCNPJ,
                                kelPCWSTR aModelo, kelPCWSTR aSerie, kelPCWSTR aNFIni,
                                kelPCWSTR aNFFin, kelPCWSTR aJustificativa,
                                kelPCWSTR aConfigFile, int32_t aTipoEmissao) {
  return PorTipo(aTipoEmissao, aConfigFile, [&](TkelNFe& c) {
    // The eight values are passed in the export's own order and all are text, so the compiler
    // would not notice two of them swapped.
    return Result(c.InutilizarNF(Arg(aNotaID), Arg(aAno), Arg(aCNPJ), Arg(aModelo), Arg(aSerie),
                                 Arg(aNFIni), Arg(aNFFin), Arg(aJustificativa)));
  });
}

KELNFE_API kelBSTR ConsultarCadastro(kelPCWSTR aDocumento, kelPCWSTR aTpDocumento,
                                     kelPCWSTR aUF, kelPCWSTR aConfigFile,
                                     int32_t aTipoEmissao) {
  return PorTipo(aTipoEmissao, aConfigFile, [&](TkelNFe& c) {
    return Result(c.ConsultarCadastro(Arg(aDocumento), Arg(aTpDocumento), Arg(aUF)));
  });
}

KELNFE_API kelBSTR AssinarNota(kelPCWSTR aXML, kelPCWSTR aConfigFile, int32_t aTipoEmissao) {
  return PorTipo(aTipoEmissao, aConfigFile,
                 [&](TkelNFe& c) { return Result(c.AssinarNota(Arg(aXML))); });
}

// An empty configuration name: the program directory's nfeConfig.ini decides the layout.
KELNFE_API kelBSTR CalculaChaveNFe(kelPCWSTR aDtEmissao, kelPCWSTR aUF, kelPCWSTR aCNPJ,
                                   kelPCWSTR aModelo, kelPCWSTR aSerie, kelPCWSTR aNRNota,
                                   kelPCWSTR aCodSistema, kelPCWSTR aTpEmis) {
  // aTpEmis is one of the values for the key and does not choose the component: this is a plain
  // TkelNFe whatever it holds. No certificate is looked up, so the key can be had on a machine
  // without one.
  return SemCertificado(nullptr, [&](TkelNFe& c) {
    return Result(c.CalculaChaveNFe(Arg(aDtEmissao), Arg(aUF), Arg(aCNPJ), Arg(aModelo),
                                    Arg(aSerie), Arg(aNRNota), Arg(aCodSistema), Arg(aTpEmis)));
  });
}

KELNFE_API kelBSTR ConverterLoteParaXml(kelPCWSTR ArquivoLoteTxt, kelPCWSTR aConfigFile,
                                        int32_t aLayoutConv, kelPCWSTR aVersaoEsquema) {
  // Loads without the certificate, whereas the variants that return errors go through
  // ComConfiguracao, which leaves the lookup at the component's own setting.
  return SemCertificado(aConfigFile, [&](TkelNFe& c) {
    return Converter(c, ArquivoLoteTxt, aLayoutConv, aVersaoEsquema);
  });
}

KELNFE_API kelBSTR ConverterLoteParaXmlComErros(kelPCWSTR ArquivoLoteTxt, kelPCWSTR aConfigFile,
                                                int32_t aLayoutConv, kelPCWSTR aVersaoEsquema,
                                                kelBSTR* aErrorList, kelBSTR* aLinhas) {
  // -1 and a null directory mean that neither option is overridden, so the configuration's keys
  // decide.
  return ConverterLoteParaXmlComOpcoes(ArquivoLoteTxt, aConfigFile, aLayoutConv, aVersaoEsquema, -1,
                                       nullptr, aErrorList, aLinhas);
}

KELNFE_API kelBSTR ConverterLoteParaXmlComOpcoes(kelPCWSTR ArquivoLoteTxt, kelPCWSTR aConfigFile,
                                                 int32_t aLayoutConv, kelPCWSTR aVersaoEsquema,
                                                 int32_t aRegras, kelPCWSTR aDiretorioTemplates,
                                                 kelBSTR* aErrorList, kelBSTR* aLinhas) {
  // Both outputs are cleared before anything can raise, so a host that frees them after a failure
  // never frees a stale pointer.
  if (aErrorList) *aErrorList = nullptr;
  if (aLinhas) *aLinhas = nullptr;
  return ComConfiguracao(aConfigFile, [&](TkelNFe& c) -> kelBSTR {
    // This call's options over the configuration's keys.
    if (aRegras < -1 || aRegras > 1)
      throw EkelNFeCheckParams("Valor inválido para as regras de negócio: " + std::to_string(aRegras) +
                               ". Utilize: -1 (as da configuração), 0 (nenhuma) ou 1 (todas).");
    // 1 turns both flags on and 0 turns both off; -1 skips the call and keeps what the
    // configuration loaded. It must come after the load, which could otherwise overwrite it.
    if (aRegras >= 0) c.SetRegrasDaConversao(aRegras == 1, aRegras == 1);
    if (const std::string dir = Arg(aDiretorioTemplates); !dir.empty()) c.SetDiretorioTemplates(dir);
    // Every text made here is freed if a later one cannot be.
    struct Free {
      void operator()(kelOLECHAR* aText) const { SysFreeString(aText); }
    };
    using Owned = std::unique_ptr<kelOLECHAR, Free>;
    // Hands the conversion's messages and their line numbers to the host. With no messages both
    // outputs stay null; a pointer the host did not give is skipped.
    auto entregar = [&] {
      const rtl::StringList& erros = c.ErrosDaConversao();
      if (erros.Count() == 0) return;
      std::string linhas;
      for (int n : c.LinhasDosErros()) linhas.append(std::to_string(n)).append("\r\n");
      // Both texts are allocated before either is stored. If the second allocation raises, the
      // first is freed and the host's pointers are still null, so it never gets one without the
      // other.
      Owned textoErros(aErrorList ? Result(erros.Text()) : nullptr);
      Owned textoLinhas(aLinhas ? Result(linhas) : nullptr);
      // release() passes ownership to the host, which from here on has to free the text.
      if (aErrorList) *aErrorList = textoErros.release();
      if (aLinhas) *aLinhas = textoLinhas.release();
    };
    // Held by an owner until the end because entregar can still raise after a successful
    // conversion; the lot is then freed instead of leaking.
    Owned lot;
    try {
      lot.reset(Converter(c, ArquivoLoteTxt, aLayoutConv, aVersaoEsquema));
    } catch (...) {
      // The entries made before the failure may tell its cause; the failure is what is raised.
      try {
        // A failure while delivering the messages is swallowed, otherwise it would replace the
        // conversion's own exception.
        entregar();
      } catch (...) {
      }
      // Rethrows the conversion's exception with its original type, which StatusOfCurrentException
      // needs to report the class name.
      throw;
    }
    // A conversion that succeeds may still have left messages, so a returned lot does not mean an
    // empty error list.
    entregar();
    return lot.release();
  });
}

KELNFE_API kelBSTR GerarNotasAleatorias(int32_t Qtde, kelPCWSTR CNPJ, kelPCWSTR aConfigFile) {
  return ComConfiguracao(aConfigFile, [&](TkelNFe& c) -> kelBSTR {
    c.GerarNotasAleatorias(Qtde, Arg(CNPJ));
  });
}

}  // extern "C"
