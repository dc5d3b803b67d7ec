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

struct Entry {
  const char* Code;
  const char* Field;
  const char* Rej;
  const char* Msg;
  bool Item;  // tested once per item
  TkelNFeRule::Condition Fails;
};

// The first character of s is one of aChars.
bool Starts(const std::string& s, std::string_view aChars) {
  return !s.empty() && aChars.find(s[0]) != std::string_view::npos;
}
bool IsNull(const std::string& s) { return rtl::SameText(s, "NULL"); }
bool OneOf(const std::string& s, std::initializer_list<std::string_view> aValues) {
  for (auto v : aValues)
    if (s == v) return true;
  return false;
}
std::string Head2(const std::string& s) { return s.substr(0, 2); }

bool CnpjInvalido(R r, std::string_view aField) {
  const std::string v = r.Valor(aField);
  return !v.empty() && !ValidarCNPJ(v);
}
bool CpfInvalido(R r, std::string_view aField) {
  const std::string v = r.Valor(aField);
  return !v.empty() && !ValidarCPF(v);
}
// Not empty, not "NULL" in any letter case, and not a valid CNPJ (CPF).
bool CnpjInformadoInvalido(R r, std::string_view aField) {
  const std::string v = r.Valor(aField);
  return !v.empty() && !IsNull(v) && !ValidarCNPJ(v);
}
bool CpfInformadoInvalido(R r, std::string_view aField) {
  const std::string v = r.Valor(aField);
  return !v.empty() && !IsNull(v) && !ValidarCPF(v);
}
bool MunicipioInvalido(R r, std::string_view aField) { return !ValidarCodigoMunicipio(r.Valor(aField)); }
bool MunicipioInformadoInvalido(R r, std::string_view aField) {
  const std::string v = r.Valor(aField);
  return !v.empty() && !ValidarCodigoMunicipio(v);
}
// A total that is not within 1.00 of the sum of an item field over the items aWhich selects.
bool TotalDifere(R r, std::string_view aTotal, std::string_view aItem,
                 const std::function<bool()>& aWhich = {}) {
  return !TkelRuleReader::Dentro(r.Decimal(aTotal), r.SomaItens(aItem, aWhich));
}
bool Exterior(R r) { return r.Valor("UF_E12") == "EX"; }
std::string Cfop(R r) { return r.Valor("CFOP_I08"); }

// A place of pick-up (F) or delivery (G) whose municipality code does not belong to its state.
// A foreign place (UF "EX") has the code 9999999, which belongs to no state: it is left to the
// rule that demands that code.
bool MunicipioForaDaUF(R r, std::string_view aMun, std::string_view aUF) {
  const std::string mun = r.Valor(aMun);
  const std::string uf = r.Valor(aUF);
  return !mun.empty() && uf != "EX" && Head2(mun) != CodigoUF(uf);
}

