// The NF-e component: the class a host's operation creates, loads from its configuration
// file and runs one operation on. It adds the recipient folder, the lot size limit, the
// converter, the settings record refresh, the request templates of the state, and the
// listing and reading of transaction logs. One thread per component.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "component/kelCustomNFe.h"
#include "component/kelNFeEvento.h"
#include "conversion/kelNFeConverter.h"
#include "foundation/kelNFeUtils.h"

namespace kel {

using TOnXmlDestinatarioEvent = std::function<void(const std::string& aFileName)>;
using TOnXmlCanDestinatarioEvent = std::function<void(const std::string& aFileName)>;

// What a query of the national distribution of documents asks for: the documents after an NSU
// (the last one kept when none is given), the document of one NSU, or those of one key.
enum class TConsultaDFe { cdUltimoNSU = 1, cdNSU = 2, cdChave = 3 };

// The wildcard of a log kind: "*-rec.xml" for lfRec and so on; lfCustom is the caller's text
// as given; an ordinal outside the enumeration lists every ".xml" file.
std::string LogFilterPattern(TLogFilter aFilter);

class TkelNFe : public TkelCustomNFe {
 public:
  TkelNFe();
  ~TkelNFe() override;

  // The load of one export, a function a step (kelNFeCarga.cpp):
  //  1. the constructors, which look at no file or folder;
  //  2. CarregarParaOperacao: the configuration file read once, then every layer's keys (a
  //     configured certificate is looked up in its store);
  //  3. AtualizarNFeData, the first step of every operation: the settings record the
  //     interface reads, with the folders and the servers files' names resolved;
  //  4. the servers file, read on the first address the interface looks up: the access key,
  //     conversions and signing never read it;
  //  5. the operation.
  // LoadConfig is step 2 and 3 for a caller that goes on with the setters.
  void LoadConfig(const std::string& aConfigFile) override;
  void CarregarParaOperacao(const std::string& aConfigFile);
  // AplicarVersaoManual, then the settings record filled.
  void SetVersaoManual(TVersaoManual aValue) override;
  void CheckConfig() override;
  // The template from the state's folder of the templates directory; within a templates
  // scope, each file is looked at once.
  std::string LoadTemplate(const std::string& aFileName) override;
  // While one lives, the templates loaded are kept by the component: an operation that loads
  // the same templates for each of its notes looks at each file once. Not nested.
  class TEscopoModelos {
   public:
    explicit TEscopoModelos(TkelNFe& aNFe) : FNFe(aNFe) { FNFe.FGuardarModelos = true; }
    ~TEscopoModelos() {
      FNFe.FGuardarModelos = false;
      FNFe.FModelosGuardados.clear();
    }
    TEscopoModelos(const TEscopoModelos&) = delete;
    TEscopoModelos& operator=(const TEscopoModelos&) = delete;

   private:
    TkelNFe& FNFe;
  };

  // The templates directory, the state's abbreviation and a separator.
  virtual std::string GetDiretorioTemplatesUF() const;
  // Fills the settings record from the current settings, in its field order.
  virtual void AtualizarNFeData();

  // The entries of the log directory whose names match the filter, as full names sorted by
  // name, in one pass over the directory. A custom text with another filter must appear in
  // the name before the kind. The pattern is matched against names only, so no text of the
  // caller reaches another folder.
  void ListarLogs(rtl::StringList* aList, TLogFilter aFilter, const std::string& aCustomFilter);
  // The log's lines, each ended by CR LF; a name found below the program directory is read
  // there. A missing log (or one that is no regular file): EkelNFeCheckParams.
  std::string LerLog(const std::string& aPathArquivoLog);
  // The DANFE of the first invoice of a lot log (kind env-lot), with the configured models
  // (kelNFeDanfeLog.cpp). A missing file: EkelNFeCheckParams; a log without idLote or NFe
  // below its root: EkelNFeLogException.
  void VisualizarDanfeLog(const std::string& aPathArquivoLog);

