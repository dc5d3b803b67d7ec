/*
 * Writes the groups of a note one builder at a time, each appending to the same output string from
 * the current record of its dataset. Element order is fixed by the order of the calls and of the
 * field names in each list, so moving a name moves the element in the XML. Where a group offers
 * alternatives, the builders compare the length of the output before and after a step to learn
 * whether anything was written, and cut the string back to undo a step. The sugar-cane block has
 * no builder slot of its own and is written from BuildInfAdic.
 */
#include "data/kelDS_pl006.h"

#include "foundation/kelNFeCodes.h"

namespace kel {

// The base load comes first because the CANA table can be looked up only once the template's
// tables exist. Adding it to FNoteParts makes it one of the groups handled together with the note.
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
  // The fields of the key are read from the current record, so the cursor is placed on the
  // identification record before any of them is read.
  Group('B').First();
  const std::string key = GerarChaveNFe2(
      Campo("dEmi_B09").AsString(), Campo("cUF_B02").AsString(), Campo("CNPJ_C02").AsString(),
      Campo("cNF_B03").AsString(), Campo("tpEmis_B22").AsString(), Campo("nNF_B08").AsString(),
      Campo("serie_B07").AsString(), Campo("mod_B06").AsString());
  // 8 is the number of digits of the numeric code in this layout's key.
  WriteId(key, 8);
}

// The fields of the B group go out in two calls because the referenced documents stand between
// cMunFG and tpImp.
void TkelDS_pl006e::BuildIde(std::string& aOut) {
  CheckIde();
  TXmlDataSet& b = Group('B');
  aOut += "<ide>";
  AppendFieldsXml(aOut, b, {"cUF_B02", "cNF_B03", "natOp_B04", "indPag_B05", "mod_B06", "serie_B07",
                            "nNF_B08", "dEmi_B09", "dSaiEnt_B10", "hSaiEnt_B10a", "tpNF_B11",
                            "cMunFG_B12"});
  BuildNFRef(aOut);
  AppendFieldsXml(aOut, b, {"tpImp_B21", "tpEmis_B22", "cDV_B23", "tpAmb_B24", "finNFe_B25",
                            "procEmi_B26", "verProc_B27", "dhCont_B28", "xJust_B29"});
  aOut += "</ide>";
}

// Writes one NFref per record, holding a single kind of reference. The kinds are tried in a fixed
// order, so a record that fills both refNFe and the ECF fields gives only refNFe. This relies on
// Wrapped leaving nothing in the output when its body writes nothing; otherwise the first wrapper
// tried would end the search.
void TkelDS_pl006e::BuildNFRef(std::string& aOut) {
  TXmlDataSet& nref = FindDataSet("NREF");
  for (nref.First(); !nref.Eof(); nref.Next())
    Wrapped(aOut, "NFref", [&] {
      // The first kind of reference the record fills.
      const std::size_t none = aOut.size();
      AppendFieldsXml(aOut, nref, {"refNFe_B13"});
      // The length was taken inside the NFref body, so an equal length means that no earlier kind
      // has written anything. A record with only the ECF fields passes each of these tests down to
      // the last one.
      if (aOut.size() == none)
        Wrapped(aOut, "refNF", [&] {
          AppendFieldsXml(aOut, nref, {"cUF_B15", "AAMM_B16", "CNPJ_B17", "mod_B18", "serie_B19", "nNF_B20"});
        });
      if (aOut.size() == none)
        Wrapped(aOut, "refNFP", [&] {
          AppendFieldsXml(aOut, nref, {"cUF_B20b", "AAMM_B20c", "CNPJ_B20d", "CPF_B20e", "IE_B20f",
                                       "mod_B20g", "serie_B20h", "nNF_B20ha"});
        });
      if (aOut.size() == none) AppendFieldsXml(aOut, nref, {"refCTe_B20i"});
      if (aOut.size() == none)
        Wrapped(aOut, "refECF", [&] { AppendFieldsXml(aOut, nref, {"mod_B20k", "nECF_B20l", "nCOO_B20m"}); });
    });
}

