// The component of the prior-declaration contingency (DPEC): the declaration built from a
// lot, signed, sent to and queried at the two national DPEC services through the SOAP client,
// and DANFEs that carry the registration's protocol and time. It has no web-service interface
// object; its templates and schemas live in the version folder's DPEC/ folder. One thread per
// component.
#pragma once

#include <string>

#include "component/kelCustomNFe.h"
#include "foundation/kelType.h"  // TParamConsDPEC: what a query is given, a key or a registration

namespace kel {

class TkelNFeDPEC : public TkelCustomNFe {
 public:
  // The DPEC contingency phrase and two copies, both the defaults of the "DANFE" keys.
  TkelNFeDPEC();

  // The version folder and "DPEC/".
  std::string AjustarDiretorioVersao(const std::string& aPath) const override;
  // The template straight from the DPEC templates folder: there is no state folder.
  std::string LoadTemplate(const std::string& aFileName) override;

  // The infDPEC of the lot's invoices (one resNFe each, in lot order); its IE is the first of
  // the last invoice. A lot without invoices: EkelNFeException.
  std::string MontarDPEC(const std::string& aLoteNormal);
  // The declaration in its envDPEC document, signed. No "<infDPEC Id=": EkelNFeDPecException.
  std::string AssinarDPEC(const std::string& aXMLDpec);
  // Posts the signed declaration once; it is logged (envdpec) just before the post, the
  // answer (retdpec) after it, both under aNumLote.
  std::string EnviarDPEC(const std::string& aDPECAssinado, const std::string& aNumLote);
  // A 44-character key or a 15-character registration; the query is logged (ped-sit-dpec)
  // just before the post, the answer (sit-dpec) after it.
  std::string ConsultarDPEC(TParamConsDPEC aTpConsulta, const std::string& aParam);

  // The DANFE operations with the lines ProtocoloDPEC and DataHoraDPEC; both are required
  // (EkelCheckParams before the driver is touched). aFormato is not used.
  void VisualizarDanfe(const std::string& aLoteNotas, const std::string& aProtDPEC,
                       const std::string& aDataHoraDPEC, const std::string& aArquivoModelo);
  void ImprimirDanfe(const std::string& aLoteNotas, const std::string& aProtDPEC,
                     const std::string& aDataHoraDPEC, const std::string& aArquivoModelo,
                     const std::string& aImpressora);
  void EditarModeloDanfe(const std::string& aLoteNotas, const std::string& aProtDPEC,
                         const std::string& aDataHoraDPEC, const std::string& aArquivoModelo);
  void ExportarDanfe(const std::string& aLoteNotas, const std::string& aProtDPEC,
                     const std::string& aDataHoraDPEC, const std::string& aArquivoModelo,
                     int aFormato, const std::string& aExportarParaArquivo);
  // A preview of invoices not yet registered: a protocol of zeros and the zero time, the
  // invoices in one root; no business-rule line.
  void PreverDanfe(const std::string& aLoteNotas, const std::string& aArquivoModelo);

 protected:
  // Every key of the component lives in the section "DPEC".
  void ReadConfigKeys() override;

 private:
  struct Servico;
  // The endpoint of the key in the section "AN" of the environment's servers file.
  std::string GetEndereco(const std::string& aChave);
  // The envelope posted once to the service's endpoint; the pre-call log is written only
  // once the endpoint and the envelope are known, just before the post.
  std::string Chamar(const Servico& aServico, const std::string& aDocumento,
                     const std::string& aTipoLog, const std::string& aID);
  // The lines every DPEC DANFE carries: settings, model, and the caller's protocol and time.
  void PrepararDanfeDPEC(const std::string& aProtDPEC, const std::string& aDataHoraDPEC,
                         const std::string& aArquivoModelo, const std::string& aImpressora);
};

}  // namespace kel