  // The web-service operations. Each refreshes the settings record first, checks its
  // arguments, validates the request, calls the interface of the manual version and writes
  // the request and the answer to the transaction log; they return the answer as it came.
  std::string StatusDoServico();
  // The lot log and one marker per key are written before the call, so they stay when it fails.
  virtual std::string EnviarNF(const std::string& aNumLote, const std::string& aLoteNotas);
  std::string ConsultarRecibo(const std::string& aNumRecibo);
  std::string ConsultarNF(const std::string& aNotaID);
  // The signed request is logged before the call.
  std::string CancelarNF(const std::string& aNotaID, const std::string& aNumProtocolo,
                         const std::string& aJustificativa);
  // The events of manual 7.0 (kelNFeEventos.cpp), each logged as its kind with "ped-" before
  // the call and as its kind after it: the cancellation under 7.0 is the event 110111 ("can",
  // its buyer's file KEY-can.xml a procEventoNFe); the correction letter 110110 ("cce" under
  // KEY-NN, its file KEY_110110_NN-procEventoNFe.xml), aCorrecao of 15 to 1,000 characters,
  // aNSeqEvento 1 to 20. They return the answer as it came; only an event the answer
  // registers (135, 136, 155) gets its buyer's file.
  std::string EnviarCartaCorrecao(const std::string& aNotaID, const std::string& aCorrecao,
                                  int aNSeqEvento);
  // The documents addressed to the configured CNPJ (NFeDistribuicaoDFe of the national
  // authority), logged "ped-dist" and "dist" with the answer: each docZip decompressed into
  // DiretorioDistribuicao as NSU-schema.xml; a query by last NSU keeps the answer's ultNSU in
  // ultNSU-CNPJ.txt there, once every document is saved, and an empty aValor starts from it.
  // A document that is no gzip: EkelNFeException, the last NSU left as it was.
  std::string DistribuicaoDFe(TConsultaDFe aTipo, const std::string& aValor);
  // The documents of a distribution's answer (retDistDFeInt) saved as DistribuicaoDFe saves
  // them, and with aGuardarUltimoNSU its ultNSU kept once all are.
  void SalvarDocumentosDistribuicao(const std::string& aRetorno, bool aGuardarUltimoNSU);
  std::string GetDiretorioDistribuicao() const { return fDiretorioDistribuicao; }
  void SetDiretorioDistribuicao(const std::string& aValue) { fDiretorioDistribuicao = aValue; }
  // Under manual 7.0, the buyer's files of the key's cancellation and correction letters that a
  // situation's answer (retConsSitNFe) shows registered and that are not written yet (their
  // answer was lost): each from the request's log whose signed event the answer holds.
  void GerarEventosDaSituacao(const std::string& aChave, const std::string& aRetorno);
  // The buyer's file of an event of aChave ("" for a key that could name another folder).
  std::string ArquivoEventoDestinatario(const std::string& aChave, std::string_view aTpEvento,
                                        int aNSeqEvento) const;
  // An empty aNotaID is computed from the other arguments (the manual version's layout).
  std::string InutilizarNF(const std::string& aNotaID, const std::string& aAno,
                           const std::string& aCNPJ, const std::string& aModelo,
                           const std::string& aSerie, const std::string& aNFIni,
                           const std::string& aNFFin, const std::string& aJustificativa);
  // aTpDocumento: "CNPJ", "CPF" or "IE"; an empty aUF is the configured state.
  std::string ConsultarCadastro(const std::string& aDocumento, const std::string& aTpDocumento,
                                const std::string& aUF);
  // Signs each invoice of the text (at most 50) and returns them concatenated.
  virtual std::string AssinarNota(const std::string& aXML);
  // The invoice with its signature template, in the signing document, ready for AssinarXml.
  virtual std::string PrepararNota(const std::string& aNota);
  // The consumer invoice (kelNFeNFCe.cpp): whether a note is one that carries infNFeSupl
  // (model 65 under manual 7.0), and the signed note (an NFe with its Signature) with
  // infNFeSupl put before the Signature: the QR code of the state's version and environment
  // and the consultation address. The signature's reference covers infNFe alone, so the
  // supplement leaves it valid; the offline QR code of version 2 needs its DigestValue.
  bool NotaNFCe(std::string_view aNota) const;
  // The addresses file resolved as the servers files are (program directory first).
  std::string ArquivoEnderecosNFCe() const;
  void AdicionarInfNFeSupl(std::string& aNFeAssinada);
  // The offline contingency (tpEmis 9) of the consumer invoice: its signed note is kept as
  // KEY.xml in the contingency folder (flushed, then renamed into place) until an answer
  // authorises or denies it; an empty lot handed to EnviarNF is a lot of the kept notes (the
  // oldest names first, at most 50 and within the lot's size limit).
  std::string DiretorioContingencia() const;
  void GuardarContingencia(const std::string& aNFeAssinada);
  std::string LoteDaContingencia();
  // Removes the kept note of every protocol of the answer that authorises or denies it (100,
  // 150, 110, 205, 301, 302, 303); a rejected note stays for the host to see and send again.
  void BaixarContingencia(const std::string& aRetorno);
  // The access key of the manual version's layout (the first ignores aTpEmis).
  std::string CalculaChaveNFe(const std::string& aDtEmissao, const std::string& aUF,
                              const std::string& aCNPJ, const std::string& aModelo,
                              const std::string& aSerie, const std::string& aNRNota,
                              const std::string& aCodSistema, const std::string& aTpEmis);
  // A text lot (a file name or the text itself) as the lot of infNFe elements.
  std::string ConverterLoteParaXml(const std::string& ArquivoLoteTxt, TLayoutConvKind aLayoutConv,
                                   TVersaoEsquema aVersaoEsquema);
  // The conversion's rule switches for this component, over what the configuration set.
  void SetRegrasDaConversao(bool aValidaRegrasNegocio, bool aValidaRegrasNegocioHalden);
  // What the last conversion's notes could not take as given, and the line of each entry.
  const rtl::StringList& ErrosDaConversao() const { return FConversor->ErrorList(); }
  const std::vector<int>& LinhasDosErros() const { return FConversor->ErrorLines(); }
  // The lot request document, after every check EnviarNF makes before it logs.
  std::string ValidarLoteParaEnvio(const std::string& aNumLote, const std::string& aLoteNotas);
  // Every invoice of the lot must be of the layout version of the lot template (the manual's):
  // EkelNFeVersaoManualException naming both otherwise.
  void ValidarVersaoDasNotas(const std::string& aNotas, const std::string& aModeloLote);
  // Whether a lot of layout 4.00 asks for the synchronous answer (indSinc 1): a lot of one
  // invoice, with EnvioSincrono=1, or by default when the invoice is of model 65.
  bool LoteSincrono(const std::string& aNotas) const;
  // Raises EkelNFeMaxSizeException when the lot holds more than MaxSizeLoteEnvio thousand
  // characters (UTF-16 units, as the limit was always counted).
  void ValidarTamanhoArquivoEnvio(const std::string& aLoteNotas);
  [[noreturn]] void GerarNotasAleatorias(int Qtde, const std::string& CNPJ);