// The emit and enderEmit tags are appended directly, not through Wrapped, so they appear even when
// their fields are empty. CNPJ and CPF are both listed: the record decides which one goes out.
void TkelDS_pl006e::BuildEmit(std::string& aOut) {
  TXmlDataSet& c = Group('C');
  aOut += "<emit>";
  AppendFieldsXml(aOut, c, {"CNPJ_C02", "CPF_C02a", "xNome_C03", "xFant_C04"});
  aOut += "<enderEmit>";
  AppendFieldsXml(aOut, c, {"xLgr_C06", "nro_C07", "xCpl_C08", "xBairro_C09", "cMun_C10", "xMun_C11",
                            "UF_C12", "CEP_C13", "cPais_C14", "xPais_C15", "fone_C16"});
  aOut += "</enderEmit>";
  AppendFieldsXml(aOut, c, {"IE_C17", "IEST_C18", "IM_C19", "CNAE_C20", "CRT_C21"});
  aOut += "</emit>";
}

void TkelDS_pl006e::BuildDest(std::string& aOut) {
  TXmlDataSet& e = Group('E');
  aOut += "<dest>";
  // The document is left to DestDocumento, where BuildEmit simply lists its two fields. It must
  // stay ahead of the name.
  DestDocumento(aOut, e);
  AppendFieldsXml(aOut, e, {"xNome_E04"});
  aOut += "<enderDest>";
  AppendFieldsXml(aOut, e, {"xLgr_E06", "nro_E07", "xCpl_E08", "xBairro_E09", "cMun_E10", "xMun_E11",
                            "UF_E12", "CEP_E13", "cPais_E14", "xPais_E15", "fone_E16"});
  aOut += "</enderDest>";
  AppendFieldsXml(aOut, e, {"IE_E17", "ISUF_E18", "email_E19"});
  aOut += "</dest>";
}

// The manual-4.01 order: ISSQN right after II.
void TkelDS_pl006e::BuildDet(std::string& aOut) { DetItems(aOut, true); }

void TkelDS_pl006e::BuildProd(std::string& aOut) {
  TXmlDataSet& i = Group('I');
  aOut += "<prod>";
  AppendFieldsXml(aOut, i, {"cProd_I02", "cEAN_I03", "xProd_I04", "NCM_I05", "EXTIPI_I06", "CFOP_I08",
                            "uCom_I09", "qCom_I10", "vUnCom_I10a", "vProd_I11", "cEANTrib_I12",
                            "uTrib_I13", "qTrib_I14", "vUnTrib_I14a", "vFrete_I15", "vSeg_I16",
                            "vDesc_I17", "vOutro_I17a", "indTot_I17b"});
  ImportDeclarations(aOut);
  AppendFieldsXml(aOut, i, {"xPed_I30", "nItemPed_I31"});
  ProdDetails(aOut);
  aOut += "</prod>";
}

void TkelDS_pl006e::BuildComb(std::string& aOut) {
  // The fuel ICMS groups left the layout: comb carries the product code, CIDE and UFCons only.
  TXmlDataSet& l1 = FindDataSet("L1");
  // The inner wrapper lets CIDE disappear on its own when its three fields are empty, while comb
  // stays for the product code.
  Wrapped(aOut, "comb", [&] {
    AppendFieldsXml(aOut, l1, {"cProdANP_L102", "CODIF_L103", "qTemp_L104", "UFCons_L120"});
    Wrapped(aOut, "CIDE", [&] { AppendFieldsXml(aOut, l1, {"qBCProd_L106", "vAliqProd_L107", "vCIDE_L108"}); });
  });
}