const std::vector<Entry>& SefazRules() {
  static const std::vector<Entry> kRules = {
      {"GA03", "ID_A03", "502",
       "Rejeição: Erro na Chave de Acesso - Campo ID não corresponde à concatenação dos campos "
       "correspondentes",
       false,
       [](R r) {
         const std::string id = r.Valor("Id_A03");
         return DecodeChaveNFe(std::string_view(id).substr(std::min<std::size_t>(3, id.size()), 44), 2).cDV !=
                r.Valor("cDV_B23");
       }},
      {"GB07", "serie_B07", "266", "Rejeição: Série utilizada fora da faixa permitida no WebService (0-899)",
       false,
       [](R r) {
         const int serie = rtl::StrToInt(r.Valor("serie_B07"));
         return serie >= 890 && serie <= 899;
       }},
      {"GB09.1", "dEmi_B09", "228", "Rejeição: Data de Emissão muito atrasada", false,
       [](R r) { return std::trunc(std::fabs(r.Agora() - r.Data("dEmi_B09"))) > 30; }},
      {"GB10.2", "dSaiEnt_B10", "506", "Rejeição: Data de Saída menor que a Data de Emissão", false,
       [](R r) {
         // The date of leaving is optional: without it there is nothing to compare.
         return r.Valor("tpNF_B11") == "1" && !r.Vazio("dSaiEnt_B10") &&
                r.Data("dEmi_B09") > r.Data("dSaiEnt_B10");
       }},
      {"GB12", "cMunFG_B12", "270", "Rejeição: Código Município do fato gerador: dígito inválido", false,
       [](R r) { return MunicipioInvalido(r, "cMunFG_B12"); }},
      {"GB12.1", "cMunFG_B12", "271", "Rejeição: Código do Município do Fato Gerador difere da UF do Emitente",
       false, [](R r) { return Head2(r.Valor("cMunFG_B12")) != r.Valor("cUF_B02"); }},
      {"GB13", "refNFe_B13", "547",
       "Rejeição: Dígito Verificador da Chave de Acesso da NF-e Referenciada inválido.", false,
       [](R r) {
         return r.AlgumRegistro("NREF", [&] {
           const std::string k = r.Valor("refNFe_B13");
           return !k.empty() && !ValidarChaveNFe(k, 2);
         });
       }},
      {"GB17", "CNPJ_B17", "548", "Rejeição: CNPJ da NF Referenciada inválido", false,
       [](R r) { return r.AlgumRegistro("NREF", [&] { return CnpjInvalido(r, "CNPJ_B17"); }); }},
      {"GB20d", "CNPJ_B20d", "549", "Rejeição: CNPJ da NF Referenciada de produtor inválido", false,
       [](R r) { return r.AlgumRegistro("NREF", [&] { return CnpjInvalido(r, "CNPJ_B20d"); }); }},
      {"GB20e", "CPF_B20e", "550", "Rejeição: CPF da NF Referenciada de produtor inválido", false,
       [](R r) { return r.AlgumRegistro("NREF", [&] { return CpfInvalido(r, "CPF_B20e"); }); }},
      {"GB20i", "refCTe_B20i", "552",
       "Rejeição: Dígito Verificador da Chave de Acesso do CT-e Referenciado inválido.", false,
       [](R r) {
         return r.AlgumRegistro("NREF", [&] {
           const std::string k = r.Valor("refCTe_B20i");
           return !k.empty() && !ValidarChaveNFe(k, 1);
         });
       }},
      {"GB22", "tpEmis_B22", "556",
       "Rejeição: Justificativa de entrada em Contingencia não deve ser informado para tipo de emissão "
       "Normal",
       false,
       [](R r) { return r.Valor("tpEmis_B22") == "1" && (!r.Vazio("dhCont_B28") || !r.Vazio("xJust_B29")); }},
      {"GB22.1", "tpEmis_B22", "557", "Rejeição: A Justificativa de entrada em Contingência deve ser informada",
       false,
       [](R r) { return r.Valor("tpEmis_B22") != "1" && (r.Vazio("dhCont_B28") || r.Vazio("xJust_B29")); }},
      {"GB23", "cDV_B23", "253", "Rejeição: Dígito Verificador da chave de acesso composta inválida", false,
       [](R r) {
         const std::string id = r.Valor("Id_A03");
         return !ValidarChaveNFe(std::string_view(id).substr(std::min<std::size_t>(3, id.size()), 44), 2);
       }},
      {"GB25", "finNFe_B25", "254", "Rejeição: NF-e complementar não possui NF referenciada", false,
       [](R r) { return r.Valor("finNFe_B25") == "2" && r.RegistrosComConteudo("NREF") == 0; }},
      {"GB25.1", "finNFe_B25", "255", "Rejeição: NF-e complementar possui mais de uma NF referenciada", false,
       [](R r) { return r.Valor("finNFe_B25") == "2" && r.RegistrosComConteudo("NREF") > 1; }},
      {"GB25.2", "finNFe_B25", "269",
       "Rejeição: CNPJ Emitente da NF Complementar difere do CNPJ da NF Referenciada", false,
       [](R r) {
         if (r.Valor("finNFe_B25") != "2") return false;
         const std::string cnpj = r.Valor("CNPJ_C02");
         return r.AlgumRegistro("NREF", [&] {
           const std::string k = r.Valor("refNFe_B13");
           const std::string ref = r.Valor("CNPJ_B17");
           return (!k.empty() && DecodeChaveNFe(std::string_view(k).substr(0, 44), 2).CNPJ != cnpj) ||
                  (!ref.empty() && ref != cnpj);
         });
       }},
      {"GB26", "procEmi_B26", "451", "Rejeição: Processo de Emissão informado inválido", false,
       [](R r) { return !OneOf(r.Valor("procEmi_B26"), {"0", "3"}); }},
      {"GB28", "dhCont_B28", "558", "Rejeição: Data de entrada em contingência posterior a data de emissão",
       false, [](R r) { return !r.Vazio("dhCont_B28") && r.Data("dhCont_B28") > r.Data("dEmi_B09"); }},
      {"GC02", "CNPJ_C02", "207", "Rejeição: CNPJ do emitente inválido", false,
       [](R r) { return CnpjInvalido(r, "CNPJ_C02"); }},
      {"GC02a", "CPF_C02a", "407", "Rejeição: O CPF só pode ser informado no campo emitente para a NF-e avulsa",
       false, [](R r) { return !r.Vazio("CPF_C02a"); }},
      {"GC02a.1", "CPF_C02a", "401", "Rejeição: CPF do remetente inválido", false,
       [](R r) { return CpfInvalido(r, "CPF_C02a"); }},
      {"GC10", "cMun_C10", "272", "Rejeição: Código Município deo emitente: Dígito inválido", false,
       [](R r) { return MunicipioInvalido(r, "cMun_C10"); }},
      {"GC10.1", "cMun_C10", "273", "Rejeição: Código Município do Emitente difere da UF do emitente", false,
       [](R r) { return Head2(r.Valor("cMun_C10")) != r.Valor("cUF_B02"); }},
      {"GC17", "IE_C17", "229", "Rejeição: IE do Emitente não informada", false,
       [](R r) { return r.Vazio("IE_C17"); }},
      {"GD01", "", "403", "Rejeição: O grupo de informações da NF-e avulsa é de uso exclusivo do Fisco", false,
       [](R r) { return r.DataSet().HasContent(*r.DataSet().D()); }},
      {"GE02", "CNPJ_E02", "507",
       "Rejeição: O CNPJ do Destinatário/remetente não deve ser informado em operação com o exterior", false,
       [](R r) { return Exterior(r) && !r.Vazio("CNPJ_E02"); }},
      {"GE02.1", "CNPJ_E02", "508", "Rejeição: O CNPJ com conteúdo nulo só é válido em operação com exterior",
       false, [](R r) { return !Exterior(r) && r.Vazio("CNPJ_E02") && r.Vazio("CPF_E03"); }},
      {"GE02.2", "CNPJ_E02", "208", "Rejeição: CNPJ do destinatário inválido", false,
       [](R r) { return CnpjInformadoInvalido(r, "CNPJ_E02"); }},
      {"GE03", "CPF_E03", "237", "Rejeição: CPF do destinatário inválido", false,
       [](R r) { return CpfInformadoInvalido(r, "CPF_E03"); }},
      {"GE10", "cMun_E10", "274", "Rejeição: Código do Município do Destinatário: dígito inválido", false,
       [](R r) { return rtl::UpperCase(r.Valor("UF_E12")) != "EX" && MunicipioInvalido(r, "cMun_E10"); }},
      {"GE10.1", "cMun_E10", "275", "Rejeição: Código do Município do Destinatário difere da UF do destinatário",
       false,
       [](R r) { return !Exterior(r) && Head2(r.Valor("cMun_E10")) != CodigoUF(r.Valor("UF_E12")); }},
      {"GE10.2", "cMun_E10", "509",
       "Rejeição: Informado Código do Município Diferente de 9999999 para operação com exterior", false,
       [](R r) { return Exterior(r) && r.Valor("cMun_E10") != "9999999"; }},
      {"GE14", "cPais_E14", "510",
       "Rejeição: Operação com Exterior e Código País destinatário é 1058 (Brasil) ou não informado", false,
       [](R r) { return Exterior(r) && OneOf(r.Valor("cPais_E14"), {"1058", ""}); }},
      {"GE14.1", "cPais_E14", "511",
       "Rejeição: Não é de Operação com Exterior e Código País destinatário difere de 1058(Brasil)", false,
       [](R r) { return !Exterior(r) && r.Valor("cPais_E14") != "1058"; }},
      {"GE17", "IE_E17", "210", "Rejeição: IE do Destinatário inválida", false,
       [](R r) { return Exterior(r) && !OneOf(r.Valor("IE_E17"), {"", "ISENTO"}); }},
      {"GF02", "CNPJ_F02", "512", "Rejeição: CNPJ do local de Retirada inválido", false,
       [](R r) { return CnpjInformadoInvalido(r, "CNPJ_F02"); }},
      {"GF02a", "CPF_F02a", "540", "Rejeição: CPF do local de Retirada inválido", false,
       [](R r) { return CpfInformadoInvalido(r, "CPF_F02a"); }},
      {"GF07", "cMun_F07", "513", "Rejeição: Código Município do Local de Retirada deve ser 9999999 para UF = EX",
       false, [](R r) { return r.Valor("UF_F09") == "EX" && r.Valor("cMun_F07") != "9999999"; }},
      {"GF07.1", "cMun_F07", "276", "Rejeição: Código Município do Local de Retirada: dígito inválido", false,
       [](R r) {
         return !OneOf(rtl::UpperCase(r.Valor("UF_F09")), {"", "EX"}) && MunicipioInvalido(r, "cMun_F07");
       }},
      {"GF07.2", "cMun_F07", "277",
       "Rejeição: Código do Município do Local de Retirada difere da UF do Local de Retirada", false,
       [](R r) { return MunicipioForaDaUF(r, "cMun_F07", "UF_F09"); }},
      {"GG02", "CNPJ_G02", "514", "Rejeição: CNPJ do local de Entrega inválido", false,
       [](R r) { return CnpjInformadoInvalido(r, "CNPJ_G02"); }},
      {"GG02a", "CPF_G02a", "541", "Rejeição: CPF do local de Entrega inválido", false,
       [](R r) { return CpfInformadoInvalido(r, "CPF_G02a"); }},
      {"GG07", "cMun_G07", "515", "Rejeição: Código Município do Local de Entrega deve ser 9999999 para UF = EX",
       false, [](R r) { return r.Valor("UF_G09") == "EX" && r.Valor("cMun_G07") != "9999999"; }},
      // The authority pairs 276/277 with the pick-up place and 278/279 with the delivery place.
      {"GG07.1", "cMun_G07", "278", "Rejeição: Código Município do Local de Entrega: dígito inválido", false,
       [](R r) {
         return !OneOf(rtl::UpperCase(r.Valor("UF_G09")), {"", "EX"}) && MunicipioInvalido(r, "cMun_G07");
       }},
      {"GG07.2", "cMun_G07", "279",
       "Rejeição: Código do Município do Local de Entrega difere da UF do Local de Entrega", false,
       [](R r) { return MunicipioForaDaUF(r, "cMun_G07", "UF_G09"); }},
      {"GI08", "CFOP_I08", "518", "Rejeição: CFOP de entrada para NF-e de saída", true,
       [](R r) { return r.Valor("tpNF_B11") == "1" && Starts(Cfop(r), "123"); }},
      {"GI08.1", "CFOP_I08", "519", "Rejeição: CFOP de saída para NF-e de entrada", true,
       [](R r) { return r.Valor("tpNF_B11") == "0" && Starts(Cfop(r), "567"); }},
      {"GI08.2", "CFOP_I08", "520", "Rejeição: CFOP de operação com exterior e UF destinatário difere de EX",
       true, [](R r) { return Starts(Cfop(r), "37") && !Exterior(r); }},
      {"GI08.3", "CFOP_I08", "521",
       "Rejeição: CFOP de Operação Estadual e UF do emitente difere da UF do destinatário para "
       "destinatário contribuinte do ICMS",
       true,
       [](R r) {
         const std::string ufEmit = r.Valor("UF_C12");
         return Starts(Cfop(r), "5") && r.Valor("UF_E12") != ufEmit && !r.Vazio("IE_E17") &&
                r.Valor("UFCons_L120") != ufEmit && r.Valor("modFrete_X02") != "9";
       }},
      {"GI08.4", "CFOP_I08", "522", "Rejeição: CFOP de Operação Estadual e UF emitente difere UF destinatário",
       true, [](R r) { return Starts(Cfop(r), "15") && r.Valor("UF_E12") != r.Valor("UF_C12"); }},
      {"GI08.5", "CFOP_I08", "523", "Rejeição: CFOP não é de Operação Estadual e UF emitente igual UF destinatário",
       true, [](R r) { return !Starts(Cfop(r), "15") && r.Valor("UF_E12") == r.Valor("UF_C12"); }},
      {"GI08.6", "CFOP_I08", "524", "Rejeição: CFOP de operação com Exterior e não informado NCM completo", true,
       [](R r) { return Starts(Cfop(r), "37") && r.Valor("NCM_I05").size() != 8; }},
      {"GI08.7", "CFOP_I08", "525", "Rejeição: CFOP de importação e não informado dados da DI", true,
       [](R r) { return r.RegistrosComConteudo("DI") == 0 && Starts(Cfop(r), "3"); }},
      {"GI08.8", "CFOP_I08", "526", "Rejeição: CFOP de Exportação e não informado Local de Embarque", true,
       [](R r) { return Starts(Cfop(r), "7") && (r.Vazio("UFEmbarq_ZA02") || r.Vazio("xLocEmbarq_ZA03")); }},
      {"GN12", "CST_N12", "527", "Rejeição: Operação de Exportação com informação de ICMS incompatível", true,
       [](R r) { return Starts(Cfop(r), "7") && r.Valor("CST_N12") != "41"; }},
      {"GN17", "vICMS_N17", "528", "Rejeição: Valor do ICMS difere do produto BC e Alíquota", true,
       [](R r) {
         return OneOf(r.Valor("CST_N12"), {"00", "10", "20", "51", "70", "90"}) &&
                !TkelRuleReader::Dentro(r.Decimal("vICMS_N17"), r.Decimal("pICMS_N16") * r.Decimal("vBC_N15") / 100);
       }},
      {"GO07", "", "529", "Rejeição: NCM de informação obrigatória para produto tributado pelo IPI", true,
       [](R r) { return OneOf(r.Valor("CST_O09"), {"00", "49", "50", "99"}) && r.Valor("NCM_I05").size() != 8; }},
      {"GU01", "", "530", "Rejeição: Operação com tributação de ISSQN sem informar a Inscrição Municipal", false,
       [](R r) { return r.DataSet().HasContent(*r.DataSet().U()) && r.Vazio("IM_C19"); }},
      {"GU05", "cMunFG_U05", "287", "Rejeição: Código do município de ocorrência do fato gerador do ISSQN", false,
       [](R r) { return MunicipioInformadoInvalido(r, "cMunFG_U05"); }},
      {"GW03", "", "531", "Rejeição: Total da BC ICMS difere do somatório dos itens", false,
       [](R r) { return TotalDifere(r, "vBC_W03", "vBC_N15", [&] { return r.Valor("CST_N12") != "51"; }); }},
      {"GW04", "", "532", "Rejeição: Total do ICMS difere do somatório dos itens", false,
       [](R r) {
         return TotalDifere(r, "vICMS_W04", "vICMS_N17", [&] {
           const std::string cst = r.Valor("CST_N12");
           return cst != "51" && !(cst == "40" && OneOf(r.Valor("motDesICMS_N28"), {"7", "8"}));
         });
       }},
      {"GW05", "", "533", "Rejeição: Total da BC ICMS-ST difere do somatório dos itens", false,
       [](R r) { return TotalDifere(r, "vBCST_W05", "vBCST_N21"); }},
      {"GW06", "", "534", "Rejeição: Total do ICMS-ST difere do somatório dos itens", false,
       [](R r) { return TotalDifere(r, "vST_W06", "vICMSST_N23"); }},
      {"GW07", "", "564", "Rejeição: Total do Produto/Serviço difere do somatório dos itens", false,
       [](R r) {
         return TotalDifere(r, "vProd_W07", "vProd_I11",
                            [&] { return r.Valor("indTot_I17b") == "1" && !r.Vazio("orig_N11"); });
       }},
      {"GW08", "", "535", "Rejeição: Total do Frete difere do somatório dos itens", false,
       [](R r) { return TotalDifere(r, "vFrete_W08", "vFrete_I15"); }},
      {"GW09", "", "536", "Rejeição: Total do Seguro difere do somatório dos itens", false,
       [](R r) { return TotalDifere(r, "vSeg_W09", "vSeg_I16"); }},
      {"GW10", "", "537", "Rejeição: Total do Desconto difere do somatório dos itens", false,
       [](R r) { return TotalDifere(r, "vDesc_W10", "vDesc_I17"); }},
      {"GW12", "", "538", "Rejeição: Total do IPI difere do somatório dos itens", false,
       [](R r) { return TotalDifere(r, "vIPI_W12", "vIPI_O14"); }},
      {"GX04", "CNPJ_X04", "542", "Rejeição: CNPJ do transportador inválido", false,
       [](R r) { return CnpjInvalido(r, "CNPJ_X04"); }},
      {"GX05", "CPF_X05", "543", "Rejeição: CPF do transportador inválido", false,
       [](R r) { return CpfInvalido(r, "CPF_X05"); }},
      {"GX07", "UF_X10", "559", "Rejeição: UF do Transportador não informada", false,
       [](R r) { return !r.Vazio("IE_X07") && r.Vazio("UF_X10"); }},
      {"GX17", "cMunFG_X17", "288", "Rejeição: Código do município do FG - Transporte: dígito inválido", false,
       [](R r) { return MunicipioInformadoInvalido(r, "cMunFG_X17"); }},
      {"GI01", "", "", "Número de ocorrências da Declaração de Importação maior que 100", true,
       [](R r) { return r.RegistrosComConteudo("DI") > 100; }},
      {"GI18", "", "", "Número de ocorrências das Adições maior que 100", true,
       [](R r) { return r.RegistrosComConteudo("ADI") > 100; }},
      {"GY01", "", "", "Número de ocorrências do Grupo da Duplicata maior que 120", true,
       [](R r) { return r.RegistrosComConteudo("DUP") > 120; }},
      {"GN28", "motDesICMS_N28", "625",
       "Rejeição: Inscrição SUFRAMA deve ser informada na venda com isenção para ZFM", true,
       [](R r) { return r.Valor("motDesICMS_N28") == "7" && r.Vazio("ISUF_E18"); }},
      {"GN28.1", "motDesICMS_N28", "626", "Rejeição: O CFOP de operação isenta para ZFM deve ser 6109 ou 6110",
       true, [](R r) { return r.Valor("motDesICMS_N28") == "7" && !OneOf(Cfop(r), {"6109", "6110"}); }},
      {"GN28.2", "motDesICMS_N28", "627", "Rejeição: O valor do ICMS desonerado deve ser informado", true,
       [](R r) { return !r.Vazio("motDesICMS_N28") && r.Valor("vICMS_N17") == "0.00"; }},
      {"GW11", "vII_P04", "601", "Rejeição: Total do vII difere do somatório dos itens", false,
       [](R r) { return TotalDifere(r, "vII_W11", "vII_P04"); }},
      {"GW13", "vPIS_Q09", "602", "Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ICMS", false,
       [](R r) { return TotalDifere(r, "vPIS_W13", "vPIS_Q09", [&] { return !r.Vazio("orig_N11"); }); }},
      {"GW14", "vCOFINS_S11", "603", "Rejeição: Total do COFINS difere do somatório dos itens sujeitos ao ICMS",
       false,
       [](R r) { return TotalDifere(r, "vCOFINS_W14", "vCOFINS_S11", [&] { return !r.Vazio("orig_N11"); }); }},
      {"GW15", "vOutro_I17a", "604", "Rejeição: Total do vOutro difere do somatório dos itens", false,
       [](R r) { return TotalDifere(r, "vOutro_W15", "vOutro_I17a"); }},
      {"GW18", "vProd_I11", "605",
       "Rejeição: Total do vServ difere do somatório do vProd dos itens sujeito ao ISSQN", false,
       [](R r) { return TotalDifere(r, "vServ_W18", "vProd_I11", [&] { return !r.Vazio("vISSQN_U04"); }); }},
      {"GW19", "vBC_U02", "606", "Rejeição: Total do vBC do ISS difere do somatório dos itens", false,
       [](R r) { return TotalDifere(r, "vBC_W19", "vBC_U02"); }},
      {"GW20", "vISSQN_U04", "607", "Rejeição: Total do ISS difere do somatório dos itens", false,
       [](R r) { return TotalDifere(r, "vISS_W20", "vISSQN_U04"); }},
      {"GW21", "vPIS_Q09", "608", "Rejeição: Total do PIS difere do somatório dos itens sujeitos ao ISSQN", false,
       [](R r) { return TotalDifere(r, "vPIS_W21", "vPIS_Q09", [&] { return !r.Vazio("vISSQN_U04"); }); }},
      {"GW22", "vCOFINS_S11", "609", "Rejeição: Total do COFINS difere do somatório dos itens sujeitos ao ISSQN",
       false,
       [](R r) { return TotalDifere(r, "vCOFINS_W22", "vCOFINS_S11", [&] { return !r.Vazio("vISSQN_U04"); }); }},
  };
  return kRules;
}

}  // namespace