  // The buyer's-file builds that answers start: a processed lot (104), an authorised invoice
  // (100), a homologated cancellation (101), in kelNFeDestinatario.cpp over the builders of
  // src/recipient/. The operations call them after the answer has been logged, and their
  // failure is the operation's failure.
  virtual void GerarXmlDestinatarioRecibo(const std::string& aNumRecibo,
                                          const std::string& aLogName);
  virtual void GerarXmlDestinatarioConsulta(const std::string& aNotaID,
                                            const std::string& aLogName);
  // A synchronous lot's answer (104 with the protocols, layout 4.00): the file of every
  // invoice it authorises, through the invoice's marker.
  virtual void GerarXmlDestinatarioLoteSincrono(const std::string& aLogName);
  virtual std::string GerarXMLCancelamentoDestinatario(const std::string& aIDNFe,
                                                       const std::string& aContentLogPedCanc,
                                                       const std::string& aContentLogRetCanc,
                                                       const std::string& aSalvarComo);

  // The buyer's files and their mail (src/component/kelNFeDestinatario.cpp). Files to be
  // mailed are staged in a private folder made in the working directory for the call and
  // removed with it at the end.
  std::string GerarXMLEnvioDestinatario(const std::string& aIdNFe, const std::string& aLogEnvLote,
                                        const std::string& aLogConsReciboOuChave,
                                        const std::string& aSalvarComo);
  void EnviarNotaDestinatario(const std::string& aIDNFe, const std::string& aLogEnvio,
                              const std::string& aLogRecibo);
  void EnviarNotaDestinatarioAnexos(const std::string& aArquivoPDF, const std::string& aArquivoXML,
                                    const std::string& aOutros);
  void EnviarNotaCanceladaDestinatario(const std::string& aIDNFe, const std::string& aLogPedCanc,
                                       const std::string& aLogRetCanc,
                                       const std::string& aEmailDestinatario);
  // Signature, schema and digest of a buyer's file; every failed check is listed.
  bool ValidarArquivoXmlDestinatario(const std::string& aXml, rtl::StringList* aErrorList);

