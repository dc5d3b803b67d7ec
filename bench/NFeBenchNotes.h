// The note the NF-e benchmarks write, one the authority would accept (it passes the 2.00 schema
// and every business rule): identification, emitter, recipient, ten items with ICMS, IPI, PIS
// and COFINS, totals, a carrier with one volume, two duplicates. FillNote fills a dataset with
// it; TxtNote (TxtLot.h) writes the same note in the tax authority's TXT layout.
#pragma once

#include <string>
#include <string_view>

#include "TxtLot.h"
#include "data/kelNFeDataSets.h"
#include "platform/rtl/ProgramDir.h"

namespace kel::bench {

// The shipped template, copied beside the built programs.
inline std::string NFeTemplateFile() {
  // The subfolder is appended with no separator, so the program directory must end with a slash.
  // The vm40 template defines the field names that FillNote uses.
  return rtl::ProgramDirectory() + "Templates/vm40/Conversor/NFeDataSets.xml";
}

// The layout 4.00 template (manual 7.0), copied beside the built programs.
inline std::string NFe400TemplateFile() {
  // FillNote400 needs this template: its names end in the group alone (vBC_N02), while those of
  // FillNote carry the field's own number (vBC_N15). The two templates can't be swapped under
  // either function.
  return rtl::ProgramDirectory() + "Templates/vm70/Conversor/NFeDataSets.xml";
}

// Values go in as text, with a point for decimals and the scale already written out ("1.0000",
// "100.00"). The call names no record, so its place after Incluir, IncluirItem, IncluirCobranca or
// IncluirPart is what ties a value to a note, item, duplicate or payment.
inline void Put(TkelNFeCustomDataSet& ds, std::string_view aName, std::string_view aValue) {
  ds.Campo(aName).SetAsString(aValue);
}

// aDate is written as yyyy-mm-dd. The default suits runs where the date is not checked; a run with
// the authority's rules passes today's date, because their emission window is counted from it. The
// note is left unsaved here, and the caller saves it, as the rules benchmark does with Salvar.
inline void FillNote(TkelNFeCustomDataSet& ds, int aNumber, std::string_view aDate = "2011-04-15") {
  ds.Incluir();
  Put(ds, "versao_A02", "2.00");
  Put(ds, "cUF_B02", "35");
  Put(ds, "cNF_B03", "1234");
  Put(ds, "natOp_B04", "VENDA DE MERCADORIA ADQUIRIDA DE TERCEIROS");
  Put(ds, "indPag_B05", "1");
  Put(ds, "mod_B06", "55");
  Put(ds, "serie_B07", "1");
  // Keeps the number between 1 and 999999999 for any aNumber from zero up: 1 gives 2, 999999998
  // gives 999999999, and 999999999 wraps round to 1.
  Put(ds, "nNF_B08", std::to_string(aNumber % 999999999 + 1));
  Put(ds, "dEmi_B09", aDate);
  Put(ds, "tpNF_B11", "1");
  Put(ds, "cMunFG_B12", "3550308");
  Put(ds, "tpImp_B21", "1");
  Put(ds, "tpEmis_B22", "1");
  Put(ds, "tpAmb_B24", "2");
  Put(ds, "finNFe_B25", "1");
  Put(ds, "procEmi_B26", "0");
  Put(ds, "verProc_B27", "kelNFe 0.1");
  Put(ds, "CNPJ_C02", "12345678000195");
  Put(ds, "xNome_C03", "EMPRESA TESTE LTDA");
  Put(ds, "xLgr_C06", "RUA DAS FLORES");
  Put(ds, "nro_C07", "100");
  Put(ds, "xBairro_C09", "CENTRO");
  Put(ds, "cMun_C10", "3550308");
  Put(ds, "xMun_C11", "SÃO PAULO");
  Put(ds, "UF_C12", "SP");
  Put(ds, "CEP_C13", "01001000");
  Put(ds, "IE_C17", "123456789012");
  Put(ds, "CRT_C21", "3");
  Put(ds, "CNPJ_E02", "11222333000181");
  Put(ds, "xNome_E04", "CLIENTE TESTE SA");
  Put(ds, "xLgr_E06", "AVENIDA BRASIL");
  Put(ds, "nro_E07", "2000");
  Put(ds, "xBairro_E09", "JARDIM AMÉRICA");
  Put(ds, "cMun_E10", "3304557");
  Put(ds, "xMun_E11", "RIO DE JANEIRO");
  Put(ds, "UF_E12", "RJ");
  Put(ds, "cPais_E14", "1058");
  Put(ds, "IE_E17", "ISENTO");
  for (int i = 1; i <= 10; ++i) {
    // Each pass opens an item of its own before its first value and closes it with SalvarItem
    // after the last, since all ten items use the same field names.
    ds.IncluirItem();
    const std::string n = std::to_string(i);
    Put(ds, "nItem_H02", n);
    Put(ds, "cProd_I02", "PROD" + n);
    Put(ds, "xProd_I04", "PRODUTO NÚMERO " + n);
    Put(ds, "NCM_I05", "84713012");
    Put(ds, "CFOP_I08", "6102");
    Put(ds, "uCom_I09", "UN");
    Put(ds, "qCom_I10", "1.0000");
    Put(ds, "vUnCom_I10a", "100.00");
    // Quantity times unit price, 1.0000 x 100.00. The taxes below take this 100.00 as their base,
    // so a new price means new tax values too.
    Put(ds, "vProd_I11", "100.00");
    Put(ds, "uTrib_I13", "UN");
    Put(ds, "qTrib_I14", "1.0000");
    Put(ds, "vUnTrib_I14a", "100.00");
    Put(ds, "indTot_I17b", "1");
    Put(ds, "orig_N11", "0");
    Put(ds, "CST_N12", "00");
    Put(ds, "modBC_N13", "3");
    Put(ds, "vBC_N15", "100.00");
    Put(ds, "pICMS_N16", "12.00");
    // 12.00 percent of the 100.00 base. The IPI, PIS and COFINS values follow in the same way:
    // 5.00, 1.65 and 7.60.
    Put(ds, "vICMS_N17", "12.00");
    Put(ds, "cEnq_O06", "999");
    Put(ds, "CST_O09", "50");
    Put(ds, "vBC_O10", "100.00");
    Put(ds, "pIPI_O13", "5.00");
    Put(ds, "vIPI_O14", "5.00");
    Put(ds, "CST_Q06", "01");
    Put(ds, "vBC_Q07", "100.00");
    Put(ds, "pPIS_Q08", "1.65");
    Put(ds, "vPIS_Q09", "1.65");
    Put(ds, "CST_S06", "01");
    Put(ds, "vBC_S07", "100.00");
    Put(ds, "pCOFINS_S08", "7.60");
    Put(ds, "vCOFINS_S11", "7.60");
    ds.SalvarItem();
  }
  // The totals are literals, not sums made by the code: ten bases of 100.00 here, ten times 12.00
  // for the ICMS. Changing the number of items or an item's values means changing these lines as
  // well, or the note no longer adds up.
  Put(ds, "vBC_W03", "1000.00");
  Put(ds, "vICMS_W04", "120.00");
  Put(ds, "vBCST_W05", "0.00");
  Put(ds, "vST_W06", "0.00");
  Put(ds, "vProd_W07", "1000.00");
  Put(ds, "vFrete_W08", "0.00");
  Put(ds, "vSeg_W09", "0.00");
  Put(ds, "vDesc_W10", "0.00");
  Put(ds, "vII_W11", "0.00");
  // Ten items at 5.00; PIS and COFINS below are ten times 1.65 and ten times 7.60.
  Put(ds, "vIPI_W12", "50.00");
  Put(ds, "vPIS_W13", "16.50");
  Put(ds, "vCOFINS_W14", "76.00");
  Put(ds, "vOutro_W15", "0.00");
  // Products 1000.00 plus IPI 50.00. ICMS, PIS and COFINS are already inside the price and are not
  // added.
  Put(ds, "vNF_W16", "1050.00");
  Put(ds, "modFrete_X02", "0");
  Put(ds, "CNPJ_X04", "11444777000161");
  Put(ds, "xNome_X06", "TRANSPORTADORA RAPIDA");
  Put(ds, "qVol_X27", "10");
  Put(ds, "esp_X28", "CAIXA");
  Put(ds, "pesoB_X32", "25.000");
  ds.IncluirCobranca();
  Put(ds, "nDup_Y08", "1");
  Put(ds, "dVenc_Y09", "2011-05-15");
  Put(ds, "vDup_Y10", "525.00");
  // A second record for the second duplicate, which reuses the field names of the first. The two
  // amounts of 525.00 make up the note's 1050.00.
  ds.IncluirCobranca();
  Put(ds, "nDup_Y08", "2");
  Put(ds, "dVenc_Y09", "2011-06-15");
  Put(ds, "vDup_Y10", "525.00");
  Put(ds, "infCpl_Z03", "PEDIDO 123");
}

// The 4.00 note of TxtNote400, filled by the fields' names of the 4.00 template.
inline void FillNote400(TkelNFeCustomDataSet& ds, int aNumber) {
  ds.Incluir();
  Put(ds, "versao_A", "4.00");
  Put(ds, "cUF_B", "35");
  Put(ds, "cNF_B", "00001234");
  Put(ds, "natOp_B", "VENDA DE MERCADORIA");
  Put(ds, "mod_B", "55");
  Put(ds, "serie_B", "1");
  // Same wrap as in FillNote, so a given aNumber yields the same note number in both layouts.
  Put(ds, "nNF_B", std::to_string(aNumber % 999999999 + 1));
  // Layout 4.00 takes date and time with the UTC offset. The moment is fixed here, with no
  // parameter for it.
  Put(ds, "dhEmi_B", "2026-07-01T10:15:00-03:00");
  Put(ds, "tpNF_B", "1");
  Put(ds, "idDest_B", "1");
  Put(ds, "cMunFG_B", "3550308");
  Put(ds, "tpImp_B", "1");
  Put(ds, "tpEmis_B", "1");
  Put(ds, "cDV_B", "0");
  Put(ds, "tpAmb_B", "2");
  Put(ds, "finNFe_B", "1");
  Put(ds, "indFinal_B", "0");
  Put(ds, "indPres_B", "1");
  Put(ds, "indIntermed_B", "0");
  Put(ds, "procEmi_B", "0");
  Put(ds, "verProc_B", "kelNFe 0.1");
  // The emitter's data is split by group: its own fields end in _C, the CNPJ in _C02, the address
  // in _C05. The recipient below repeats this with _E, _E02 and _E05.
  Put(ds, "xNome_C", "EMPRESA TESTE LTDA");
  Put(ds, "xFant_C", "TESTE");
  Put(ds, "IE_C", "123456789110");
  Put(ds, "IM_C", "12345");
  Put(ds, "CNAE_C", "4751201");
  Put(ds, "CRT_C", "3");
  Put(ds, "CNPJ_C02", "11222333000181");
  Put(ds, "xLgr_C05", "RUA DAS FLORES");
  Put(ds, "nro_C05", "100");
  Put(ds, "xBairro_C05", "CENTRO");
  Put(ds, "cMun_C05", "3550308");
  Put(ds, "xMun_C05", "SAO PAULO");
  Put(ds, "UF_C05", "SP");
  Put(ds, "CEP_C05", "01001000");
  Put(ds, "cPais_C05", "1058");
  Put(ds, "xPais_C05", "BRASIL");
  Put(ds, "fone_C05", "1133334444");
  Put(ds, "xNome_E", "CLIENTE TESTE SA");
  Put(ds, "indIEDest_E", "1");
  Put(ds, "IE_E", "987654321110");
  Put(ds, "CNPJ_E02", "99888777000155");
  Put(ds, "xLgr_E05", "AVENIDA BRASIL");
  Put(ds, "nro_E05", "2000");
  Put(ds, "xBairro_E05", "JARDIM AMERICA");
  Put(ds, "cMun_E05", "3304557");
  Put(ds, "xMun_E05", "RIO DE JANEIRO");
  Put(ds, "UF_E05", "RJ");
  Put(ds, "CEP_E05", "20040002");
  Put(ds, "cPais_E05", "1058");
  Put(ds, "xPais_E05", "BRASIL");
  for (int i = 1; i <= 10; ++i) {
    ds.IncluirItem();
    const std::string n = std::to_string(i);
    Put(ds, "nItem_H", n);
    Put(ds, "cProd_I", "PROD" + n);
    Put(ds, "cEAN_I", "SEM GTIN");
    Put(ds, "xProd_I", "PRODUTO NUMERO " + n);
    Put(ds, "NCM_I", "61091000");
    Put(ds, "CFOP_I", "6102");
    Put(ds, "uCom_I", "UN");
    Put(ds, "qCom_I", "1.0000");
    Put(ds, "vUnCom_I", "100.00");
    Put(ds, "vProd_I", "100.00");
    Put(ds, "cEANTrib_I", "SEM GTIN");
    Put(ds, "uTrib_I", "UN");
    Put(ds, "qTrib_I", "1.0000");
    Put(ds, "vUnTrib_I", "100.00");
    Put(ds, "indTot_I", "1");
    Put(ds, "orig_N02", "0");
    Put(ds, "CST_N02", "00");
    Put(ds, "modBC_N02", "3");
    Put(ds, "vBC_N02", "100.00");
    Put(ds, "pICMS_N02", "12.00");
    Put(ds, "vICMS_N02", "12.00");
    Put(ds, "cEnq_O", "999");
    // This item gets an IPI situation but no base, rate or value, which is why the IPI total below
    // is 0.00.
    Put(ds, "CST_O08", "53");
    Put(ds, "CST_Q02", "01");
    Put(ds, "vBC_Q02", "100.00");
    Put(ds, "pPIS_Q02", "1.65");
    Put(ds, "vPIS_Q02", "1.65");
    Put(ds, "CST_S02", "01");
    Put(ds, "vBC_S02", "100.00");
    Put(ds, "pCOFINS_S02", "7.60");
    Put(ds, "vCOFINS_S02", "7.60");
    Put(ds, "CST_UB12", "000");
    Put(ds, "cClassTrib_UB12", "000001");
    // The base for both IBS and CBS: 0.1000 percent gives 0.10 for the state, the municipal rate
    // of zero gives 0.00, and 0.9000 percent gives 0.90 of CBS.
    Put(ds, "vBC_UB12", "100.00");
    Put(ds, "pIBSUF_UB12", "0.1000");
    Put(ds, "vIBSUF_UB12", "0.10");
    Put(ds, "pIBSMun_UB12", "0.0000");
    Put(ds, "vIBSMun_UB12", "0.00");
    Put(ds, "pCBS_UB12", "0.9000");
    Put(ds, "vCBS_UB12", "0.90");
    ds.SalvarItem();
  }
  Put(ds, "vBC_W02", "1000.00");
  Put(ds, "vICMS_W02", "120.00");
  Put(ds, "vICMSDeson_W02", "0.00");
  Put(ds, "vFCP_W02", "0.00");
  Put(ds, "vBCST_W02", "0.00");
  Put(ds, "vST_W02", "0.00");
  Put(ds, "vFCPST_W02", "0.00");
  Put(ds, "vFCPSTRet_W02", "0.00");
  Put(ds, "vProd_W02", "1000.00");
  Put(ds, "vFrete_W02", "0.00");
  Put(ds, "vSeg_W02", "0.00");
  Put(ds, "vDesc_W02", "0.00");
  Put(ds, "vII_W02", "0.00");
  Put(ds, "vIPI_W02", "0.00");
  Put(ds, "vIPIDevol_W02", "0.00");
  Put(ds, "vPIS_W02", "16.50");
  Put(ds, "vCOFINS_W02", "76.00");
  Put(ds, "vOutro_W02", "0.00");
  // Equal to the products alone: the IPI is zero, and the IBS and CBS are not added.
  Put(ds, "vNF_W02", "1000.00");
  Put(ds, "vBCIBSCBS_W34", "1000.00");
  // vDif and vDevTrib occur once for the state, once for the municipality and once for CBS, so
  // their names carry the inner group as a further suffix.
  Put(ds, "vDif_W34_gIBSUF", "0.00");
  Put(ds, "vDevTrib_W34_gIBSUF", "0.00");
  Put(ds, "vIBSUF_W34", "1.00");
  // State share 1.00 (ten times 0.10) plus municipal share 0.00. The CBS total below is ten times
  // 0.90.
  Put(ds, "vIBS_W34", "1.00");
  Put(ds, "vCredPres_W34_gIBS", "0.00");
  Put(ds, "vCredPresCondSus_W34_gIBS", "0.00");
  Put(ds, "vDif_W34_gIBSMun", "0.00");
  Put(ds, "vDevTrib_W34_gIBSMun", "0.00");
  Put(ds, "vIBSMun_W34", "0.00");
  Put(ds, "vDif_W34_gCBS", "0.00");
  Put(ds, "vDevTrib_W34_gCBS", "0.00");
  Put(ds, "vCBS_W34", "9.00");
  Put(ds, "vCredPres_W34_gCBS", "0.00");
  Put(ds, "vCredPresCondSus_W34_gCBS", "0.00");
  Put(ds, "modFrete_X", "9");
  // Two payments, as the example lot has: cash, and a card through an integrated terminal.
  Put(ds, "indPag_YA", "0");
  Put(ds, "tPag_YA", "01");
  Put(ds, "vPag_YA", "600.00");
  // The first payment was filled without this call; the second needs it, so that the same _YA
  // names address a new payment and leave the 600.00 in place.
  ds.IncluirPart("DETPAG");
  Put(ds, "indPag_YA", "0");
  Put(ds, "tPag_YA", "03");
  // Together with the 600.00 in cash this reaches the note's 1000.00. A change to vNF_W02 must be
  // carried into the payments.
  Put(ds, "vPag_YA", "400.00");
  Put(ds, "CNPJ_YA", "11222333000181");
  Put(ds, "tBand_YA", "01");
  Put(ds, "cAut_YA", "AUT123");
  Put(ds, "tpIntegra_YA", "1");
}

}  // namespace kel::bench