// Builds the ICMS group in up to three steps, where a later match replaces the earlier one. With
// CST 10 and UFST filled, ICMS10 is written, then cut and replaced by ICMSPart; a CSOSN of 101 in
// the same record would replace that by ICMSSN101. The name lists are not interchangeable: ICMS90,
// ICMSPart and ICMSSN900 put vBC before pRedBC, while ICMS20, ICMS51 and ICMS70 put it after.
void TkelDS_pl006e::BuildICMS(std::string& aOut) {
  TXmlDataSet& n = Group('N');
  const std::string cst = n.FieldByName("CST_N12").AsString();
  auto empty = [&n](std::string_view name) { return n.FieldByName(name).AsString().empty(); };

  // Each step that applies writes its group in place of the one before: the groups are
  // written in the order they were always built, so a value no group may carry is refused
  // as before.
  const std::size_t start = aOut.size();
  // Two marks are kept: start lies before the ICMS tag, to remove the whole group, and content
  // lies after it, to swap only the inner element.
  aOut += "<ICMS>";
  const std::size_t content = aOut.size();
  auto element = [&](std::string_view aTag, std::initializer_list<std::string_view> aNames) {
    // Drops the element of an earlier step, so that ICMS never holds two.
    aOut.resize(content);
    Element(aOut, n, aTag, aNames);
  };

  // 1. By the tax situation.
  if (cst == "00")
    element("ICMS00", {"orig_N11", "CST_N12", "modBC_N13", "vBC_N15", "pICMS_N16", "vICMS_N17"});
  else if (cst == "10")
    element("ICMS10", {"orig_N11", "CST_N12", "modBC_N13", "vBC_N15", "pICMS_N16", "vICMS_N17",
                       "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21", "pICMSST_N22",
                       "vICMSST_N23"});
  else if (cst == "20")
    element("ICMS20",
            {"orig_N11", "CST_N12", "modBC_N13", "pRedBC_N14", "vBC_N15", "pICMS_N16", "vICMS_N17"});
  else if (cst == "30")
    element("ICMS30", {"orig_N11", "CST_N12", "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21",
                       "pICMSST_N22", "vICMSST_N23"});
  else if (cst == "40" || cst == "50" ||
           (cst == "41" && empty("vBCSTRet_N26") && empty("vICMSSTRet_N27") && empty("vBCSTDest_N31")))
    element("ICMS40", {"orig_N11", "CST_N12", "vICMS_N17", "motDesICMS_N28"});
  else if (cst == "41")
    // Exempt here, with the tax withheld earlier passed on to the state of destination.
    element("ICMSST", {"orig_N11", "CST_N12", "vBCSTRet_N26", "vICMSSTRet_N27", "vBCSTDest_N31",
                       "vICMSSTDest_N32"});
  else if (cst == "51")
    element("ICMS51",
            {"orig_N11", "CST_N12", "modBC_N13", "pRedBC_N14", "vBC_N15", "pICMS_N16", "vICMS_N17"});
  else if (cst == "60")
    element("ICMS60", {"orig_N11", "CST_N12", "vBCSTRet_N26", "vICMSSTRet_N27"});
  else if (cst == "70")
    element("ICMS70", {"orig_N11", "CST_N12", "modBC_N13", "pRedBC_N14", "vBC_N15", "pICMS_N16",
                       "vICMS_N17", "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21",
                       "pICMSST_N22", "vICMSST_N23"});
  else if (cst == "90")
    element("ICMS90", {"orig_N11", "CST_N12", "modBC_N13", "vBC_N15", "pRedBC_N14", "pICMS_N16",
                       "vICMS_N17", "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21",
                       "pICMSST_N22", "vICMSST_N23"});

  // 2. ICMS shared between the state of origin and the state named in UFST.
  if ((cst == "10" || cst == "90") && !empty("UFST_N24"))
    element("ICMSPart", {"orig_N11", "CST_N12", "modBC_N13", "vBC_N15", "pRedBC_N14", "pICMS_N16",
                         "vICMS_N17", "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21",
                         "pICMSST_N22", "vICMSST_N23", "pBCOp_N25", "UFST_N24"});

  // 3. Simples Nacional: the CSOSN, when it is one, decides.
  const std::string csosn = n.FieldByName("CSOSN_N12a").AsString();
  // An empty or unlisted CSOSN matches no branch and leaves the result of the first two steps.
  // Codes sharing an element keep their own value in it: 300 goes out inside ICMSSN102 with CSOSN
  // 300.
  if (csosn == "101")
    element("ICMSSN101", {"orig_N11", "CSOSN_N12a", "pCredSN_N29", "vCredICMSSN_N30"});
  else if (csosn == "102" || csosn == "103" || csosn == "300" || csosn == "400")
    element("ICMSSN102", {"orig_N11", "CSOSN_N12a"});
  else if (csosn == "201")
    element("ICMSSN201", {"orig_N11", "CSOSN_N12a", "modBCST_N18", "pMVAST_N19", "pRedBCST_N20",
                          "vBCST_N21", "pICMSST_N22", "vICMSST_N23", "pCredSN_N29", "vCredICMSSN_N30"});
  else if (csosn == "202" || csosn == "203")
    element("ICMSSN202", {"orig_N11", "CSOSN_N12a", "modBCST_N18", "pMVAST_N19", "pRedBCST_N20",
                          "vBCST_N21", "pICMSST_N22", "vICMSST_N23"});
  else if (csosn == "500")
    element("ICMSSN500", {"orig_N11", "CSOSN_N12a", "vBCSTRet_N26", "vICMSSTRet_N27"});
  else if (csosn == "900")
    element("ICMSSN900", {"orig_N11", "CSOSN_N12a", "modBC_N13", "vBC_N15", "pRedBC_N14", "pICMS_N16",
                          "vICMS_N17", "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21",
                          "pICMSST_N22", "vICMSST_N23", "pCredSN_N29", "vCredICMSSN_N30"});

  // No step wrote an element, so the opening tag is taken back as well.
  if (aOut.size() == content)
    aOut.resize(start);
  else
    aOut += "</ICMS>";
}

