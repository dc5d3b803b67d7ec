#include "data/kelDS_pl006.h"

#include "foundation/kelNFeCodes.h"

namespace kel {

void TkelDS_pl006e::LoadTemplate() {
  TkelDS_pl005d::LoadTemplate();
  try {
    FNoteParts.push_back(&FindDataSet("CANA"));
  } catch (...) {
    Unbind();  // the engine frees the tables of a refused template
    throw;
  }
}

void TkelDS_pl006e::ComputeId() {
  CheckIde();
  Group('B').First();
  const std::string key = GerarChaveNFe2(
      Campo("dEmi_B09").AsString(), Campo("cUF_B02").AsString(), Campo("CNPJ_C02").AsString(),
      Campo("cNF_B03").AsString(), Campo("tpEmis_B22").AsString(), Campo("nNF_B08").AsString(),
      Campo("serie_B07").AsString(), Campo("mod_B06").AsString());
  WriteId(key, 8);
}

std::string TkelDS_pl006e::BuildIde() {
  CheckIde();
  TXmlDataSet& b = Group('B');
  std::string out = "<ide>";
  out += FieldsXml(b, {"cUF_B02", "cNF_B03", "natOp_B04", "indPag_B05", "mod_B06", "serie_B07",
                       "nNF_B08", "dEmi_B09", "dSaiEnt_B10", "hSaiEnt_B10a", "tpNF_B11",
                       "cMunFG_B12"});
  out += BuildNFRef();
  out += FieldsXml(b, {"tpImp_B21", "tpEmis_B22", "cDV_B23", "tpAmb_B24", "finNFe_B25",
                       "procEmi_B26", "verProc_B27", "dhCont_B28", "xJust_B29"});
  out += "</ide>";
  return out;
}

std::string TkelDS_pl006e::BuildNFRef() {
  TXmlDataSet& nref = FindDataSet("NREF");
  std::string out;
  for (nref.First(); !nref.Eof(); nref.Next()) {
    // The first kind of reference the record fills.
    std::string piece = FieldXmlByName(nref, "refNFe_B13");
    if (piece.empty())
      piece = Wrapped("refNF", FieldsXml(nref, {"cUF_B15", "AAMM_B16", "CNPJ_B17", "mod_B18",
                                                "serie_B19", "nNF_B20"}));
    if (piece.empty())
      piece = Wrapped("refNFP", FieldsXml(nref, {"cUF_B20b", "AAMM_B20c", "CNPJ_B20d", "CPF_B20e",
                                                 "IE_B20f", "mod_B20g", "serie_B20h", "nNF_B20ha"}));
    if (piece.empty()) piece = FieldXmlByName(nref, "refCTe_B20i");
    if (piece.empty())
      piece = Wrapped("refECF", FieldsXml(nref, {"mod_B20k", "nECF_B20l", "nCOO_B20m"}));
    out += Wrapped("NFref", piece);
  }
  return out;
}

std::string TkelDS_pl006e::BuildEmit() {
  TXmlDataSet& c = Group('C');
  std::string out = "<emit>";
  out += FieldsXml(c, {"CNPJ_C02", "CPF_C02a", "xNome_C03", "xFant_C04"});
  out += "<enderEmit>";
  out += FieldsXml(c, {"xLgr_C06", "nro_C07", "xCpl_C08", "xBairro_C09", "cMun_C10", "xMun_C11",
                       "UF_C12", "CEP_C13", "cPais_C14", "xPais_C15", "fone_C16"});
  out += "</enderEmit>";
  out += FieldsXml(c, {"IE_C17", "IEST_C18", "IM_C19", "CNAE_C20", "CRT_C21"});
  out += "</emit>";
  return out;
}

std::string TkelDS_pl006e::BuildDest() {
  TXmlDataSet& e = Group('E');
  std::string out = "<dest>";
  out += FieldsXml(e, {"CNPJ_E02", "CPF_E03", "xNome_E04"});
  out += "<enderDest>";
  out += FieldsXml(e, {"xLgr_E06", "nro_E07", "xCpl_E08", "xBairro_E09", "cMun_E10", "xMun_E11",
                       "UF_E12", "CEP_E13", "cPais_E14", "xPais_E15", "fone_E16"});
  out += "</enderDest>";
  out += FieldsXml(e, {"IE_E17", "ISUF_E18", "email_E19"});
  out += "</dest>";
  return out;
}

// The manual-4.01 order: ISSQN right after II.
std::string TkelDS_pl006e::BuildDet() { return DetItems(true); }

std::string TkelDS_pl006e::BuildProd() {
  TXmlDataSet& i = Group('I');
  std::string out = "<prod>";
  out += FieldsXml(i, {"cProd_I02", "cEAN_I03", "xProd_I04", "NCM_I05", "EXTIPI_I06", "CFOP_I08",
                       "uCom_I09", "qCom_I10", "vUnCom_I10a", "vProd_I11", "cEANTrib_I12",
                       "uTrib_I13", "qTrib_I14", "vUnTrib_I14a", "vFrete_I15", "vSeg_I16",
                       "vDesc_I17", "vOutro_I17a", "indTot_I17b"});
  out += ImportDeclarations();
  out += FieldsXml(i, {"xPed_I30", "nItemPed_I31"});
  out += ProdDetails();
  out += "</prod>";
  return out;
}

std::string TkelDS_pl006e::BuildComb() {
  // The fuel ICMS groups left the layout: comb carries the product code, CIDE and UFCons only.
  TXmlDataSet& l1 = FindDataSet("L1");
  std::string out = FieldsXml(l1, {"cProdANP_L102", "CODIF_L103", "qTemp_L104", "UFCons_L120"});
  out += Wrapped("CIDE", FieldsXml(l1, {"qBCProd_L106", "vAliqProd_L107", "vCIDE_L108"}));
  return Wrapped("comb", out);
}

std::string TkelDS_pl006e::BuildICMS() {
  TXmlDataSet& n = Group('N');
  const std::string cst = n.FieldByName("CST_N12").AsString();
  auto empty = [&n](std::string_view name) { return n.FieldByName(name).AsString().empty(); };

  // 1. By the tax situation.
  std::string out;
  if (cst == "00")
    out = Element(n, "ICMS00", {"orig_N11", "CST_N12", "modBC_N13", "vBC_N15", "pICMS_N16", "vICMS_N17"});
  else if (cst == "10")
    out = Element(n, "ICMS10",
                  {"orig_N11", "CST_N12", "modBC_N13", "vBC_N15", "pICMS_N16", "vICMS_N17",
                   "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21", "pICMSST_N22",
                   "vICMSST_N23"});
  else if (cst == "20")
    out = Element(n, "ICMS20",
                  {"orig_N11", "CST_N12", "modBC_N13", "pRedBC_N14", "vBC_N15", "pICMS_N16", "vICMS_N17"});
  else if (cst == "30")
    out = Element(n, "ICMS30",
                  {"orig_N11", "CST_N12", "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21",
                   "pICMSST_N22", "vICMSST_N23"});
  else if (cst == "40" || cst == "50" ||
           (cst == "41" && empty("vBCSTRet_N26") && empty("vICMSSTRet_N27") && empty("vBCSTDest_N31")))
    out = Element(n, "ICMS40", {"orig_N11", "CST_N12", "vICMS_N17", "motDesICMS_N28"});
  else if (cst == "41")
    // Exempt here, with the tax withheld earlier passed on to the state of destination.
    out = Element(n, "ICMSST",
                  {"orig_N11", "CST_N12", "vBCSTRet_N26", "vICMSSTRet_N27", "vBCSTDest_N31",
                   "vICMSSTDest_N32"});
  else if (cst == "51")
    out = Element(n, "ICMS51",
                  {"orig_N11", "CST_N12", "modBC_N13", "pRedBC_N14", "vBC_N15", "pICMS_N16", "vICMS_N17"});
  else if (cst == "60")
    out = Element(n, "ICMS60", {"orig_N11", "CST_N12", "vBCSTRet_N26", "vICMSSTRet_N27"});
  else if (cst == "70")
    out = Element(n, "ICMS70",
                  {"orig_N11", "CST_N12", "modBC_N13", "pRedBC_N14", "vBC_N15", "pICMS_N16",
                   "vICMS_N17", "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21",
                   "pICMSST_N22", "vICMSST_N23"});
  else if (cst == "90")
    out = Element(n, "ICMS90",
                  {"orig_N11", "CST_N12", "modBC_N13", "vBC_N15", "pRedBC_N14", "pICMS_N16",
                   "vICMS_N17", "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21",
                   "pICMSST_N22", "vICMSST_N23"});

  // 2. ICMS shared between the state of origin and the state named in UFST.
  if ((cst == "10" || cst == "90") && !empty("UFST_N24"))
    out = Element(n, "ICMSPart",
                  {"orig_N11", "CST_N12", "modBC_N13", "vBC_N15", "pRedBC_N14", "pICMS_N16",
                   "vICMS_N17", "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21",
                   "pICMSST_N22", "vICMSST_N23", "pBCOp_N25", "UFST_N24"});

  // 3. Simples Nacional: the CSOSN, when it is one, decides.
  const std::string csosn = n.FieldByName("CSOSN_N12a").AsString();
  if (csosn == "101")
    out = Element(n, "ICMSSN101", {"orig_N11", "CSOSN_N12a", "pCredSN_N29", "vCredICMSSN_N30"});
  else if (csosn == "102" || csosn == "103" || csosn == "300" || csosn == "400")
    out = Element(n, "ICMSSN102", {"orig_N11", "CSOSN_N12a"});
  else if (csosn == "201")
    out = Element(n, "ICMSSN201",
                  {"orig_N11", "CSOSN_N12a", "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21",
                   "pICMSST_N22", "vICMSST_N23", "pCredSN_N29", "vCredICMSSN_N30"});
  else if (csosn == "202" || csosn == "203")
    out = Element(n, "ICMSSN202",
                  {"orig_N11", "CSOSN_N12a", "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21",
                   "pICMSST_N22", "vICMSST_N23"});
  else if (csosn == "500")
    out = Element(n, "ICMSSN500", {"orig_N11", "CSOSN_N12a", "vBCSTRet_N26", "vICMSSTRet_N27"});
  else if (csosn == "900")
    out = Element(n, "ICMSSN900",
                  {"orig_N11", "CSOSN_N12a", "modBC_N13", "vBC_N15", "pRedBC_N14", "pICMS_N16",
                   "vICMS_N17", "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21",
                   "pICMSST_N22", "vICMSST_N23", "pCredSN_N29", "vCredICMSSN_N30"});

  return Wrapped("ICMS", out);
}

std::string TkelDS_pl006e::BuildIPI() {
  TXmlDataSet& o = Group('O');
  const std::string cst = o.FieldByName("CST_O09").AsString();
  auto head = [&] {
    return FieldsXml(o, {"clEnq_O02", "CNPJProd_O03", "cSelo_O04", "qSelo_O05", "cEnq_O06"});
  };
  if (cst == "00" || cst == "49" || cst == "50" || cst == "99") {
    std::string out = "<IPI>" + head();
    out += Element(o, "IPITrib", {"CST_O09", "vBC_O10", "pIPI_O13", "qUnid_O11", "vUnid_O12", "vIPI_O14"});
    return out + "</IPI>";
  }
  if (cst == "01" || cst == "02" || cst == "03" || cst == "04" || cst == "05" || cst == "51" ||
      cst == "52" || cst == "53" || cst == "54" || cst == "55") {
    std::string out = "<IPI>" + head();
    out += Element(o, "IPINT", {"CST_O09"});
    return out + "</IPI>";
  }
  return std::string();
}

std::string TkelDS_pl006e::BuildTransp() {
  std::string out = TranspHead();
  out += ExpandTemplate("@x(vagao_X25a)");
  out += ExpandTemplate("@x(balsa_X25b)");
  out += Volumes();
  out += "</transp>";
  return out;
}

std::string TkelDS_pl006e::BuildInfAdic() {
  std::string out = TkelDS_pl005d::BuildInfAdic();
  out += BuildCana();
  return out;
}

std::string TkelDS_pl006e::BuildCana() {
  TXmlDataSet& cana = FindDataSet("CANA");
  TXmlDataSet& fordia = FindDataSet("FORDIA");
  TXmlDataSet& deduc = FindDataSet("DEDUC");
  std::string out = FieldsXml(cana, {"safra_ZC02", "ref_ZC03"});
  for (fordia.First(); !fordia.Eof(); fordia.Next()) {
    const std::string qtde = FieldXmlByName(fordia, "qtde_ZC06");
    if (!qtde.empty()) out += "<forDia " + FieldXmlByName(fordia, "dia_ZC05") + ">" + qtde + "</forDia>";
  }
  out += FieldsXml(cana, {"qTotMes_ZC07", "qTotAnt_ZC08", "qTotGer_ZC09"});
  deduc.SetTagXML("deduc");
  out += EachGroupXml(deduc);
  out += FieldsXml(cana, {"vFor_ZC13", "vTotDed_ZC14", "vLiqFor_ZC15"});
  return Wrapped("cana", out);
}

std::string TkelDS_pl006g::BuildPIS() { return PISByCST(true); }
std::string TkelDS_pl006g::BuildCOFINS() { return COFINSByCST(true); }

}  // namespace kel
