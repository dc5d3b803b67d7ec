/* kelNFeLib public C interface: the exported functions and the OLE-string functions.
 *
 * Every text argument is a zero-terminated UTF-16 string (a null pointer reads as empty); the
 * library never keeps or frees it. Every text result is a new OLE string that the caller frees
 * with SysFreeString; an empty result is a null pointer. Integer arguments are 32-bit signed.
 *
 * Two forms of every export:
 * - The first form (StatusDoServico, ...) raises the library's C++ exceptions on failure (see
 *   kelNFELib.hpp) and never reports a failure through its return value.
 * - The second form (kelc_StatusDoServico, ...) never raises: it returns KELNFE_OK or a failure
 *   status, hands the result through aResult (when the export has one) and, on failure, the
 *   exception's class and message through aError. It suits hosts that cannot catch C++
 *   exceptions (C, Python's ctypes, Java's JNA).
 *
 * Every export builds its own component and reads its configuration on each call; calls on
 * different threads do not share state beyond the log-file lock and the print driver. */
#ifndef KELNFELIB_H
#define KELNFELIB_H

#include <stdint.h>

#if defined(__GNUC__)
#define KELNFE_API __attribute__((visibility("default")))
#else
#define KELNFE_API
#endif

#ifdef __cplusplus
extern "C" {
typedef char16_t kelOLECHAR;
#else
typedef uint_least16_t kelOLECHAR;
#endif

/* An OLE string points at its UTF-16 data; a 4-byte byte length stands before it and a
 * terminating 0 after it. */
typedef kelOLECHAR* kelBSTR;
typedef const kelOLECHAR* kelPCWSTR;

KELNFE_API kelBSTR SysAllocStringLen(const kelOLECHAR* aText, uint32_t aLength);
KELNFE_API void SysFreeString(kelBSTR aText);
KELNFE_API uint32_t SysStringLen(kelBSTR aText);

/* ---- The export table (first form: failures leave as C++ exceptions) ---- */

/* aTipoEmissao: 1 normal emission, 2 SCAN contingency; any other value raises
 * EkelNFeCheckParams "Tipos de Emissão (1-Normal / 2-SCAN)" before the configuration is read. */
KELNFE_API kelBSTR StatusDoServico(kelPCWSTR aConfigFile, int32_t aTipoEmissao);
KELNFE_API kelBSTR EnviarNF(kelPCWSTR aNumLote, kelPCWSTR aLoteNotas, kelPCWSTR aConfigFile,
                            int32_t aTipoEmissao);
KELNFE_API kelBSTR ConsultarRecibo(kelPCWSTR aNumRecibo, kelPCWSTR aConfigFile,
                                   int32_t aTipoEmissao);
KELNFE_API kelBSTR CancelarNF(kelPCWSTR aNotaID, kelPCWSTR aNumProtocolo,
                              kelPCWSTR aJustificativa, kelPCWSTR aConfigFile,
                              int32_t aTipoEmissao);
KELNFE_API kelBSTR ConsultarNF(kelPCWSTR aNotaID, kelPCWSTR aConfigFile, int32_t aTipoEmissao);
KELNFE_API kelBSTR InutilizarNF(kelPCWSTR aNotaID, kelPCWSTR aAno, kelPCWSTR aCNPJ,
                                kelPCWSTR aModelo, kelPCWSTR aSerie, kelPCWSTR aNFIni,
                                kelPCWSTR aNFFin, kelPCWSTR aJustificativa,
                                kelPCWSTR aConfigFile, int32_t aTipoEmissao);
KELNFE_API kelBSTR ConsultarCadastro(kelPCWSTR aDocumento, kelPCWSTR aTpDocumento,
                                     kelPCWSTR aUF, kelPCWSTR aConfigFile,
                                     int32_t aTipoEmissao);
KELNFE_API kelBSTR AssinarNota(kelPCWSTR aXML, kelPCWSTR aConfigFile, int32_t aTipoEmissao);

/* Reads "nfeConfig.ini" in the program directory; its manual version decides the key layout. */
KELNFE_API kelBSTR CalculaChaveNFe(kelPCWSTR aDtEmissao, kelPCWSTR aUF, kelPCWSTR aCNPJ,
                                   kelPCWSTR aModelo, kelPCWSTR aSerie, kelPCWSTR aNRNota,
                                   kelPCWSTR aCodSistema, kelPCWSTR aTpEmis);
/* aLayoutConv: 1 the KM4 command format, 2 the tax authority's TXT layout; 0 raises the
 * obsolete-modality message; other values convert nothing and return a null pointer. */
KELNFE_API kelBSTR ConverterLoteParaXml(kelPCWSTR ArquivoLoteTxt, kelPCWSTR aConfigFile,
                                        int32_t aLayoutConv, kelPCWSTR aVersaoEsquema);
/* Obsolete: always raises EkelNFeException. */
KELNFE_API kelBSTR GerarNotasAleatorias(int32_t Qtde, kelPCWSTR CNPJ, kelPCWSTR aConfigFile);

KELNFE_API void VisualizarDanfe(kelPCWSTR aNumLote, kelPCWSTR aLoteNotas,
                                kelPCWSTR aArquivoModelo, kelPCWSTR aConfigFile);
KELNFE_API void PreverDanfe(kelPCWSTR aLoteNotas, kelPCWSTR aArquivoModelo,
                            kelPCWSTR aConfigFile);
KELNFE_API void ImprimirDanfe(kelPCWSTR aNumLote, kelPCWSTR aLoteNotas,
                              kelPCWSTR aArquivoModelo, kelPCWSTR aConfigFile,
                              kelPCWSTR aImpressora);
KELNFE_API void EditarModeloDanfe(kelPCWSTR aNumLote, kelPCWSTR aLoteNotas,
                                  kelPCWSTR aArquivoModelo, kelPCWSTR aConfigFile);
KELNFE_API void ExportarDanfe(kelPCWSTR aNumLote, kelPCWSTR aLoteNotas,
                              kelPCWSTR aArquivoModelo, int32_t aFormato,
                              kelPCWSTR aConfigFile, kelPCWSTR aExportarParaArquivo);
/* Obsolete: always raises EkelNFeException. */
KELNFE_API void EmailDanfe(kelPCWSTR aNumLote, kelPCWSTR aLoteNotas, kelPCWSTR aArquivoModelo,
                           kelPCWSTR aConfigFile);

/* The list's lines joined with "|"; a line with a blank, a control character, a double quote
 * or "|" is enclosed in double quotes, with its double quotes doubled. */
KELNFE_API kelBSTR ListarLogs(int32_t aFilter, kelPCWSTR aCustomFilter, kelPCWSTR aConfigFile);
KELNFE_API kelBSTR LerLog(kelPCWSTR aPathArquivoLog);
KELNFE_API void VisualizarDanfeLog(kelPCWSTR aPathArquivoLog, kelPCWSTR aConfigFile);

KELNFE_API kelBSTR ObterCertificados(kelPCWSTR aConfigFile);
/* -1 when the certificate was removed, 0 otherwise. */
KELNFE_API int32_t RemoverCertificado(kelPCWSTR CertificateName);
/* The expiry date in the short date format of the regional settings. */
KELNFE_API kelBSTR GetVencimentoCertificado(kelPCWSTR aConfigFile);

/* Replaces the accented letters of aTexto by plain ones. */
KELNFE_API kelBSTR RemoverAcentos(kelPCWSTR aTexto);

/* Linux only (on Windows the system imports PFX files): imports the PKCS#12 file aArquivoPfx,
 * opened with aSenha, into the certificate store aLocal (1 the machine's, 2 the user's; 0 reads
 * as 2) and returns the certificate's thumbprint. */
KELNFE_API kelBSTR ImportarCertificado(kelPCWSTR aArquivoPfx, kelPCWSTR aSenha, int32_t aLocal);

KELNFE_API kelBSTR GerarXMLEnvioDestinatario(kelPCWSTR aIdNFe, kelPCWSTR aLogEnvLote,
                                             kelPCWSTR aLogConsReciboOuChave,
                                             kelPCWSTR aSalvarComo, kelPCWSTR aConfigFile);
KELNFE_API void EnviarNotaDestinatario(kelPCWSTR aIDNFe, kelPCWSTR aLogEnvio,
                                       kelPCWSTR aLogRecibo, kelPCWSTR aConfigFile);
KELNFE_API void EnviarNotaDestinatarioAnexos(kelPCWSTR aArquivoPDF, kelPCWSTR aArquivoXML,
                                             kelPCWSTR aOutros, kelPCWSTR aConfigFile);
KELNFE_API kelBSTR GerarXMLCancelamentoDestinatario(kelPCWSTR aIDNFe,
                                                    kelPCWSTR aContentLogPedCanc,
                                                    kelPCWSTR aContentLogRetCanc,
                                                    kelPCWSTR aSalvarComo,
                                                    kelPCWSTR aConfigFile);
KELNFE_API void EnviarNotaCanceladaDestinatario(kelPCWSTR aIDNFe, kelPCWSTR aLogPedCanc,
                                                kelPCWSTR aLogRetCanc,
                                                kelPCWSTR aEmailDestinatario,
                                                kelPCWSTR aConfigFile);
/* 1 when valid, 0 otherwise; the failed checks, one a line (CR LF), are stored through
 * aErrorList as a new OLE string (a null pointer when none failed). */
KELNFE_API int32_t ValidarArquivoXmlDestinatario(kelPCWSTR aXml, kelBSTR* aErrorList,
                                                 kelPCWSTR aConfigFile);

KELNFE_API kelBSTR AssinarDPEC(kelPCWSTR aXMLDpec, kelPCWSTR aConfigFile);
KELNFE_API kelBSTR EnviarDPEC(kelPCWSTR aDPECAssinado, kelPCWSTR aConfigFile);
/* aTpConsulta: 1 by access key, 2 by DPEC registration number; other values query nothing
 * and return a null pointer. */
KELNFE_API kelBSTR ConsultarDPEC(int32_t aTpConsulta, kelPCWSTR aParam, kelPCWSTR aConfigFile);
KELNFE_API void VisualizarDanfeDPEC(kelPCWSTR aLoteNotas, kelPCWSTR aProtDPEC,
                                    kelPCWSTR aDataHoraDPEC, kelPCWSTR aArquivoModelo,
                                    kelPCWSTR aConfigFile);
KELNFE_API void ImprimirDanfeDPEC(kelPCWSTR aLoteNotas, kelPCWSTR aProtDPEC,
                                  kelPCWSTR aDataHoraDPEC, kelPCWSTR aArquivoModelo,
                                  kelPCWSTR aConfigFile, kelPCWSTR aImpressora);
KELNFE_API void EditarModeloDanfeDPEC(kelPCWSTR aLoteNotas, kelPCWSTR aProtDPEC,
                                      kelPCWSTR aDataHoraDPEC, kelPCWSTR aArquivoModelo,
                                      kelPCWSTR aConfigFile);
KELNFE_API void ExportarDanfeDPEC(kelPCWSTR aLoteNotas, kelPCWSTR aProtDPEC,
                                  kelPCWSTR aDataHoraDPEC, kelPCWSTR aArquivoModelo,
                                  int32_t aFormato, kelPCWSTR aConfigFile,
                                  kelPCWSTR aExportarParaArquivo);

/* ---- The second form: status codes, never an exception ---- */

/* What a failed call of the second form reports: the exception's class name (for instance
 * "EkelNFeCheckParams") and its message, both new OLE strings the caller frees with
 * kelFreeError (or SysFreeString each). Both are null after a successful call. */
typedef struct kelError {
  kelBSTR ClassName;
  kelBSTR Message;
} kelError;

/* Status of the second form. */
#define KELNFE_OK 0
#define KELNFE_ERROR 1          /* the library raised one of its exceptions (kel::Exception) */
#define KELNFE_OUT_OF_MEMORY 2  /* memory ran out */
#define KELNFE_UNKNOWN_ERROR 3  /* any other failure */

KELNFE_API void kelFreeError(kelError* aError);

/* Each kelc_X takes X's arguments in X's order, then, when X has a result, a pointer that
 * receives it (set to null or 0 first), then aError (may be null). */
KELNFE_API int32_t kelc_StatusDoServico(kelPCWSTR aConfigFile, int32_t aTipoEmissao,
                                        kelBSTR* aResult, kelError* aError);
KELNFE_API int32_t kelc_EnviarNF(kelPCWSTR aNumLote, kelPCWSTR aLoteNotas,
                                 kelPCWSTR aConfigFile, int32_t aTipoEmissao, kelBSTR* aResult,
                                 kelError* aError);
KELNFE_API int32_t kelc_ConsultarRecibo(kelPCWSTR aNumRecibo, kelPCWSTR aConfigFile,
                                        int32_t aTipoEmissao, kelBSTR* aResult,
                                        kelError* aError);
KELNFE_API int32_t kelc_CancelarNF(kelPCWSTR aNotaID, kelPCWSTR aNumProtocolo,
                                   kelPCWSTR aJustificativa, kelPCWSTR aConfigFile,
                                   int32_t aTipoEmissao, kelBSTR* aResult, kelError* aError);
KELNFE_API int32_t kelc_ConsultarNF(kelPCWSTR aNotaID, kelPCWSTR aConfigFile,
                                    int32_t aTipoEmissao, kelBSTR* aResult, kelError* aError);
KELNFE_API int32_t kelc_InutilizarNF(kelPCWSTR aNotaID, kelPCWSTR aAno, kelPCWSTR aCNPJ,
                                     kelPCWSTR aModelo, kelPCWSTR aSerie, kelPCWSTR aNFIni,
                                     kelPCWSTR aNFFin, kelPCWSTR aJustificativa,
                                     kelPCWSTR aConfigFile, int32_t aTipoEmissao,
                                     kelBSTR* aResult, kelError* aError);
KELNFE_API int32_t kelc_ConsultarCadastro(kelPCWSTR aDocumento, kelPCWSTR aTpDocumento,
                                          kelPCWSTR aUF, kelPCWSTR aConfigFile,
                                          int32_t aTipoEmissao, kelBSTR* aResult,
                                          kelError* aError);
KELNFE_API int32_t kelc_AssinarNota(kelPCWSTR aXML, kelPCWSTR aConfigFile, int32_t aTipoEmissao,
                                    kelBSTR* aResult, kelError* aError);
KELNFE_API int32_t kelc_CalculaChaveNFe(kelPCWSTR aDtEmissao, kelPCWSTR aUF, kelPCWSTR aCNPJ,
                                        kelPCWSTR aModelo, kelPCWSTR aSerie, kelPCWSTR aNRNota,
                                        kelPCWSTR aCodSistema, kelPCWSTR aTpEmis,
                                        kelBSTR* aResult, kelError* aError);
KELNFE_API int32_t kelc_ConverterLoteParaXml(kelPCWSTR ArquivoLoteTxt, kelPCWSTR aConfigFile,
                                             int32_t aLayoutConv, kelPCWSTR aVersaoEsquema,
                                             kelBSTR* aResult, kelError* aError);
KELNFE_API int32_t kelc_GerarNotasAleatorias(int32_t Qtde, kelPCWSTR CNPJ,
                                             kelPCWSTR aConfigFile, kelBSTR* aResult,
                                             kelError* aError);
KELNFE_API int32_t kelc_VisualizarDanfe(kelPCWSTR aNumLote, kelPCWSTR aLoteNotas,
                                        kelPCWSTR aArquivoModelo, kelPCWSTR aConfigFile,
                                        kelError* aError);
KELNFE_API int32_t kelc_PreverDanfe(kelPCWSTR aLoteNotas, kelPCWSTR aArquivoModelo,
                                    kelPCWSTR aConfigFile, kelError* aError);
KELNFE_API int32_t kelc_ImprimirDanfe(kelPCWSTR aNumLote, kelPCWSTR aLoteNotas,
                                      kelPCWSTR aArquivoModelo, kelPCWSTR aConfigFile,
                                      kelPCWSTR aImpressora, kelError* aError);
KELNFE_API int32_t kelc_EditarModeloDanfe(kelPCWSTR aNumLote, kelPCWSTR aLoteNotas,
                                          kelPCWSTR aArquivoModelo, kelPCWSTR aConfigFile,
                                          kelError* aError);
KELNFE_API int32_t kelc_ExportarDanfe(kelPCWSTR aNumLote, kelPCWSTR aLoteNotas,
                                      kelPCWSTR aArquivoModelo, int32_t aFormato,
                                      kelPCWSTR aConfigFile, kelPCWSTR aExportarParaArquivo,
                                      kelError* aError);
KELNFE_API int32_t kelc_EmailDanfe(kelPCWSTR aNumLote, kelPCWSTR aLoteNotas,
                                   kelPCWSTR aArquivoModelo, kelPCWSTR aConfigFile,
                                   kelError* aError);
KELNFE_API int32_t kelc_ListarLogs(int32_t aFilter, kelPCWSTR aCustomFilter,
                                   kelPCWSTR aConfigFile, kelBSTR* aResult, kelError* aError);
KELNFE_API int32_t kelc_LerLog(kelPCWSTR aPathArquivoLog, kelBSTR* aResult, kelError* aError);
KELNFE_API int32_t kelc_VisualizarDanfeLog(kelPCWSTR aPathArquivoLog, kelPCWSTR aConfigFile,
                                           kelError* aError);
KELNFE_API int32_t kelc_ObterCertificados(kelPCWSTR aConfigFile, kelBSTR* aResult,
                                          kelError* aError);
KELNFE_API int32_t kelc_RemoverCertificado(kelPCWSTR CertificateName, int32_t* aResult,
                                           kelError* aError);
KELNFE_API int32_t kelc_GetVencimentoCertificado(kelPCWSTR aConfigFile, kelBSTR* aResult,
                                                 kelError* aError);
KELNFE_API int32_t kelc_RemoverAcentos(kelPCWSTR aTexto, kelBSTR* aResult, kelError* aError);
KELNFE_API int32_t kelc_ImportarCertificado(kelPCWSTR aArquivoPfx, kelPCWSTR aSenha,
                                            int32_t aLocal, kelBSTR* aResult, kelError* aError);
KELNFE_API int32_t kelc_GerarXMLEnvioDestinatario(kelPCWSTR aIdNFe, kelPCWSTR aLogEnvLote,
                                                  kelPCWSTR aLogConsReciboOuChave,
                                                  kelPCWSTR aSalvarComo, kelPCWSTR aConfigFile,
                                                  kelBSTR* aResult, kelError* aError);
KELNFE_API int32_t kelc_EnviarNotaDestinatario(kelPCWSTR aIDNFe, kelPCWSTR aLogEnvio,
                                               kelPCWSTR aLogRecibo, kelPCWSTR aConfigFile,
                                               kelError* aError);
KELNFE_API int32_t kelc_EnviarNotaDestinatarioAnexos(kelPCWSTR aArquivoPDF,
                                                     kelPCWSTR aArquivoXML, kelPCWSTR aOutros,
                                                     kelPCWSTR aConfigFile, kelError* aError);
KELNFE_API int32_t kelc_GerarXMLCancelamentoDestinatario(kelPCWSTR aIDNFe,
                                                         kelPCWSTR aContentLogPedCanc,
                                                         kelPCWSTR aContentLogRetCanc,
                                                         kelPCWSTR aSalvarComo,
                                                         kelPCWSTR aConfigFile,
                                                         kelBSTR* aResult, kelError* aError);
KELNFE_API int32_t kelc_EnviarNotaCanceladaDestinatario(kelPCWSTR aIDNFe, kelPCWSTR aLogPedCanc,
                                                        kelPCWSTR aLogRetCanc,
                                                        kelPCWSTR aEmailDestinatario,
                                                        kelPCWSTR aConfigFile,
                                                        kelError* aError);
/* *aResult is 1 when valid, 0 otherwise. */
KELNFE_API int32_t kelc_ValidarArquivoXmlDestinatario(kelPCWSTR aXml, kelBSTR* aErrorList,
                                                      kelPCWSTR aConfigFile, int32_t* aResult,
                                                      kelError* aError);
KELNFE_API int32_t kelc_AssinarDPEC(kelPCWSTR aXMLDpec, kelPCWSTR aConfigFile, kelBSTR* aResult,
                                    kelError* aError);
KELNFE_API int32_t kelc_EnviarDPEC(kelPCWSTR aDPECAssinado, kelPCWSTR aConfigFile,
                                   kelBSTR* aResult, kelError* aError);
KELNFE_API int32_t kelc_ConsultarDPEC(int32_t aTpConsulta, kelPCWSTR aParam,
                                      kelPCWSTR aConfigFile, kelBSTR* aResult,
                                      kelError* aError);
KELNFE_API int32_t kelc_VisualizarDanfeDPEC(kelPCWSTR aLoteNotas, kelPCWSTR aProtDPEC,
                                            kelPCWSTR aDataHoraDPEC, kelPCWSTR aArquivoModelo,
                                            kelPCWSTR aConfigFile, kelError* aError);
KELNFE_API int32_t kelc_ImprimirDanfeDPEC(kelPCWSTR aLoteNotas, kelPCWSTR aProtDPEC,
                                          kelPCWSTR aDataHoraDPEC, kelPCWSTR aArquivoModelo,
                                          kelPCWSTR aConfigFile, kelPCWSTR aImpressora,
                                          kelError* aError);
KELNFE_API int32_t kelc_EditarModeloDanfeDPEC(kelPCWSTR aLoteNotas, kelPCWSTR aProtDPEC,
                                              kelPCWSTR aDataHoraDPEC, kelPCWSTR aArquivoModelo,
                                              kelPCWSTR aConfigFile, kelError* aError);
KELNFE_API int32_t kelc_ExportarDanfeDPEC(kelPCWSTR aLoteNotas, kelPCWSTR aProtDPEC,
                                          kelPCWSTR aDataHoraDPEC, kelPCWSTR aArquivoModelo,
                                          int32_t aFormato, kelPCWSTR aConfigFile,
                                          kelPCWSTR aExportarParaArquivo, kelError* aError);

#ifdef __cplusplus
}
#endif

#endif /* KELNFELIB_H */
