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

  // The version folder and "DPEC/"; under manual 7.0 the version folder itself (the EPEC is an
  // event of layout 4.00, with the package's schemas).
  std::string AjustarDiretorioVersao(const std::string& aPath) const override;
  // The template straight from the DPEC templates folder: there is no state folder. Under
  // manual 7.0 the national folder AN/ of the version's templates.
  std::string LoadTemplate(const std::string& aFileName) override;

  // The infDPEC of the lot's invoices (one resNFe each, in lot order); its IE is the first of
  // the last invoice. A lot without invoices: EkelNFeException.
  std::string MontarDPEC(const std::string& aLoteNormal);
  // The declaration in its envDPEC document, signed. No "<infDPEC Id=": EkelNFeDPecException.
  // Under manual 7.0 aXMLDpec is the invoices (1 to 20, emission type 4) and the result the
  // envEvento lot of their EPEC events (110140, cOrgao 91), each signed.
  std::string AssinarDPEC(const std::string& aXMLDpec);
  // Posts the signed declaration once; it is logged (envdpec) just before the post, the
  // answer (retdpec) after it, both under aNumLote. Under manual 7.0 the EPEC lot goes to the
  // national NFeRecepcaoEvento4, logged ped-epec and epec under its idLote, and each event the
  // answer registers (136, or 135) gets its procEventoNFe, KEY_110140_01-procEventoNFe.xml in
  // the [DPEC] DiretorioXmlDestinatario: the registration the DANFE prints.
  std::string EnviarDPEC(const std::string& aDPECAssinado, const std::string& aNumLote);
  // A 44-character key or a 15-character registration; the query is logged (ped-sit-dpec)
  // just before the post, the answer (sit-dpec) after it.
  std::string ConsultarDPEC(TParamConsDPEC aTpConsulta, const std::string& aParam);

  // The DANFE operations with the lines ProtocoloDPEC and DataHoraDPEC; both are required
  // (EkelCheckParams before the driver is touched). aFormato is not used. Under manual 7.0 an
  // empty protocol and time are the registration (nProt, dhRegEvento) of the first invoice's
  // EPEC file in the recipient folder, when there is one.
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
  // The EPEC lot posted once to the national event service (manual 7.0).
  virtual std::string PostarEPEC(const std::string& aLote);

 private:
  struct Servico;
  std::string AssinarEPEC(const std::string& aNotas);
  std::string EnviarEPEC(const std::string& aLote);
  // The protocol and time of the EPEC registered for the first invoice of aLoteNotas.
  void RegistroEPEC(const std::string& aLoteNotas, std::string& aProtocolo, std::string& aDataHora);
  std::string fDiretorioXmlDestinatario = "XmlDestinatario\\";
  // The endpoint of the key in the section "AN" of the environment's servers file.
  std::string GetEndereco(const std::string& aChave);
  // The envelope posted once to the service's endpoint; the pre-call log is written only
  // once the endpoint and the envelope are known, just before the post.
  std::string Chamar(const Servico& aServico, const std::string& aDocumento,
                     const std::string& aTipoLog, const std::string& aID);
  // The lines every DPEC DANFE carries: settings, model, and the caller's protocol and time.
  void PrepararDanfeDPEC(const std::string& aLoteNotas, std::string aProtDPEC,
                         std::string aDataHoraDPEC, const std::string& aArquivoModelo,
                         const std::string& aImpressora);
};

}  // namespace kel
