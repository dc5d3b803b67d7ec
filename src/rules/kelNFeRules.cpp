/*
 * Holds the rejection and limit rules for an NF-e as a table of conditions and registers them as
 * rule objects, together with four rules that fill in fields instead of judging them. One macro
 * list feeds both the enum that the conditions read by and the array of names given out by
 * CamposDasRegrasSefaz, so a place in one is the same place in the other. A condition gets the
 * reader, walks records or sums items through it, and answers true when the invoice breaks the
 * rule. The Halden rules address fields by name and write to the data set behind the reader.
 */
#include "rules/kelNFeRules.h"

#include <cmath>
#include <string>
#include <string_view>

#include "data/kelNFeDataSets.h"
#include "foundation/kelNFeCodes.h"
#include "platform/rtl/SysUtils.h"

namespace kel {

namespace {

using R = const TkelRuleReader&;

// The fields the authority's rules read, each named once: a rule reads f::NAME, its place in
// the list, which the note resolves once per template.
#define KEL_CAMPOS_SEFAZ(X) X(Id_A03) X(cDV_B23) X(serie_B07) X(dEmi_B09) X(tpNF_B11) X(dSaiEnt_B10) \
  X(cMunFG_B12) X(cUF_B02) X(refNFe_B13) X(refCTe_B20i) X(tpEmis_B22) X(dhCont_B28) X(xJust_B29) \
  X(finNFe_B25) X(CNPJ_C02) X(CNPJ_B17) X(procEmi_B26) X(CPF_C02a) X(cMun_C10) X(IE_C17) X(CNPJ_E02) \
  X(CPF_E03) X(UF_E12) X(cMun_E10) X(cPais_E14) X(IE_E17) X(UF_F09) X(cMun_F07) X(UF_G09) \
  X(cMun_G07) X(UF_C12) X(UFCons_L120) X(modFrete_X02) X(CFOP_I08) X(NCM_I05) X(UFEmbarq_ZA02) \
  X(xLocEmbarq_ZA03) X(CST_N12) X(vICMS_N17) X(pICMS_N16) X(vBC_N15) X(CST_O09) X(IM_C19) \
  X(motDesICMS_N28) X(indTot_I17b) X(orig_N11) X(IE_X07) X(UF_X10) X(ISUF_E18) X(vISSQN_U04) \
  X(CNPJ_B20d) X(CPF_B20e) X(CNPJ_F02) X(CPF_F02a) X(CNPJ_G02) X(CPF_G02a) X(cMunFG_U05) X(vBC_W03) \
  X(vICMS_W04) X(vBCST_W05) X(vBCST_N21) X(vST_W06) X(vICMSST_N23) X(vProd_W07) X(vProd_I11) \
  X(vFrete_W08) X(vFrete_I15) X(vSeg_W09) X(vSeg_I16) X(vDesc_W10) X(vDesc_I17) X(vIPI_W12) \
  X(vIPI_O14) X(CNPJ_X04) X(CPF_X05) X(cMunFG_X17) X(vII_W11) X(vII_P04) X(vPIS_W13) X(vPIS_Q09) \
  X(vCOFINS_W14) X(vCOFINS_S11) X(vOutro_W15) X(vOutro_I17a) X(vServ_W18) X(vBC_W19) X(vBC_U02) \
  X(vISS_W20) X(vPIS_W21) X(vCOFINS_W22)

namespace f {
// Each constant is the zero-based place of its name in KEL_CAMPOS_SEFAZ: Id_A03 is 0, cDV_B23 is
// 1. A new field goes into that list, so that the enum and kCampos stay in step.
enum Campo : int {
#define KEL_CAMPO(n) n,
  KEL_CAMPOS_SEFAZ(KEL_CAMPO)
#undef KEL_CAMPO
};
}  // namespace f

// Expands the same list with #, so kCampos[f::serie_B07] is "serie_B07", at place 2. A misspelt
// field still compiles, because constant and text come from the same spelling.
constexpr std::string_view kCampos[] = {
#define KEL_CAMPO(n) #n,
    KEL_CAMPOS_SEFAZ(KEL_CAMPO)
#undef KEL_CAMPO
};

struct Entry {
  const char* Code;
  // A label only: the condition picks its own fields, so GX07 is filed under UF_X10 but also reads
  // IE_X07. Empty in GD01, GO07, GU01 and several of the totals.
  const char* Field;
  // Empty in GI01, GI18 and GY01, which limit how often a group may occur; with a limit of 100,
  // the 101st DI fails.
  const char* Rej;
  const char* Msg;
  bool Item;  // tested once per item
  // True means the rule is broken, the reverse of a validity test. The rows use lambdas that
  // capture nothing, so all they need comes through the reader.
  TkelNFeRule::Condition Fails;
};

// The first character of s is one of aChars.
bool Starts(std::string_view s, std::string_view aChars) {
  // The empty test must come first, since s[0] on an empty view is undefined. An empty CFOP thus
  // passes GI08, while GI08.5, which negates this test, can still fail it.
  return !s.empty() && aChars.find(s[0]) != std::string_view::npos;
}
bool IsNull(std::string_view s) { return rtl::SameText(s, "NULL"); }
// Letter case counts, so GF07.1 and GG07.1 upper-case the text first. An empty string in the list
// accepts an empty field, as in {"", "EX"}.
bool OneOf(std::string_view s, std::initializer_list<std::string_view> aValues) {
  for (auto v : aValues)
    if (s == v) return true;
  return false;
}
// A municipality code begins with the two digits of its state: "3550308" gives "35". Starting at
// 0, substr cannot throw, so a shorter text comes back whole.
std::string_view Head2(std::string_view s) { return s.substr(0, 2); }

// An empty field passes; whether a number must be there is for other rules, such as GE02.1 for the
// recipient. Unlike CnpjInformadoInvalido, this hands the text "NULL" to ValidarCNPJ.
bool CnpjInvalido(R r, int aField) {
  const std::string_view v = r.Texto(aField);
  return !v.empty() && !ValidarCNPJ(v);
}
bool CpfInvalido(R r, int aField) {
  const std::string_view v = r.Texto(aField);
  return !v.empty() && !ValidarCPF(v);
}
// Not empty, not "NULL" in any letter case, and not a valid CNPJ (CPF).
bool CnpjInformadoInvalido(R r, int aField) {
  const std::string_view v = r.Texto(aField);
  return !v.empty() && !IsNull(v) && !ValidarCNPJ(v);
}
bool CpfInformadoInvalido(R r, int aField) {
  const std::string_view v = r.Texto(aField);
  return !v.empty() && !IsNull(v) && !ValidarCPF(v);
}
// Makes no exception for an empty field, which goes to the validator as it is. GE10, GF07.1 and
// GG07.1 therefore test the state before calling it.
bool MunicipioInvalido(R r, int aField) { return !ValidarCodigoMunicipio(r.Texto(aField)); }
bool MunicipioInformadoInvalido(R r, int aField) {
  const std::string_view v = r.Texto(aField);
  return !v.empty() && !ValidarCodigoMunicipio(v);
}
// A total that is not within 1.00 of the sum of an item field over the items aWhich selects.
template <class Which>
bool TotalDifere(R r, int aTotal, int aItem, Which&& aWhich) {
  // aWhich takes no argument and reads the item through r, so it has meaning only while SomaItens
  // visits the items. Against a total of 100.00, a sum of 100.60 passes and 102.00 fails.
  return !TkelRuleReader::Dentro(r.Decimal(aTotal), r.SomaItens(aItem, aWhich));
}
bool TotalDifere(R r, int aTotal, int aItem) {
  return !TkelRuleReader::Dentro(r.Decimal(aTotal), r.SomaItens(aItem));
}
bool Exterior(R r) { return r.Texto(f::UF_E12) == "EX"; }
// The first digit gives direction and reach: 1, 2 and 3 for entry, 5, 6 and 7 for exit, each time
// within the state, between states or abroad. The GI08 rules rest on it: "5102" is an exit within
// the state.
std::string_view Cfop(R r) { return r.Texto(f::CFOP_I08); }

// A place of pick-up (F) or delivery (G) whose municipality code does not belong to its state.
// A foreign place (UF "EX") has the code 9999999, which belongs to no state: it is left to the
// rule that demands that code.
bool MunicipioForaDaUF(R r, int aMun, int aUF) {
  const std::string_view mun = r.Texto(aMun);
  const std::string_view uf = r.Texto(aUF);
  // An empty municipality passes, so a place that was not given breaks nothing. For "SP" and
  // "3304557" the state code "35" differs from "33" and the rule fails.
  return !mun.empty() && uf != "EX" && Head2(mun) != CodigoUF(uf);
}

// Row order is the order of registration. Rows with Item true combine the current item with
// invoice fields: GI08 sets the item's CFOP against tpNF_B11. The totals have Item false because
// they walk the items themselves; with true, the same sum would be tested again for each item. A
// condition can read by f:: only what KEL_CAMPOS_SEFAZ lists.
const std::vector<Entry>& SefazRules() {
  // Built on the first call, with other threads waiting until it is complete, and kept until the
  // program ends, so the returned reference stays valid.
  static const std::vector<Entry> kRules = {
      {"GA03", "ID_A03", "502",
       "Rejeição: Erro na Chave de Acesso - Campo ID não corresponde à concatenação dos campos "
       "correspondentes",
       false,
       [](R r) {
         // Id_A03 is "NFe" followed by the 44 digits of the key, so the key starts at 3. substr
         // throws when the start lies beyond the end; std::min turns an Id of two characters into
         // an empty key instead. What is compared with cDV_B23 is the check digit decoded from
         // that key.
         const std::string_view id = r.Texto(f::Id_A03);
         return DecodeChaveNFe(id.substr(std::min<std::size_t>(3, id.size()), 44), 2).cDV !=
                r.Texto(f::cDV_B23);
       }},
      {"GB07", "serie_B07", "266", "Rejeição: Série utilizada fora da faixa permitida no WebService (0-899)",
       false,
       [](R r) {
         const int serie = rtl::StrToInt(r.Texto(f::serie_B07));
         return serie >= 890 && serie <= 899;
       }},
      {"GB09.1", "dEmi_B09", "228", "Rejeição: Data de Emissão muito atrasada", false,
       [](R r) { return std::trunc(std::fabs(r.Agora() - r.Data(f::dEmi_B09))) > 30; }},
      {"GB10.2", "dSaiEnt_B10", "506", "Rejeição: Data de Saída menor que a Data de Emissão", false,
       [](R r) {
         // The date of leaving is optional: without it there is nothing to compare.
         return r.Texto(f::tpNF_B11) == "1" && !r.Vazio(f::dSaiEnt_B10) &&
                r.Data(f::dEmi_B09) > r.Data(f::dSaiEnt_B10);
       }},
      {"GB12", "cMunFG_B12", "270", "Rejeição: Código Município do fato gerador: dígito inválido", false,
       [](R r) { return MunicipioInvalido(r, f::cMunFG_B12); }},
      {"GB12.1", "cMunFG_B12", "271", "Rejeição: Código do Município do Fato Gerador difere da UF do Emitente",
       false, [](R r) { return Head2(r.Texto(f::cMunFG_B12)) != r.Texto(f::cUF_B02); }},
      {"GB13", "refNFe_B13", "547",
       "Rejeição: Dígito Verificador da Chave de Acesso da NF-e Referenciada inválido.", false,
       [](R r) {
         // True as soon as one NREF record satisfies the predicate. The field must be read inside
         // the lambda: fetched before the walk, it would not follow the record being visited.
         return r.AlgumRegistro("NREF", [&] {
           const std::string_view k = r.Texto(f::refNFe_B13);
           // An NREF record can name its document in another way, by CNPJ, CPF or CT-e key, so an
           // empty key is no error here. GB17, GB20d, GB20e and GB20i test those other fields.
           return !k.empty() && !ValidarChaveNFe(k, 2);
         });
       }},
      {"GB17", "CNPJ_B17", "548", "Rejeição: CNPJ da NF Referenciada inválido", false,
       [](R r) { return r.AlgumRegistro("NREF", [&] { return CnpjInvalido(r, f::CNPJ_B17); }); }},
      {"GB20d", "CNPJ_B20d", "549", "Rejeição: CNPJ da NF Referenciada de produtor inválido", false,
       [](R r) { return r.AlgumRegistro("NREF", [&] { return CnpjInvalido(r, f::CNPJ_B20d); }); }},
      {"GB20e", "CPF_B20e", "550", "Rejeição: CPF da NF Referenciada de produtor inválido", false,
       [](R r) { return r.AlgumRegistro("NREF", [&] { return CpfInvalido(r, f::CPF_B20e); }); }},
      {"GB20i", "refCTe_B20i", "552",
       "Rejeição: Dígito Verificador da Chave de Acesso do CT-e Referenciado inválido.", false,
       [](R r) {
         return r.AlgumRegistro("NREF", [&] {
           const std::string_view k = r.Texto(f::refCTe_B20i);
           return !k.empty() && !ValidarChaveNFe(k, 1);
         });
       }},
      {"GB22", "tpEmis_B22", "556",
       "Rejeição: Justificativa de entrada em Contingencia não deve ser informado para tipo de emissão "
       "Normal",
       false,
       [](R r) { return r.Texto(f::tpEmis_B22) == "1" && (!r.Vazio(f::dhCont_B28) || !r.Vazio(f::xJust_B29)); }},
      {"GB22.1", "tpEmis_B22", "557", "Rejeição: A Justificativa de entrada em Contingência deve ser informada",
       false,
       [](R r) { return r.Texto(f::tpEmis_B22) != "1" && (r.Vazio(f::dhCont_B28) || r.Vazio(f::xJust_B29)); }},
      {"GB23", "cDV_B23", "253", "Rejeição: Dígito Verificador da chave de acesso composta inválida", false,
       [](R r) {
         const std::string_view id = r.Texto(f::Id_A03);
         return !ValidarChaveNFe(id.substr(std::min<std::size_t>(3, id.size()), 44), 2);
       }},
      {"GB25", "finNFe_B25", "254", "Rejeição: NF-e complementar não possui NF referenciada", false,
       [](R r) { return r.Texto(f::finNFe_B25) == "2" && r.RegistrosComConteudo("NREF") == 0; }},
      {"GB25.1", "finNFe_B25", "255", "Rejeição: NF-e complementar possui mais de uma NF referenciada", false,
       [](R r) { return r.Texto(f::finNFe_B25) == "2" && r.RegistrosComConteudo("NREF") > 1; }},
      {"GB25.2", "finNFe_B25", "269",
       "Rejeição: CNPJ Emitente da NF Complementar difere do CNPJ da NF Referenciada", false,
       [](R r) {
         // Applies to a complementary note only. No reference at all, or more than one, is
         // reported by GB25 and GB25.1; among several references, one that differs is enough to
         // fail here.
         if (r.Texto(f::finNFe_B25) != "2") return false;
         // Read once before the walk, as the issuer is the same for the whole invoice. It is a
         // view, so its text must stay in place while AlgumRegistro moves through the records.
         const std::string_view cnpj = r.Texto(f::CNPJ_C02);
         return r.AlgumRegistro("NREF", [&] {
           const std::string_view k = r.Texto(f::refNFe_B13);
           const std::string_view ref = r.Texto(f::CNPJ_B17);
           // A reference by key is compared through the CNPJ inside the key, one by CNPJ_B17
           // directly, and an empty one is skipped. substr(0, 44) drops surplus text and does not
           // throw on a shorter key.
           return (!k.empty() && DecodeChaveNFe(k.substr(0, 44), 2).CNPJ != cnpj) ||
                  (!ref.empty() && ref != cnpj);
         });
       }},
      {"GB26", "procEmi_B26", "451", "Rejeição: Processo de Emissão informado inválido", false,
       [](R r) { return !OneOf(r.Texto(f::procEmi_B26), {"0", "3"}); }},
      {"GB28", "dhCont_B28", "558", "Rejeição: Data de entrada em contingência posterior a data de emissão",
       false, [](R r) { return !r.Vazio(f::dhCont_B28) && r.Data(f::dhCont_B28) > r.Data(f::dEmi_B09); }},
      {"GC02", "CNPJ_C02", "207", "Rejeição: CNPJ do emitente inválido", false,
       [](R r) { return CnpjInvalido(r, f::CNPJ_C02); }},
      {"GC02a", "CPF_C02a", "407", "Rejeição: O CPF só pode ser informado no campo emitente para a NF-e avulsa",
       false, [](R r) { return !r.Vazio(f::CPF_C02a); }},
      {"GC02a.1", "CPF_C02a", "401", "Rejeição: CPF do remetente inválido", false,
       [](R r) { return CpfInvalido(r, f::CPF_C02a); }},
      {"GC10", "cMun_C10", "272", "Rejeição: Código Município deo emitente: Dígito inválido", false,
       [](R r) { return MunicipioInvalido(r, f::cMun_C10); }},
      {"GC10.1", "cMun_C10", "273", "Rejeição: Código Município do Emitente difere da UF do emitente", false,
       [](R r) { return Head2(r.Texto(f::cMun_C10)) != r.Texto(f::cUF_B02); }},
      {"GC17", "IE_C17", "229", "Rejeição: IE do Emitente não informada", false,
       [](R r) { return r.Vazio(f::IE_C17); }},
      {"GD01", "", "403", "Rejeição: O grupo de informações da NF-e avulsa é de uso exclusivo do Fisco", false,
       [](R r) { return r.DataSet().HasContent(*r.DataSet().D()); }},
      {"GE02", "CNPJ_E02", "507",
       "Rejeição: O CNPJ do Destinatário/remetente não deve ser informado em operação com o exterior", false,
       [](R r) { return Exterior(r) && !r.Vazio(f::CNPJ_E02); }},
      {"GE02.1", "CNPJ_E02", "508", "Rejeição: O CNPJ com conteúdo nulo só é válido em operação com exterior",
       false, [](R r) { return !Exterior(r) && r.Vazio(f::CNPJ_E02) && r.Vazio(f::CPF_E03); }},
      {"GE02.2", "CNPJ_E02", "208", "Rejeição: CNPJ do destinatário inválido", false,
       [](R r) { return CnpjInformadoInvalido(r, f::CNPJ_E02); }},
      {"GE03", "CPF_E03", "237", "Rejeição: CPF do destinatário inválido", false,
       [](R r) { return CpfInformadoInvalido(r, f::CPF_E03); }},
      {"GE10", "cMun_E10", "274", "Rejeição: Código do Município do Destinatário: dígito inválido", false,
       [](R r) { return rtl::UpperCase(r.Texto(f::UF_E12)) != "EX" && MunicipioInvalido(r, f::cMun_E10); }},
      {"GE10.1", "cMun_E10", "275", "Rejeição: Código do Município do Destinatário difere da UF do destinatário",
       false,
       [](R r) { return !Exterior(r) && Head2(r.Texto(f::cMun_E10)) != CodigoUF(r.Texto(f::UF_E12)); }},
      {"GE10.2", "cMun_E10", "509",
       "Rejeição: Informado Código do Município Diferente de 9999999 para operação com exterior", false,
       [](R r) { return Exterior(r) && r.Texto(f::cMun_E10) != "9999999"; }},
      {"GE14", "cPais_E14", "510",
       "Rejeição: Operação com Exterior e Código País destinatário é 1058 (Brasil) ou não informado", false,
       [](R r) { return Exterior(r) && OneOf(r.Texto(f::cPais_E14), {"1058", ""}); }},
      {"GE14.1", "cPais_E14", "511",
       "Rejeição: Não é de Operação com Exterior e Código País destinatário difere de 1058(Brasil)", false,
       [](R r) { return !Exterior(r) && r.Texto(f::cPais_E14) != "1058"; }},
      {"GE17", "IE_E17", "210", "Rejeição: IE do Destinatário inválida", false,
       [](R r) { return Exterior(r) && !OneOf(r.Texto(f::IE_E17), {"", "ISENTO"}); }},
      {"GF02", "CNPJ_F02", "512", "Rejeição: CNPJ do local de Retirada inválido", false,
       [](R r) { return CnpjInformadoInvalido(r, f::CNPJ_F02); }},
      {"GF02a", "CPF_F02a", "540", "Rejeição: CPF do local de Retirada inválido", false,
       [](R r) { return CpfInformadoInvalido(r, f::CPF_F02a); }},
      {"GF07", "cMun_F07", "513", "Rejeição: Código Município do Local de Retirada deve ser 9999999 para UF = EX",
       false, [](R r) { return r.Texto(f::UF_F09) == "EX" && r.Texto(f::cMun_F07) != "9999999"; }},
      {"GF07.1", "cMun_F07", "276", "Rejeição: Código Município do Local de Retirada: dígito inválido", false,
       [](R r) {
         // "EX" is left to GF07, which demands 9999999, and an empty state means no pick-up place
         // to judge. The upper-cased text is a temporary that lasts until this expression ends; a
         // string_view variable holding it would dangle.
         return !OneOf(rtl::UpperCase(r.Texto(f::UF_F09)), {"", "EX"}) && MunicipioInvalido(r, f::cMun_F07);
       }},
      {"GF07.2", "cMun_F07", "277",
       "Rejeição: Código do Município do Local de Retirada difere da UF do Local de Retirada", false,
       [](R r) { return MunicipioForaDaUF(r, f::cMun_F07, f::UF_F09); }},
      {"GG02", "CNPJ_G02", "514", "Rejeição: CNPJ do local de Entrega inválido", false,
       [](R r) { return CnpjInformadoInvalido(r, f::CNPJ_G02); }},
      {"GG02a", "CPF_G02a", "541", "Rejeição: CPF do local de Entrega inválido", false,
       [](R r) { return CpfInformadoInvalido(r, f::CPF_G02a); }},
      {"GG07", "cMun_G07", "515", "Rejeição: Código Município do Local de Entrega deve ser 9999999 para UF = EX",
       false, [](R r) { return r.Texto(f::UF_G09) == "EX" && r.Texto(f::cMun_G07) != "9999999"; }},
      // The authority pairs 276/277 with the pick-up place and 278/279 with the delivery place.
      {"GG07.1", "cMun_G07", "278", "Rejeição: Código Município do Local de Entrega: dígito inválido", false,
       [](R r) {
         return !OneOf(rtl::UpperCase(r.Texto(f::UF_G09)), {"", "EX"}) && MunicipioInvalido(r, f::cMun_G07);
       }},
      {"GG07.2", "cMun_G07", "279",
       "Rejeição: Código do Município do Local de Entrega difere da UF do Local de Entrega", false,
       [](R r) { return MunicipioForaDaUF(r, f::cMun_G07, f::UF_G09); }},
      {"GI08", "CFOP_I08", "518", "Rejeição: CFOP de entrada para NF-e de saída", true,
       [](R r) { return r.Texto(f::tpNF_B11) == "1" && Starts(Cfop(r), "123"); }},
      {"GI08.1", "CFOP_I08", "519", "Rejeição: CFOP de saída para NF-e de entrada", true,
       [](R r) { return r.Texto(f::tpNF_B11) == "0" && Starts(Cfop(r), "567"); }},
      {"GI08.2", "CFOP_I08", "520", "Rejeição: CFOP de operação com exterior e UF destinatário difere de EX",
       true, [](R r) { return Starts(Cfop(r), "37") && !Exterior(r); }},
      {"GI08.3", "CFOP_I08", "521",
       "Rejeição: CFOP de Operação Estadual e UF do emitente difere da UF do destinatário para "
       "destinatário contribuinte do ICMS",
       true,
       [](R r) {
         // With CFOP 5102, issuer SP and recipient RJ with an IE, the rule fails only if
         // UFCons_L120 is not SP either and modFrete_X02 is not "9".
         const std::string_view ufEmit = r.Texto(f::UF_C12);
         return Starts(Cfop(r), "5") && r.Texto(f::UF_E12) != ufEmit && !r.Vazio(f::IE_E17) &&
                r.Texto(f::UFCons_L120) != ufEmit && r.Texto(f::modFrete_X02) != "9";
       }},
      {"GI08.4", "CFOP_I08", "522", "Rejeição: CFOP de Operação Estadual e UF emitente difere UF destinatário",
       true, [](R r) { return Starts(Cfop(r), "15") && r.Texto(f::UF_E12) != r.Texto(f::UF_C12); }},
      {"GI08.5", "CFOP_I08", "523", "Rejeição: CFOP não é de Operação Estadual e UF emitente igual UF destinatário",
       true, [](R r) { return !Starts(Cfop(r), "15") && r.Texto(f::UF_E12) == r.Texto(f::UF_C12); }},
      {"GI08.6", "CFOP_I08", "524", "Rejeição: CFOP de operação com Exterior e não informado NCM completo", true,
       [](R r) { return Starts(Cfop(r), "37") && r.Texto(f::NCM_I05).size() != 8; }},
      {"GI08.7", "CFOP_I08", "525", "Rejeição: CFOP de importação e não informado dados da DI", true,
       [](R r) { return r.RegistrosComConteudo("DI") == 0 && Starts(Cfop(r), "3"); }},
      {"GI08.8", "CFOP_I08", "526", "Rejeição: CFOP de Exportação e não informado Local de Embarque", true,
       [](R r) { return Starts(Cfop(r), "7") && (r.Vazio(f::UFEmbarq_ZA02) || r.Vazio(f::xLocEmbarq_ZA03)); }},
      {"GN12", "CST_N12", "527", "Rejeição: Operação de Exportação com informação de ICMS incompatível", true,
       [](R r) { return Starts(Cfop(r), "7") && r.Texto(f::CST_N12) != "41"; }},
      {"GN17", "vICMS_N17", "528", "Rejeição: Valor do ICMS difere do produto BC e Alíquota", true,
       [](R r) {
         // Items with another CST pass without a look at their amounts. With vBC_N15 1000.00 and
         // pICMS_N16 18.00 the expected tax is 18.00 * 1000.00 / 100 = 180.00; a vICMS_N17 of
         // 180.40 is close enough, 185.00 is not.
         return OneOf(r.Texto(f::CST_N12), {"00", "10", "20", "51", "70", "90"}) &&
                !TkelRuleReader::Dentro(r.Decimal(f::vICMS_N17), r.Decimal(f::pICMS_N16) * r.Decimal(f::vBC_N15) / 100);
       }},
      {"GO07", "", "529", "Rejeição: NCM de informação obrigatória para produto tributado pelo IPI", true,
       [](R r) { return OneOf(r.Texto(f::CST_O09), {"00", "49", "50", "99"}) && r.Texto(f::NCM_I05).size() != 8; }},
      {"GU01", "", "530", "Rejeição: Operação com tributação de ISSQN sem informar a Inscrição Municipal", false,
       [](R r) { return r.DataSet().HasContent(*r.DataSet().U()) && r.Vazio(f::IM_C19); }},
      {"GU05", "cMunFG_U05", "287", "Rejeição: Código do município de ocorrência do fato gerador do ISSQN", false,
       [](R r) { return MunicipioInformadoInvalido(r, f::cMunFG_U05); }},
      {"GW03", "", "531", "Rejeição: Total da BC ICMS difere do somatório dos itens", false,
       [](R r) { return TotalDifere(r, f::vBC_W03, f::vBC_N15, [&] { return r.Texto(f::CST_N12) != "51"; }); }},
      {"GW04", "", "532", "Rejeição: Total do ICMS difere do somatório dos itens", false,
       [](R r) {
         return TotalDifere(r, f::vICMS_W04, f::vICMS_N17, [&] {
           const std::string_view cst = r.Texto(f::CST_N12);
           // Leaves out CST 51, and CST 40 when motDesICMS_N28 is 7 or 8. Items of 18.00 (CST 00),
           // 12.00 (CST 51) and 7.00 (CST 40 with 7) sum to 18.00, which vICMS_W04 must match. A
           // CST 40 item with another motDesICMS_N28 still counts.
           return cst != "51" && !(cst == "40" && OneOf(r.Texto(f::motDesICMS_N28), {"7", "8"}));
         });
       }},
      {"GW05", "", "533", "Rejeição: Total da BC ICMS-ST difere do somatório dos itens", false,
       [](R r) { return TotalDifere(r, f::vBCST_W05, f::vBCST_N21); }},
      {"GW06", "", "534", "Rejeição: Total do ICMS-ST difere do somatório dos itens", false,
       [](R r) { return TotalDifere(r, f::vST_W06, f::vICMSST_N23); }},
      {"GW07", "", "564", "Rejeição: Total do Produto/Serviço difere do somatório dos itens", false,
       [](R r) {
         // A filled orig_N11 marks an item under ICMS, as in GW13 and GW14. Items with vISSQN_U04
         // are summed against vServ_W18 by GW18, so goods of 80.00 and services of 20.00 belong in
         // two totals, not in one of 100.00.
         return TotalDifere(r, f::vProd_W07, f::vProd_I11,
                            [&] { return r.Texto(f::indTot_I17b) == "1" && !r.Vazio(f::orig_N11); });
       }},
      {"GW08", "", "535", "Rejeição: Total do Frete difere do somatório dos itens", false,
       [](R r) { return TotalDifere(r, f::vFrete_W08, f::vFrete_I15); }},
      {"GW09", "", "536", "Rejeição: Total do Seguro difere do somatório dos itens", false,
       [](R r) { return TotalDifere(r, f::vSeg_W09, f::vSeg_I16); }},
      {"GW10", "", "537", "Rejeição: Total do Desconto difere do somatório dos itens", false,
       [](R r) { return TotalDifere(r, f::vDesc_W10, f::vDesc_I17); }},
      {"GW12", "", "538", "Rejeição: Total do IPI difere do somatório dos itens", false,
       [](R r) { return TotalDifere(r, f::vIPI_W12, f::vIPI_O14); }},
      {"GX04", "CNPJ_X04", "542", "Rejeição: CNPJ do transportador inválido", false,
       [](R r) { return CnpjInvalido(r, f::CNPJ_X04); }},
      {"GX05", "CPF_X05", "543", "Rejeição: CPF do transportador inválido", false,
       [](R r) { return CpfInvalido(r, f::CPF_X05); }},
      {"GX07", "UF_X10", "559", "Rejeição: UF do Transportador não informada", false,
       [](R r) { return !r.Vazio(f::IE_X07) && r.Vazio(f::UF_X10); }},
      {"GX17", "cMunFG_X17", "288", "Rejeição: Código do município do FG - Transporte: dígito inválido", false,
       [](R r) { return MunicipioInformadoInvalido(r, f::cMunFG_X17); }},
      {"GI01", "", "", "Número de ocorrências da Declaração de Importação maior que 100", true,
       [](R r) { return r.RegistrosComConteudo("DI") > 100; }},
      {"GI18", "", "", "Número de ocorrências das Adições maior que 100", true,
       [](R r) { return r.RegistrosComConteudo("ADI") > 100; }},
      {"GY01", "", "", "Número de ocorrências do Grupo da Duplicata maior que 120", true,
       [](R r) { return r.RegistrosComConteudo("DUP") > 120; }},
      {"GN28", "motDesICMS_N28", "625",
       "Rejeição: Inscrição SUFRAMA deve ser informada na venda com isenção para ZFM", true,
       [](R r) { return r.Texto(f::motDesICMS_N28) == "7" && r.Vazio(f::ISUF_E18); }},
      {"GN28.1", "motDesICMS_N28", "626", "Rejeição: O CFOP de operação isenta para ZFM deve ser 6109 ou 6110",
       true, [](R r) { return r.Texto(f::motDesICMS_N28) == "7" && !OneOf(Cfop(r), {"6109", "6110"}); }},
      {"GN28.2", "motDesICMS_N28", "627", "Rejeição: O valor do ICMS desonerado deve ser informado", true,
       [](R r) { return !r.Vazio(f::motDesICMS_N28) && r.Texto(f::vICMS_N17) == "0.00"; }},
      {"GW11", "vII_P04", "601", "Rejeição: Total do vII difere do somatório dos itens", false,
       [](R r) { return TotalDifere(r, f::vII_W11, f::vII_P04); }},
      {"GW13", "vPIS_Q09", "602", "Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ICMS", false,
       [](R r) { return TotalDifere(r, f::vPIS_W13, f::vPIS_Q09, [&] { return !r.Vazio(f::orig_N11); }); }},
      {"GW14", "vCOFINS_S11", "603", "Rejeição: Total do COFINS difere do somatório dos itens sujeitos ao ICMS",
       false,
       [](R r) { return TotalDifere(r, f::vCOFINS_W14, f::vCOFINS_S11, [&] { return !r.Vazio(f::orig_N11); }); }},
      {"GW15", "vOutro_I17a", "604", "Rejeição: Total do vOutro difere do somatório dos itens", false,
       [](R r) { return TotalDifere(r, f::vOutro_W15, f::vOutro_I17a); }},
      {"GW18", "vProd_I11", "605",
       "Rejeição: Total do vServ difere do somatório do vProd dos itens sujeito ao ISSQN", false,
       [](R r) { return TotalDifere(r, f::vServ_W18, f::vProd_I11, [&] { return !r.Vazio(f::vISSQN_U04); }); }},
      {"GW19", "vBC_U02", "606", "Rejeição: Total do vBC do ISS difere do somatório dos itens", false,
       [](R r) { return TotalDifere(r, f::vBC_W19, f::vBC_U02); }},
      {"GW20", "vISSQN_U04", "607", "Rejeição: Total do ISS difere do somatório dos itens", false,
       [](R r) { return TotalDifere(r, f::vISS_W20, f::vISSQN_U04); }},
      {"GW21", "vPIS_Q09", "608", "Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ISSQN", false,
       [](R r) { return TotalDifere(r, f::vPIS_W21, f::vPIS_Q09, [&] { return !r.Vazio(f::vISSQN_U04); }); }},
      {"GW22", "vCOFINS_S11", "609", "Rejeição: Total do COFINS difere do somatório dos itens sujeitos ao ISSQN",
       false,
       [](R r) { return TotalDifere(r, f::vCOFINS_W22, f::vCOFINS_S11, [&] { return !r.Vazio(f::vISSQN_U04); }); }},
  };
  return kRules;
}

}  // namespace

// Position n here is what the conditions mean by the f:: constant of value n. kCampos lasts as
// long as the program, so the result may refer to it.
TkelCamposDasRegras CamposDasRegrasSefaz() { return kCampos; }

// Appends one object per row without clearing aRules, so a second call on the same list would
// register the rules twice.
void RegistrarRegrasSefaz(std::vector<std::unique_ptr<TkelRule>>& aRules) {
  for (const Entry& e : SefazRules()) {
    // Both classes take the same five arguments; the flag alone decides whether the condition is
    // tested per item or once for the invoice.
    if (e.Item)
      aRules.push_back(std::make_unique<TkelNFeTemplateItem>(e.Code, e.Field, e.Rej, e.Msg, e.Fails));
    else
      aRules.push_back(std::make_unique<TkelNFeRule>(e.Code, e.Field, e.Rej, e.Msg, e.Fails));
  }
}

// Rules that change the data instead of judging it. They go by field name because cNF_B03, nNF_B08
// and verProc_B27 are not in KEL_CAMPOS_SEFAZ and have no f:: constant.
void RegistrarRegrasHalden(std::vector<std::unique_ptr<TkelRule>>& aRules) {
  // Copied into each rule by [set]: the rules outlive this call, and a reference to this local
  // would dangle.
  auto set = [](R r, std::string_view aField, std::string_view aValue) {
    r.DataSet().Campo(aField).SetAsString(aValue);
  };
  // The empty CNPJ_E02 is what GE02 demands for "EX", and GE03 accepts "NULL" in CPF_E03.
  aRules.push_back(std::make_unique<TkelNFeHalden>("Halden1", [set](R r) {
    // A foreign recipient has neither CNPJ nor CPF.
    if (r.Valor("UF_E12") != "EX") return;
    set(r, "CNPJ_E02", "");
    set(r, "CPF_E03", "NULL");
  }));
  aRules.push_back(std::make_unique<TkelNFeHalden>("Halden2", [set](R r) {
    const std::string cpf = r.Valor("CPF_E03");
    // A recipient identified by CPF gets "NULL" as its CNPJ. Without the IsNull test, the "NULL"
    // that Halden1 puts in CPF_E03 would count as a CPF and replace the empty CNPJ_E02 of a
    // foreign recipient.
    if (!cpf.empty() && !IsNull(cpf)) set(r, "CNPJ_E02", "NULL");
  }));
  aRules.push_back(std::make_unique<TkelNFeHalden>("Halden3", [set](R r) {
    const std::string cnf = r.Valor("cNF_B03");
    // Only an empty text or exactly "0" counts as unset; "00000000" is kept. With nNF_B08 "1234"
    // the field becomes "1234"; if nNF_B08 is empty, cNF_B03 ends up empty too.
    if (cnf.empty() || cnf == "0") set(r, "cNF_B03", r.Valor("nNF_B08"));
  }));
  aRules.push_back(std::make_unique<TkelNFeHalden>("Halden4", [set](R r) {
    // A default only: a value already there is kept, so applying the rule again changes nothing.
    if (r.Vazio("verProc_B27")) set(r, "verProc_B27", "1.0");
  }));
}

}  // namespace kel