  std::string GetDiretorioXmlDestinatario() const { return fDiretorioXmlDestinatario; }
  void SetDiretorioXmlDestinatario(const std::string& aValue) { fDiretorioXmlDestinatario = aValue; }
  int GetMaxSizeLoteEnvio() const { return fMaxSizeLoteEnvio; }
  void SetMaxSizeLoteEnvio(int aValue) { fMaxSizeLoteEnvio = aValue; }
  const TOnXmlDestinatarioEvent& GetOnXmlDestinatario() const { return fOnXmlDestinatario; }
  void SetOnXmlDestinatario(TOnXmlDestinatarioEvent aValue) { fOnXmlDestinatario = std::move(aValue); }
  const TOnXmlCanDestinatarioEvent& GetOnXmlCanDestinatario() const { return fOnXmlCanDestinatario; }
  void SetOnXmlCanDestinatario(TOnXmlCanDestinatarioEvent aValue) {
    fOnXmlCanDestinatario = std::move(aValue);
  }
  TkelNFeXmlUtils& XmlUtil() { return *FXmlUtil; }

 protected:
  // The event lot posted once to the event service of the key's authority (aModelo's
  // address), or of the national one; the distribution's query asked to the national one.
  // Manual 7.0 only: EkelNFeVersaoManualException under the others.
  virtual std::string PostarEvento(const std::string& aLote, bool aNacional,
                                   const std::string& aModelo);
  virtual std::string PostarDistribuicao(const std::string& aPedido);
  // The event's lot checked against aComando's schema, logged ("ped-" + aTipoLog) before the
  // call, posted, its answer logged (aTipoLog); the buyer's file written to aArquivoDestinatario
  // when the answer registers the event.
  std::string EnviarEvento(TkelNFeEvento& aEvento, const std::string& aComando,
                           const std::string& aTipoLog, const std::string& aIdLog, bool aNacional,
                           const std::string& aArquivoDestinatario);
  // The section NFE unless one is set, the lot size limit, the recipient folder, the DANFE
  // attachment and the conversion's rule switches.
  void ReadConfigKeys() override;
  // Also replaces the web-service interface: the first manual's for 2.0.2a and 3.0, the
  // second's for 4.0, over the settings record and with the request callback.
  void AplicarVersaoManual(TVersaoManual aValue) override;
  void WriteConfigKeys(const std::string& aConfigFile) override;
  // The lot must carry an XML-DSig Signature element: EkelSignatureException otherwise.
  void VerificarAssinatura(const std::string& aLoteNotas) const;
  // One to 50 invoices, or EkelNFeMaxSizeException / EkelNFeException.
  void ValidarQuantidadeNotas(const std::string& aXML) const;
  void ValidarQuantidadeNotas(int notas) const;
  // "#" and the Id of the invoice's infNFe, whatever the order of its attributes.
  static std::string GetReferenciaId(const std::string& aNota);
  // The versao attribute of the lot template.
  std::string GetVersaoLote();
  // The marker aNome in the recipient folder: "env-lot=" and the lot log's name.
  void GravarMarcador(const std::string& aNome, const std::string& aLogName);
  // The model of the lot a receipt's marker names ("" without the marker or its log).
  std::string ModeloDoLoteDoRecibo(const std::string& aNumRecibo);
  // One marker per access key of the lot log.
  void GravarMarcadoresLote(const std::string& aLogName);

 private:
  std::string CancelarNF70(const std::string& aNotaID, const std::string& aNumProtocolo,
                           const std::string& aJustificativa);
  // An event of the configured issuer about aChave, to the key's state.
  TDadosEvento DadosDoEvento(std::string_view aTpEvento, const std::string& aChave,
                             int aNSeqEvento, std::string aDetEvento) const;
  // The selected environment's servers file, ready to be read on first use.
  void ResolverServidores(TNFeData& d);

  std::unique_ptr<TkelNFeConverter> FConversor;
  std::unique_ptr<TkelNFeXmlUtils> FXmlUtil;
  std::string fDiretorioXmlDestinatario = "XmlDestinatario\\";
  int fMaxSizeLoteEnvio = 500;
  // [NFE] Modelo: the model whose services the status query reaches (manual 7.0).
  std::string fModelo = "55";
  // [NFE] EnvioSincrono: 1 a lot of one invoice asks for the synchronous answer, 0 never;
  // -1 (the key absent or empty) by the invoice's model, synchronous for model 65.
  int fEnvioSincrono = -1;
  std::string fDiretorioDistribuicao = "Distribuicao\\";
  // The state's templates folder, resolved once for the call's templates and notes.
  TResolvedPath FTemplatesUFResolvido;
  // The templates a TEscopoModelos keeps, by file.
  bool FGuardarModelos = false;
  std::map<std::string, std::string, std::less<>> FModelosGuardados;
  TOnXmlDestinatarioEvent fOnXmlDestinatario;
  TOnXmlCanDestinatarioEvent fOnXmlCanDestinatario;
};

}  // namespace kel