// The CST alone decides between the two forms. A record with CST 51 gives IPINT with just the
// code, even if its base and rate are filled.
void TkelDS_pl006e::BuildIPI(std::string& aOut) {
  TXmlDataSet& o = Group('O');
  const std::string cst = o.FieldByName("CST_O09").AsString();
  const bool taxed = cst == "00" || cst == "49" || cst == "50" || cst == "99";
  const bool untaxed = cst == "01" || cst == "02" || cst == "03" || cst == "04" || cst == "05" ||
                       cst == "51" || cst == "52" || cst == "53" || cst == "54" || cst == "55";
  // A missing or unknown code leaves the item without an IPI group, and the common fields below
  // are not written either.
  if (!taxed && !untaxed) return;
  aOut += "<IPI>";
  AppendFieldsXml(aOut, o, {"clEnq_O02", "CNPJProd_O03", "cSelo_O04", "qSelo_O05", "cEnq_O06"});
  // The names follow the order of the elements, not of their numeric suffixes: pIPI_O13 comes
  // before qUnid_O11.
  if (taxed)
    Element(aOut, o, "IPITrib", {"CST_O09", "vBC_O10", "pIPI_O13", "qUnid_O11", "vUnid_O12", "vIPI_O14"});
  else
    Element(aOut, o, "IPINT", {"CST_O09"});
  aOut += "</IPI>";
}

// The closing tag is written here but the opening one comes from TranspHead, so the two calls
// belong together. Wagon and ferry go between the head and the volumes.
void TkelDS_pl006e::BuildTransp(std::string& aOut) {
  TranspHead(aOut);
  AppendTemplate(aOut, "@x(vagao_X25a)");
  AppendTemplate(aOut, "@x(balsa_X25b)");
  Volumes(aOut);
  aOut += "</transp>";
}

// An override in a derived layout must call this one or write the cane block itself, or the block
// is lost.
void TkelDS_pl006e::BuildInfAdic(std::string& aOut) {
  TkelDS_pl005d::BuildInfAdic(aOut);
  BuildCana(aOut);
}

// Daily supplies come first, then the quantity totals, the deductions and the values. The block
// hangs on Wrapped, so a note without cane data gets no cana element.
void TkelDS_pl006e::BuildCana(std::string& aOut) {
  TXmlDataSet& cana = FindDataSet("CANA");
  TXmlDataSet& fordia = FindDataSet("FORDIA");
  TXmlDataSet& deduc = FindDataSet("DEDUC");
  Wrapped(aOut, "cana", [&] {
    AppendFieldsXml(aOut, cana, {"safra_ZC02", "ref_ZC03"});
    for (fordia.First(); !fordia.Eof(); fordia.Next()) {
      // The quantity is read first: a day without one is not written.
      const std::string qtde = FieldXmlByName(fordia, "qtde_ZC06");
      if (qtde.empty()) continue;
      // The tag is left open with a trailing blank because the day is written as an attribute; the
      // line after it closes the tag and adds the quantity as content.
      aOut += "<forDia ";
      AppendFieldsXml(aOut, fordia, {"dia_ZC05"});
      aOut.append(">").append(qtde).append("</forDia>");
    }
    AppendFieldsXml(aOut, cana, {"qTotMes_ZC07", "qTotAnt_ZC08", "qTotGer_ZC09"});
    // The tag is set on the table beforehand, since EachGroupXml is given only the output and the
    // table.
    deduc.SetTagXML("deduc");
    EachGroupXml(aOut, deduc);
    AppendFieldsXml(aOut, cana, {"vFor_ZC13", "vTotDed_ZC14", "vLiqFor_ZC15"});
  });
}

// Only these two groups change from pl_006g on; the flag selects the table that sends the codes 49
// to 98 to "Outr".
void TkelDS_pl006g::BuildPIS(std::string& aOut) { PISByCST(aOut, true); }
void TkelDS_pl006g::BuildCOFINS(std::string& aOut) { COFINSByCST(aOut, true); }

}  // namespace kel
