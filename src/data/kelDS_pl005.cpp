/*
 * Writes four tax parts of the note for the layouts from pl_005c on. The ICMS part picks a text
 * with field macros by the CST of the current record and lets AppendTemplate fill it in; the fuel
 * part lists fields of the dataset it is handed; PIS and COFINS go to shared routines with one
 * switch set. The builders append to the caller's buffer.
 */
#include "data/kelDS_pl005.h"

namespace kel {

void TkelDS_pl005c::BuildICMS(std::string& aOut) {
  const std::string cst = Group('N').FieldByName("CST_N12").AsString();
  // Stays empty for a CST outside the list, and the result is then an ICMS element with nothing
  // inside. Codes 40, 41 and 50 share the ICMS40 group, where CST_N12 tells them apart.
  std::string_view tmpl;
  if (cst == "00")
    tmpl = "<ICMS00>@n(orig_N11)@n(CST_N12)@n(modBC_N13)@n(vBC_N15)@n(pICMS_N16)@n(vICMS_N17)</ICMS00>";
  else if (cst == "10")
    tmpl = "<ICMS10>@n(orig_N11)@n(CST_N12)@n(modBC_N13)@n(vBC_N15)@n(pICMS_N16)@n(vICMS_N17)"
           "@n(modBCST_N18)@n(pMVAST_N19)@n(pRedBCST_N20)@n(vBCST_N21)@n(pICMSST_N22)"
           "@n(vICMSST_N23)</ICMS10>";
  else if (cst == "20")
    tmpl = "<ICMS20>@n(orig_N11)@n(CST_N12)@n(modBC_N13)@n(pRedBC_N14)@n(vBC_N15)@n(pICMS_N16)"
           "@n(vICMS_N17)</ICMS20>";
  else if (cst == "30")
    tmpl = "<ICMS30>@n(orig_N11)@n(CST_N12)@n(modBCST_N18)@n(pMVAST_N19)@n(pRedBCST_N20)"
           "@n(vBCST_N21)@n(pICMSST_N22)@n(vICMSST_N23)</ICMS30>";
  else if (cst == "40" || cst == "41" || cst == "50")
    tmpl = "<ICMS40>@n(orig_N11)@n(CST_N12)</ICMS40>";
  else if (cst == "51")
    tmpl = "<ICMS51>@n(orig_N11)@n(CST_N12)@n(modBC_N13)@n(pRedBC_N14)@n(vBC_N15)@n(pICMS_N16)"
           "@n(vICMS_N17)</ICMS51>";
  else if (cst == "60")
    tmpl = "<ICMS60>@n(orig_N11)@n(CST_N12)@n(vBCST_N21)@n(vICMSST_N23)</ICMS60>";
  else if (cst == "70")
    tmpl = "<ICMS70>@n(orig_N11)@n(CST_N12)@n(modBC_N13)@n(pRedBC_N14)@n(vBC_N15)@n(pICMS_N16)"
           "@n(vICMS_N17)@n(modBCST_N18)@n(pMVAST_N19)@n(pRedBCST_N20)@n(vBCST_N21)"
           "@n(pICMSST_N22)@n(vICMSST_N23)</ICMS70>";
  else if (cst == "90")
    tmpl = "<ICMS90>@n(orig_N11)@n(CST_N12)@n(modBC_N13)@n(vBC_N15)@n(pRedBC_N14)@n(pICMS_N16)"
           "@n(vICMS_N17)@n(modBCST_N18)@n(pMVAST_N19)@n(pRedBCST_N20)@n(vBCST_N21)"
           "@n(pICMSST_N22)@n(vICMSST_N23)</ICMS90>";
  aOut += "<ICMS>";
  AppendTemplate(aOut, tmpl);
  aOut += "</ICMS>";
}

void TkelDS_pl005c::BuildCombICMS(std::string& aOut, TXmlDataSet& aL1) {
  Wrapped(aOut, "ICMSComb", [&] {
    AppendFieldsXml(aOut, aL1, {"vBCICMS_L110", "vICMS_L111", "vBCICMSST_L112", "vICMSST_L113"});
  });
}

// The pl_006 layouts descend from pl_005d, so a change to these two overrides does not reach them.
void TkelDS_pl005f::BuildPIS(std::string& aOut) { PISByCST(aOut, true); }
void TkelDS_pl005f::BuildCOFINS(std::string& aOut) { COFINSByCST(aOut, true); }

}  // namespace kel
