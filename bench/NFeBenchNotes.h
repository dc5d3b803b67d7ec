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
  return rtl::ProgramDirectory() + "Templates/vm40/Conversor/NFeDataSets.xml";
}

inline void Put(TkelNFeCustomDataSet& ds, std::string_view aName, std::string_view aValue) {
  ds.Campo(aName).SetAsString(aValue);
}

inline void FillNote(TkelNFeCustomDataSet& ds, int aNumber, std::string_view aDate = "2011-04-15") {
  ds.Incluir();
  Put(ds, "versao_A02", "2.00");
  Put(ds, "cUF_B02", "35");
  Put(ds, "cNF_B03", "1234");
  Put(ds, "natOp_B04", "VENDA DE MERCADORIA ADQUIRIDA DE TERCEIROS");
  Put(ds, "indPag_B05", "1");
  Put(ds, "mod_B06", "55");
  Put(ds, "serie_B07", "1");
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
  Put(ds, "vBC_W03", "1000.00");
  Put(ds, "vICMS_W04", "120.00");
  Put(ds, "vBCST_W05", "0.00");
  Put(ds, "vST_W06", "0.00");
  Put(ds, "vProd_W07", "1000.00");
  Put(ds, "vFrete_W08", "0.00");
  Put(ds, "vSeg_W09", "0.00");
  Put(ds, "vDesc_W10", "0.00");
  Put(ds, "vII_W11", "0.00");
  Put(ds, "vIPI_W12", "50.00");
  Put(ds, "vPIS_W13", "16.50");
  Put(ds, "vCOFINS_W14", "76.00");
  Put(ds, "vOutro_W15", "0.00");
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
  ds.IncluirCobranca();
  Put(ds, "nDup_Y08", "2");
  Put(ds, "dVenc_Y09", "2011-06-15");
  Put(ds, "vDup_Y10", "525.00");
  Put(ds, "infCpl_Z03", "PEDIDO 123");
}

}  // namespace kel::bench
