// Notes for the NF-e dataset tests: the shipped template, a dataset of a version loaded with
// it, and the rich note that fills every group the layouts write.
#pragma once

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "data/kelNFeDataSetFactory.h"
#include "foundation/kelNFeType.h"

namespace kel::test {

// Builds NF-e notes field by field in a dataset and wraps the resulting infNFe text so that it can
// be checked against the 2.00 schema. A test gets a dataset from LoadedNFeDataSet, then either
// calls FillRichNote, which opens and saves the note itself, or opens a note, adds
// PutIdentification and PutItem, and saves it. The fillers go through Put, which writes to
// whatever record the dataset has current, so the order of the Incluir, Put and Salvar calls
// decides where a value lands. SignedNFe works on text alone and takes the infNFe XML, not the
// dataset. The paths are joined to KELNFE_SOURCE_DIR as adjacent literals, so that macro has to be
// a string literal.
inline std::string NFeTemplateFile() {
  return KELNFE_SOURCE_DIR "/resources/Templates/vm40/Conversor/NFeDataSets.xml";
}

// The caller owns the dataset. The dictionary is set before it is handed out, so tests can address
// fields by name straight away; no note is open yet.
inline std::unique_ptr<TkelNFeCustomDataSet> LoadedNFeDataSet(TVersaoEsquema aVersao) {
  auto ds = CreateNFeDataSet(aVersao);
  ds->SetXMLDicionario(NFeTemplateFile());
  return ds;
}

// The infNFe wrapped as an NF-e with the placeholder signature of the minimal fixture, its
// reference pointed at the note's Id: what the 2.00 schema checks of a signed note.
inline std::string SignedNFe(const std::string& aInfNFe) {
  // If the fixture can't be read, the text stays empty, "<Signature" is not found and the substr
  // below throws std::out_of_range, so a missing file shows up as an exception and not as an
  // unsigned note.
  std::ifstream in(KELNFE_SOURCE_DIR "/tests/support/fixtures/nfe_minimal_valid.xml");
  std::stringstream minimal;
  minimal << in.rdbuf();
  const std::string m = minimal.str();
  // The search text has no closing bracket because the tag carries attributes. The first hit is
  // the outer element, since SignatureMethod and SignatureValue come inside it.
  const auto sigBegin = m.find("<Signature");
  // 12 is the length of "</Signature>", so the cut includes the closing tag. The bracket in the
  // search text keeps "</SignatureValue>" from matching.
  const auto sigEnd = m.find("</Signature>") + 12;
  const std::string signature = m.substr(sigBegin, sigEnd - sigBegin);
  // Counts on the text starting exactly with <infNFe Id=", which is 12 characters; the next 47 are
  // "NFe" plus the 44 digits of the key. Another attribute before Id, a leading space or an XML
  // declaration would shift the cut and put wrong text in the reference.
  const std::string id = aInfNFe.substr(12, 47);
  // Only a reference with exactly 44 digits is replaced; without a match the signature passes
  // through unchanged. The digest and signature values stay those of the fixture, so the result
  // suits schema checks, not signature verification.
  const std::string sig =
      std::regex_replace(signature, std::regex("URI=\"#NFe[0-9]{44}\""), "URI=\"#" + id + "\"");
  return "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">" + aInfNFe + sig + "</NFe>";
}

// Fixed at the 2.00 schema, whatever version LoadedNFeDataSet was given.
inline std::string SchemaFile() { return KELNFE_SOURCE_DIR "/resources/Esquemas/vm40/nfe_v2.00.xsd"; }

// Field name, value.
using Values = std::vector<std::pair<std::string, std::string>>;

// Sets the values in list order on the current records, so a name listed twice ends with its later
// value. Values are passed as text, with a dot as decimal separator. The suffix is part of the
// field name and keeps equal tags apart, as in CNPJ_C02 for the emitter and CNPJ_E02 for the
// recipient.
inline void Put(TkelNFeCustomDataSet& ds, const Values& aValues) {
  for (const auto& [name, value] : aValues) ds.Campo(name).SetAsString(value);
}

// A new record of a repeated group, filled.
inline void PutPart(TkelNFeCustomDataSet& ds, const char* aGroup, const Values& aValues) {
  // The new record has to exist before the values are written, because Put has no group argument
  // and writes to the current record.
  ds.IncluirPart(aGroup);
  Put(ds, aValues);
}

// The note parts every test note needs: identification, emitter, recipient, totals, transport.
inline void PutIdentification(TkelNFeCustomDataSet& ds) {
  // Neither opens nor saves the note: the caller calls Incluir before and Salvar after. Place
  // codes must agree with each other: cUF 35 is São Paulo, and the municipality code 3550308
  // starts with the same two digits.
  Put(ds, {{"versao_A02", "2.00"},
           {"cUF_B02", "35"},
           {"cNF_B03", "1234"},
           {"natOp_B04", "VENDA DE PRODUÇÃO DO ESTABELECIMENTO"},
           {"indPag_B05", "1"},
           {"mod_B06", "55"},
           {"serie_B07", "1"},
           {"nNF_B08", "4321"},
           {"dEmi_B09", "2011-04-15"},
           {"tpNF_B11", "1"},
           {"cMunFG_B12", "3550308"},
           {"tpImp_B21", "1"},
           {"tpEmis_B22", "2"},
           {"tpAmb_B24", "2"},
           {"finNFe_B25", "1"},
           {"procEmi_B26", "0"},
           {"verProc_B27", "kelNFe 0.1"}});
  Put(ds, {{"CNPJ_C02", "12345678000195"},
           {"xNome_C03", "EMPRESA TESTE LTDA"},
           {"xLgr_C06", "RUA DAS FLORES"},
           {"nro_C07", "100"},
           {"xBairro_C09", "CENTRO"},
           {"cMun_C10", "3550308"},
           {"xMun_C11", "SAO PAULO"},
           {"UF_C12", "SP"},
           {"IE_C17", "123456789012"},
           {"CRT_C21", "3"}});
  // 9 stands for no freight, so no carrier, vehicle or volume fields go with it.
  Put(ds, {{"modFrete_X02", "9"}});
}

// One item: nItem, product and whatever item values the caller adds.
inline void PutItem(TkelNFeCustomDataSet& ds, const char* aItem, const Values& aValues) {
  // Opens and saves the item itself, so the note must already be open and the caller must not call
  // SalvarItem again. The defaults agree with each other: 1.0000 x 100.00 gives vProd 100.00.
  // Nothing is recalculated, so a caller that changes qCom must also pass vProd and, where needed,
  // qTrib.
  ds.IncluirItem();
  Put(ds, {{"nItem_H02", aItem},
           {"cProd_I02", "0001"},
           {"xProd_I04", "PRODUTO DE TESTE"},
           {"NCM_I05", "84713012"},
           {"CFOP_I08", "6102"},
           {"uCom_I09", "UN"},
           {"qCom_I10", "1.0000"},
           {"vUnCom_I10a", "100.00"},
           {"vProd_I11", "100.00"},
           {"uTrib_I13", "UN"},
           {"qTrib_I14", "1.0000"},
           {"vUnTrib_I14a", "100.00"},
           {"indTot_I17b", "1"}});
  // Written after the defaults so that the caller's value wins: passing CFOP_I08 "5102" replaces
  // "6102". Taxes have no defaults and must come in here.
  Put(ds, aValues);
  ds.SalvarItem();
}

// Every group the layouts write, with values valid for the 2.00 schema where the layout of
// the second manual writes them. aSecondManual adds the groups only that layout has (CANA,
// FORDIA, DEDUC). Groups the schema allows only one of per item or per transport (veicProd,
// arma, vagao, balsa) are left to the case tests.
inline void FillRichNote(TkelNFeCustomDataSet& ds, bool aSecondManual) {
  // Opens the note; all later values and parts belong to it until Salvar at the end.
  ds.Incluir();
  // This Id is only six characters long, whereas SignedNFe cuts out 47, so the XML given to it
  // must carry a full key.
  Put(ds, {{"versao_A02", "2.00"}, {"Id_A03", "NFe999"}});
  // tpEmis 2 is a contingency emission, which is why dhCont and xJust are filled too. Changing
  // tpEmis to 1 means dropping both.
  Put(ds, {{"cUF_B02", "35"},
           {"cNF_B03", "1234"},
           {"natOp_B04", "VENDA DE PRODUÇÃO DO ESTABELECIMENTO"},
           {"indPag_B05", "1"},
           {"mod_B06", "55"},
           {"serie_B07", "1"},
           {"nNF_B08", "4321"},
           {"dEmi_B09", "2011-04-15"},
           {"dSaiEnt_B10", "2011-04-16"},
           {"hSaiEnt_B10a", "10:30:00"},
           {"tpNF_B11", "1"},
           {"cMunFG_B12", "3550308"},
           {"tpImp_B21", "1"},
           {"tpEmis_B22", "2"},
           {"cDV_B23", "9"},
           {"tpAmb_B24", "2"},
           {"finNFe_B25", "1"},
           {"procEmi_B26", "0"},
           {"verProc_B27", "kelNFe 0.1"},
           {"dhCont_B28", "2011-04-15T09:00:00"},
           {"xJust_B29", "SEM CONEXAO COM A SEFAZ DE ORIGEM"}});
  // One NREF record per kind of referenced document, since the schema lets each hold just one
  // kind. The key reads 35, 1104 (year and month), the emitter's CNPJ, model 55, series 001,
  // number 000000001, emission type 1, code 12345678 and check digit 6.
  PutPart(ds, "NREF", {{"refNFe_B13", "35110412345678000195550010000000011123456786"}});
  PutPart(ds, "NREF", {{"cUF_B15", "35"},
                       {"AAMM_B16", "1103"},
                       {"CNPJ_B17", "12345678000195"},
                       {"mod_B18", "01"},
                       {"serie_B19", "1"},
                       {"nNF_B20", "123"}});
  // The producer's note is identified by CPF here, while the reference before it uses a CNPJ.
  PutPart(ds, "NREF", {{"cUF_B20b", "35"},
                       {"AAMM_B20c", "1102"},
                       {"CPF_B20e", "12345678909"},
                       {"IE_B20f", "123456789012"},
                       {"mod_B20g", "04"},
                       {"serie_B20h", "0"},
                       {"nNF_B20ha", "55"}});
  PutPart(ds, "NREF", {{"refCTe_B20i", "35110412345678000195570010000000071000000075"}});
  PutPart(ds, "NREF", {{"mod_B20k", "2D"}, {"nECF_B20l", "001"}, {"nCOO_B20m", "000123"}});
  Put(ds, {{"CNPJ_C02", "12345678000195"},
           {"xNome_C03", "EMPRESA TESTE LTDA"},
           {"xFant_C04", "TESTE"},
           {"xLgr_C06", "RUA DAS FLORES"},
           {"nro_C07", "100"},
           {"xCpl_C08", "SALA 2"},
           {"xBairro_C09", "CENTRO"},
           {"cMun_C10", "3550308"},
           {"xMun_C11", "SAO PAULO"},
           {"UF_C12", "SP"},
           {"CEP_C13", "01001000"},
           {"cPais_C14", "1058"},
           {"xPais_C15", "BRASIL"},
           {"fone_C16", "1133334444"},
           {"IE_C17", "123456789012"},
           {"IEST_C18", "123456789"},
           {"IM_C19", "12345"},
           {"CNAE_C20", "4751201"},
           {"CRT_C21", "3"}});
  Put(ds, {{"CNPJ_D02", "00394460005887"},
           {"xOrgao_D03", "SECRETARIA DA FAZENDA"},
           {"matr_D04", "12345"},
           {"xAgente_D05", "FULANO DE TAL"},
           {"fone_D06", "1133335555"},
           {"UF_D07", "SP"},
           {"nDAR_D08", "123456"},
           {"dEmi_D09", "2011-04-15"},
           {"vDAR_D10", "10.00"},
           {"repEmi_D11", "REPARTICAO CENTRAL"},
           {"dPag_D12", "2011-04-15"}});
  // The recipient is in another state than the emitter, which fits CFOP 6102 of item 1.
  // Municipality 3304557 starts with 33, the code of RJ.
  Put(ds, {{"CNPJ_E02", "11222333000181"},
           {"xNome_E04", "CLIENTE TESTE SA"},
           {"xLgr_E06", "AVENIDA BRASIL"},
           {"nro_E07", "2000"},
           {"xCpl_E08", "BLOCO B"},
           {"xBairro_E09", "JARDIM AMERICA"},
           {"cMun_E10", "3304557"},
           {"xMun_E11", "RIO DE JANEIRO"},
           {"UF_E12", "RJ"},
           {"CEP_E13", "20000000"},
           {"cPais_E14", "1058"},
           {"xPais_E15", "BRASIL"},
           {"fone_E16", "2122223333"},
           {"IE_E17", "ISENTO"},
           {"ISUF_E18", "123456789"},
           {"email_E19", "compras@cliente.com.br"}});
  Put(ds, {{"CNPJ_F02", "12345678000195"},
           {"xLgr_F03", "RUA DO DEPOSITO"},
           {"nro_F04", "10"},
           {"xBairro_F06", "DISTRITO INDUSTRIAL"},
           {"cMun_F07", "3550308"},
           {"xMun_F08", "SAO PAULO"},
           {"UF_F09", "SP"}});
  // Delivery uses a CPF and pickup above a CNPJ, so both alternatives of the schema are written
  // once.
  Put(ds, {{"CPF_G02a", "12345678909"},
           {"xLgr_G03", "RUA DA ENTREGA"},
           {"nro_G04", "S/N"},
           {"xBairro_G06", "VILA NOVA"},
           {"cMun_G07", "3304557"},
           {"xMun_G08", "RIO DE JANEIRO"},
           {"UF_G09", "RJ"}});

  // Item 1: an imported medicine taxed by ICMS with tax substitution, IPI and import tax.
  ds.IncluirItem();
  Put(ds, {{"nItem_H02", "1"},
           {"cProd_I02", "0001"},
           {"xProd_I04", "PRODUTO IMPORTADO"},
           {"NCM_I05", "30049099"},
           {"EXTIPI_I06", "01"},
           {"CFOP_I08", "6102"},
           {"uCom_I09", "UN"},
           {"qCom_I10", "2.0000"},
           {"vUnCom_I10a", "50.00"},
           {"vProd_I11", "100.00"},
           {"uTrib_I13", "UN"},
           {"qTrib_I14", "2.0000"},
           {"vUnTrib_I14a", "50.00"},
           {"vFrete_I15", "10.00"},
           {"vSeg_I16", "5.00"},
           {"vDesc_I17", "2.00"},
           {"vOutro_I17a", "1.00"},
           {"indTot_I17b", "1"},
           {"xPed_I30", "PEDIDO123"},
           {"nItemPed_I31", "1"}});
  Put(ds, {{"nDI_I19", "1234567890"},
           {"dDI_I20", "2011-03-01"},
           {"xLocDesemb_I21", "SANTOS"},
           {"UFDesemb_I22", "SP"},
           {"dDesemb_I23", "2011-03-02"},
           {"cExportador_I24", "EXP001"}});
  // The first addition is written with plain Put and only the second goes through PutPart. The
  // lots below, the trailers, the seals of the first volume and the OBSCONT notes follow the same
  // pattern.
  Put(ds, {{"nAdicao_I26", "1"}, {"nSeqAdic_I27", "1"}, {"cFabricante_I28", "FAB01"}, {"vDescDI_I29", "0.50"}});
  PutPart(ds, "ADI", {{"nAdicao_I26", "1"}, {"nSeqAdic_I27", "2"}, {"cFabricante_I28", "FAB02"}});
  Put(ds, {{"nLote_K02", "L001"}, {"qLote_K03", "10.000"}, {"dFab_K04", "2011-01-01"},
           {"dVal_K05", "2012-01-01"}, {"vPMC_K06", "25.00"}});
  PutPart(ds, "K", {{"nLote_K02", "L002"}, {"qLote_K03", "5.000"}, {"dFab_K04", "2011-02-01"},
                    {"dVal_K05", "2012-02-01"}, {"vPMC_K06", "26.00"}});
  // The substitution tax follows from the other values: 100.00 plus 30% gives the base 130.00, 18%
  // of that is 23.40, and less the 18.00 of own ICMS leaves 5.40.
  Put(ds, {{"orig_N11", "1"},
           {"CST_N12", "10"},
           {"modBC_N13", "3"},
           {"vBC_N15", "100.00"},
           {"pICMS_N16", "18.00"},
           {"vICMS_N17", "18.00"},
           {"modBCST_N18", "4"},
           {"pMVAST_N19", "30.00"},
           {"vBCST_N21", "130.00"},
           {"pICMSST_N22", "18.00"},
           {"vICMSST_N23", "5.40"}});
  Put(ds, {{"cEnq_O06", "999"}, {"CST_O09", "50"}, {"vBC_O10", "100.00"}, {"pIPI_O13", "10.00"},
           {"vIPI_O14", "10.00"}});
  Put(ds, {{"vBC_P02", "100.00"}, {"vDespAdu_P03", "5.00"}, {"vII_P04", "10.00"}, {"vIOF_P05", "1.00"}});
  Put(ds, {{"CST_Q06", "01"}, {"vBC_Q07", "100.00"}, {"pPIS_Q08", "1.65"}, {"vPIS_Q09", "1.65"}});
  Put(ds, {{"vBC_R02", "100.00"}, {"pPIS_R03", "0.65"}, {"vPIS_R06", "0.65"}});
  Put(ds, {{"CST_S06", "01"}, {"vBC_S07", "100.00"}, {"pCOFINS_S08", "7.60"}, {"vCOFINS_S11", "7.60"}});
  Put(ds, {{"vBC_T02", "100.00"}, {"pCOFINS_T03", "3.00"}, {"vCOFINS_T06", "3.00"}});
  Put(ds, {{"infAdProd_V01", "PRODUTO COM GARANTIA"}});
  // Item 1 must be saved before IncluirItem opens the next one.
  ds.SalvarItem();

  // Item 2: fuel, with the service tax in place of ICMS.
  ds.IncluirItem();
  Put(ds, {{"nItem_H02", "2"},
           {"cProd_I02", "0002"},
           {"cEAN_I03", "7891234567895"},
           {"xProd_I04", "OLEO DIESEL"},
           {"NCM_I05", "27101921"},
           {"CFOP_I08", "5656"},
           {"uCom_I09", "L"},
           {"qCom_I10", "1000.0000"},
           {"vUnCom_I10a", "2.50"},
           {"vProd_I11", "2500.00"},
           {"cEANTrib_I12", "7891234567895"},
           {"uTrib_I13", "L"},
           {"qTrib_I14", "1000.0000"},
           {"vUnTrib_I14a", "2.50"},
           {"indTot_I17b", "1"}});
  // The CIDE value is quantity times rate: 1000.0000 x 0.0700 = 70.00.
  Put(ds, {{"cProdANP_L102", "820101001"},
           {"CODIF_L103", "123"},
           {"qTemp_L104", "1000.0000"},
           {"UFCons_L120", "SP"},
           {"qBCProd_L106", "1000.0000"},
           {"vAliqProd_L107", "0.0700"},
           {"vCIDE_L108", "70.00"},
           {"vBCICMS_L110", "2500.00"},
           {"vICMS_L111", "300.00"},
           {"vBCICMSST_L112", "2600.00"},
           {"vICMSST_L113", "12.00"},
           {"vBCICMSSTDest_L115", "2500.00"},
           {"vICMSSTDest_L116", "50.00"},
           {"vBCICMSSTCons_L118", "2500.00"},
           {"vICMSSTCons_L119", "60.00"}});
  // 5% of 2500.00 gives 125.00. No ICMS fields (suffix N) are set for this item, because the
  // schema takes either ICMS or ISSQN.
  Put(ds, {{"vBC_U02", "2500.00"}, {"vAliq_U03", "5.00"}, {"vISSQN_U04", "125.00"},
           {"cMunFG_U05", "3550308"}, {"cListServ_U06", "1401"}, {"cSitTrib_U07", "N"}});
  Put(ds, {{"CST_Q06", "49"}, {"vBC_Q07", "2500.00"}, {"pPIS_Q08", "0.65"}, {"vPIS_Q09", "16.25"}});
  // COFINS is charged by quantity here, 1000 x 0.05 = 50.00, while PIS above uses a percentage,
  // 0.65% of 2500.00 = 16.25. Item 1 uses percentages for both.
  Put(ds, {{"CST_S06", "03"}, {"qBCProd_S09", "1000.0000"}, {"vAliqProd_S10", "0.0500"},
           {"vCOFINS_S11", "50.00"}});
  ds.SalvarItem();

  // Totals are typed in, not summed, so a change to an item has to be carried over by hand. vProd
  // is 100.00 + 2500.00, and vNF is 2600.00 - 2.00 + 5.40 + 10.00 + 5.00 + 1.00 + 10.00 = 2629.40.
  // PIS and COFINS of item 1 go to W13 and W14, those of the service item to W21 and W22.
  Put(ds, {{"vBC_W03", "100.00"},
           {"vICMS_W04", "18.00"},
           {"vBCST_W05", "130.00"},
           {"vST_W06", "5.40"},
           {"vProd_W07", "2600.00"},
           {"vFrete_W08", "10.00"},
           {"vSeg_W09", "5.00"},
           {"vDesc_W10", "2.00"},
           {"vII_W11", "10.00"},
           {"vIPI_W12", "10.00"},
           {"vPIS_W13", "1.65"},
           {"vCOFINS_W14", "7.60"},
           {"vOutro_W15", "1.00"},
           {"vNF_W16", "2629.40"},
           {"vServ_W18", "2500.00"},
           {"vBC_W19", "2500.00"},
           {"vISS_W20", "125.00"},
           {"vPIS_W21", "16.25"},
           {"vCOFINS_W22", "50.00"},
           {"vRetPIS_W24", "1.00"},
           {"vRetCOFINS_W25", "2.00"},
           {"vRetCSLL_W26", "3.00"},
           {"vBCIRRF_W27", "100.00"},
           {"vIRRF_W28", "1.50"},
           {"vBCRetPrev_W29", "100.00"},
           {"vRetPrev_W30", "11.00"}});
  Put(ds, {{"modFrete_X02", "0"},
           {"CNPJ_X04", "99888777000166"},
           {"xNome_X06", "TRANSPORTADORA RAPIDA"},
           {"IE_X07", "987654321"},
           {"xEnder_X08", "RUA DO PORTO 1"},
           {"xMun_X09", "SANTOS"},
           {"UF_X10", "SP"},
           {"vServ_X12", "100.00"},
           {"vBCRet_X13", "100.00"},
           {"pICMSRet_X14", "12.00"},
           {"vICMSRet_X15", "12.00"},
           {"CFOP_X16", "5352"},
           {"cMunFG_X17", "3548500"},
           {"placa_X19", "ABC1234"},
           {"UF_X20", "SP"},
           {"RNTC_X21", "12345678"}});
  Put(ds, {{"placa_X23", "XYZ9876"}, {"UF_X24", "SP"}, {"RNTC_X25", "111"}});
  PutPart(ds, "REBOQUE", {{"placa_X23", "XYZ5432"}, {"UF_X24", "PR"}});
  // Order matters from here on: seals L-001 and L-002 follow the first volume, and L-003 comes
  // after the new VOL record because it belongs to the second.
  Put(ds, {{"qVol_X27", "2"}, {"esp_X28", "CAIXA"}, {"marca_X29", "ACME"}, {"nVol_X30", "1"},
           {"pesoL_X31", "10.500"}, {"pesoB_X32", "11.000"}});
  Put(ds, {{"nLacre_X34", "L-001"}});
  PutPart(ds, "LACRE", {{"nLacre_X34", "L-002"}});
  PutPart(ds, "VOL", {{"qVol_X27", "1"}, {"esp_X28", "TAMBOR"}, {"pesoL_X31", "1000.000"},
                      {"pesoB_X32", "1050.000"}});
  PutPart(ds, "LACRE", {{"nLacre_X34", "L-003"}});
  Put(ds, {{"nFat_Y03", "FAT-4321"}, {"vOrig_Y04", "2700.00"}, {"vDesc_Y05", "10.00"}, {"vLiq_Y06", "2690.00"}});
  // Every instalment gets its own IncluirCobranca, including the first. The two of 1350.00 add up
  // to vOrig 2700.00.
  ds.IncluirCobranca();
  Put(ds, {{"nDup_Y08", "4321-1"}, {"dVenc_Y09", "2011-05-15"}, {"vDup_Y10", "1350.00"}});
  ds.IncluirCobranca();
  Put(ds, {{"nDup_Y08", "4321-2"}, {"dVenc_Y09", "2011-06-15"}, {"vDup_Y10", "1350.00"}});
  Put(ds, {{"infAdFisco_Z02", "REGIME ESPECIAL 123"},
           {"infCpl_Z03", "PEDIDO 123"},
           {"UFEmbarq_ZA02", "SP"},
           {"xLocEmbarq_ZA03", "PORTO DE SANTOS"},
           {"xNEmp_ZB02", "EMP-1"},
           {"xPed_ZB03", "PED-1"},
           {"xCont_ZB04", "CONT-1"}});
  Put(ds, {{"xCampo_Z05", "Vendedor"}, {"xTexto_Z06", "JOAO"}});
  PutPart(ds, "OBSCONT", {{"xCampo_Z05", "Loja"}, {"xTexto_Z06", "CENTRO"}});
  Put(ds, {{"nProc_Z11", "PROC-2011-1"}, {"indProc_Z12", "0"}});
  // The sugar cane values agree with the parts added below: 10 + 20 = 30 for the month, 30 + 100 =
  // 130 overall, deductions 10.00 + 5.00 = 15.00, and 3000.00 - 15.00 = 2985.00 net. Adding a day
  // or a deduction means adjusting these totals.
  if (aSecondManual) {
    Put(ds, {{"safra_ZC02", "2010/2011"}, {"ref_ZC03", "04/2011"}, {"qTotMes_ZC07", "30"},
             {"qTotAnt_ZC08", "100"}, {"qTotGer_ZC09", "130"}, {"vFor_ZC13", "3000.00"},
             {"vTotDed_ZC14", "15.00"}, {"vLiqFor_ZC15", "2985.00"}});
    PutPart(ds, "FORDIA", {{"dia_ZC05", "1"}, {"qtde_ZC06", "10"}});
    PutPart(ds, "FORDIA", {{"dia_ZC05", "2"}, {"qtde_ZC06", "20"}});
    PutPart(ds, "DEDUC", {{"xDed_ZC11", "TAXA"}, {"vDed_ZC12", "10.00"}});
    PutPart(ds, "DEDUC", {{"xDed_ZC11", "FRETE"}, {"vDed_ZC12", "5.00"}});
  }
  // Saves the note last, once both items are saved and all parts are in, so callers must not call
  // Salvar for it again.
  ds.Salvar();
}

}  // namespace kel::test