void RegistrarRegrasSefaz(std::vector<std::unique_ptr<TkelRule>>& aRules) {
  for (const Entry& e : SefazRules()) {
    if (e.Item)
      aRules.push_back(std::make_unique<TkelNFeTemplateItem>(e.Code, e.Field, e.Rej, e.Msg, e.Fails));
    else
      aRules.push_back(std::make_unique<TkelNFeRule>(e.Code, e.Field, e.Rej, e.Msg, e.Fails));
  }
}

void RegistrarRegrasHalden(std::vector<std::unique_ptr<TkelRule>>& aRules) {
  auto set = [](R r, std::string_view aField, std::string_view aValue) {
    r.DataSet().Campo(aField).SetAsString(aValue);
  };
  aRules.push_back(std::make_unique<TkelNFeHalden>("Halden1", [set](R r) {
    // A foreign recipient has neither CNPJ nor CPF.
    if (r.Valor("UF_E12") != "EX") return;
    set(r, "CNPJ_E02", "");
    set(r, "CPF_E03", "NULL");
  }));
  aRules.push_back(std::make_unique<TkelNFeHalden>("Halden2", [set](R r) {
    const std::string cpf = r.Valor("CPF_E03");
    if (!cpf.empty() && !IsNull(cpf)) set(r, "CNPJ_E02", "NULL");
  }));
  aRules.push_back(std::make_unique<TkelNFeHalden>("Halden3", [set](R r) {
    const std::string cnf = r.Valor("cNF_B03");
    if (cnf.empty() || cnf == "0") set(r, "cNF_B03", r.Valor("nNF_B08"));
  }));
  aRules.push_back(std::make_unique<TkelNFeHalden>("Halden4", [set](R r) {
    if (r.Vazio("verProc_B27")) set(r, "verProc_B27", "1.0");
  }));
}

}  // namespace kel
