// A processed NF-e of layout 4.00 (model 55) for the DANFE tests and benchmark: dhEmi and
// dhSaiEnt with their offset, items with ICMS 00 and FCP, IPI, PIS and COFINS, the 4.00
// totals, payments, and on request the tax reform's groups (IBS, CBS and IS on the items and in
// the totals), a bill, an emission type other than 1 with its entry time and reason, an
// alphanumeric CNPJ. Plain text built here; the values add up.
#pragma once

#include <string>

#include "foundation/kelNFeCodes.h"

namespace kel::test {

// Builds the text of an invoice from a few options. Nota400 takes the access key from Chave400
// first, then appends the groups in document order: identification, issuer and recipient, items,
// totals, transport, billing, payments and additional data, and at the end wraps the note with a
// protocol if asked. The amounts per item are fixed, and the totals are the same amounts in cents
// multiplied by the number of items, so a change to an item's value needs the matching change in
// the totals.
struct Opcoes400 {
  // Totals are computed in int cents, the largest being 11155 for each item, so the count has to
  // stay below about 192,000. With 0 the note has no items and its totals are 0.00.
  int Itens = 10;
  // tpAmb also chooses the recipient's name, and a tpEmis other than 1 adds dhCont and xJust.
  // tpEmis is part of the key as well.
  std::string tpAmb = "1", tpEmis = "1";
  // May contain letters. It goes into both the issuer and the key, so the two agree.
  std::string CNPJ = "12345678000195";
  bool Reforma = false;   // IBSCBS and IS on the items, IBSCBSTot, ISTot and vNFTot
  bool Cobranca = false;  // cobr/fat and two duplicates
  bool Protocolo = true;  // nfeProc with protNFe, or the bare NFe
  // 1 and 4 give the items ICMSSN102 instead of ICMS00 and set the ICMS and FCP totals to zero;
  // other values keep both taxes.
  std::string CRT = "3";
  std::string tpImp = "1";  // 2: landscape
};

// The state, number, series, model, random code and date repeat what Nota400 writes into ide. If
// one is changed there, it must be changed here too, or the key no longer belongs to the note. The
// last argument is true as soon as the CNPJ holds anything but digits.
inline std::string Chave400(const Opcoes400& o) {
  return GerarChaveNFe2("2027-01-02", "35", o.CNPJ, "00001234", o.tpEmis, "4321", "1", "55",
                        o.CNPJ.find_first_not_of("0123456789") != std::string::npos);
}

inline std::string Nota400(const Opcoes400& o = {}) {
  // Made once and used in three places: the Id, its last digit as cDV, and chNFe in the protocol.
  const std::string key = Chave400(o);
  const bool contingencia = o.tpEmis != "1";
  std::string x =
      "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe" + key +
      "\" versao=\"4.00\"><ide><cUF>35</cUF><cNF>00001234</cNF><natOp>VENDA DE MERCADORIA"
      "</natOp><mod>55</mod><serie>1</serie><nNF>4321</nNF><dhEmi>2027-01-02T09:45:10-03:00"
      "</dhEmi><dhSaiEnt>2027-01-03T07:05:00-03:00</dhSaiEnt><tpNF>1</tpNF><idDest>2</idDest>"
      "<cMunFG>3550308</cMunFG><tpImp>" +
      o.tpImp + "</tpImp><tpEmis>" + o.tpEmis + "</tpEmis><cDV>" + key.substr(43) +
      "</cDV><tpAmb>" + o.tpAmb +
      "</tpAmb><finNFe>1</finNFe><indFinal>0</indFinal><indPres>1</indPres><procEmi>0"
      "</procEmi><verProc>kelNFeLib</verProc>";
  if (contingencia)
    x += "<dhCont>2027-01-02T09:30:00-03:00</dhCont><xJust>FALHA NA COMUNICACAO COM A SEFAZ "
         "AUTORIZADORA</xJust>";
  x += "</ide><emit><CNPJ>" + o.CNPJ +
       "</CNPJ><xNome>EMPRESA TESTE LTDA</xNome><enderEmit><xLgr>RUA DAS FLORES</xLgr><nro>100"
       "</nro><xBairro>CENTRO</xBairro><cMun>3550308</cMun><xMun>SAO PAULO</xMun><UF>SP</UF><CEP>"
       "01001000</CEP><fone>1133334444</fone></enderEmit><IE>111222333444</IE><CRT>" +
       o.CRT + "</CRT></emit><dest><CNPJ>11222333000181</CNPJ><xNome>" +
       (o.tpAmb == "2" ? "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL"
                       : "CLIENTE TESTE SA") +
       "</xNome><enderDest><xLgr>AVENIDA BRASIL</xLgr><nro>2000</nro><xBairro>JARDIM AMERICA"
       "</xBairro><cMun>3304557</cMun><xMun>RIO DE JANEIRO</xMun><UF>RJ</UF><CEP>20000000</CEP>"
       "</enderDest><indIEDest>1</indIEDest><IE>12345678</IE></dest>";
  // Decided once for the items and the totals, so that both leave out the same taxes.
  const bool simples = o.CRT == "1" || o.CRT == "4";
  for (int i = 1; i <= o.Itens; ++i) {
    const std::string n = std::to_string(i);
    // The product code is the item number filled up to four digits: 7 gives 0007 and 12 gives
    // 0012. The min keeps the unsigned subtraction from wrapping round for numbers of five digits
    // or more, which are written in full.
    x +=
        "<det nItem=\"" + n + "\"><prod><cProd>" +
        std::string(4 - std::min<std::size_t>(4, n.size()), '0') + n +
        "</cProd><cEAN>SEM GTIN</cEAN><xProd>PRODUTO DE TESTE NUMERO " + n +
        " COM DESCRICAO MEDIA</xProd><NCM>84713012</NCM><CFOP>6102</CFOP><uCom>UN</uCom><qCom>"
        "2.0000</qCom><vUnCom>50.0000000000</vUnCom><vProd>100.00</vProd><cEANTrib>SEM GTIN"
        "</cEANTrib><uTrib>UN</uTrib><qTrib>2.0000</qTrib><vUnTrib>50.0000000000</vUnTrib><indTot>1"
        "</indTot></prod><imposto><vTotTrib>31.25</vTotTrib><ICMS>";
    // On a base of 100.00 the second form carries 12.00 of ICMS and 2.00 of FCP, the 1200 and 200
    // cents used for the totals below.
    x += simples
             ? "<ICMSSN102><orig>0</orig><CSOSN>102</CSOSN></ICMSSN102>"
             : "<ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>100.00</vBC><pICMS>12.0000"
               "</pICMS><vICMS>12.00</vICMS><pFCP>2.0000</pFCP><vFCP>2.00</vFCP></ICMS00>";
    x +=
        "</ICMS><IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>100.00</vBC><pIPI>10.0000</pIPI>"
        "<vIPI>10.00</vIPI></IPITrib></IPI><PIS><PISAliq><CST>01</CST><vBC>100.00</vBC><pPIS>1.6500"
        "</pPIS><vPIS>1.65</vPIS></PISAliq></PIS><COFINS><COFINSAliq><CST>01</CST><vBC>100.00</vBC>"
        "<pCOFINS>7.6000</pCOFINS><vCOFINS>7.60</vCOFINS></COFINSAliq></COFINS>";
    // For each item this adds 0.50 of IS, 0.15 of IBS (0.10 state and 0.05 municipal) and 0.90 of
    // CBS, 1.55 together.
    if (o.Reforma)
      x += "<IS><CSTIS>000</CSTIS><cClassTribIS>000001</cClassTribIS><vBCIS>100.00</vBCIS><pIS>"
           "0.5000</pIS><vIS>0.50</vIS></IS><IBSCBS><CST>000</CST><cClassTrib>000001</cClassTrib>"
           "<gIBSCBS><vBC>100.00</vBC><gIBSUF><pIBSUF>0.1000</pIBSUF><vIBSUF>0.10</vIBSUF></gIBSUF>"
           "<gIBSMun><pIBSMun>0.0500</pIBSMun><vIBSMun>0.05</vIBSMun></gIBSMun><vIBS>0.15</vIBS>"
           "<gCBS><pCBS>0.9000</pCBS><vCBS>0.90</vCBS></gCBS></gIBSCBS></IBSCBS>";
    x += "</imposto></det>";
  }
  // Writes cents as an amount with two decimals, working on whole numbers so that no rounding
  // comes in. The tens and units are taken separately to keep a leading zero: 3125 gives 31.25 and
  // 5 gives 0.05. It expects no negative amounts.
  auto v = [](int aCents) {
    std::string s = std::to_string(aCents / 100) + "." + std::to_string(aCents % 100 / 10) +
                    std::to_string(aCents % 10);
    return s;
  };
  // The payments further down also follow from n: 6000 and 5000 cents for each item plus 250, less
  // the 2.50 of change, come to vNF. For ten items that is 600.00 + 502.50 - 2.50 = 1100.00.
  const int n = o.Itens;
  const int icms = simples ? 0 : 1200 * n, fcp = simples ? 0 : 200 * n;
  // vNF is 11000 cents for each item, 100.00 of goods and 10.00 of IPI; the other taxes are not
  // added to it. Ten items give 1100.00.
  x += "<total><ICMSTot><vBC>" + v(simples ? 0 : 10000 * n) + "</vBC><vICMS>" + v(icms) +
       "</vICMS><vICMSDeson>0.00</vICMSDeson><vFCPUFDest>0.00</vFCPUFDest><vICMSUFDest>0.00"
       "</vICMSUFDest><vFCP>" +
       v(fcp) +
       "</vFCP><vBCST>0.00</vBCST><vST>0.00</vST><vFCPST>0.00"
       "</vFCPST><vFCPSTRet>0.00</vFCPSTRet><vProd>" +
       v(10000 * n) +
       "</vProd><vFrete>0.00</vFrete>"
       "<vSeg>0.00</vSeg><vDesc>0.00</vDesc><vII>0.00</vII><vIPI>" +
       v(1000 * n) + "</vIPI><vIPIDevol>0.00</vIPIDevol><vPIS>" + v(165 * n) + "</vPIS><vCOFINS>" +
       v(760 * n) + "</vCOFINS><vOutro>0.00</vOutro><vNF>" + v(11000 * n) + "</vNF><vTotTrib>" +
       v(3125 * n) + "</vTotTrib></ICMSTot>";
  // vNFTot adds 155 cents for each item to vNF, the 50 of IS, 15 of IBS and 90 of CBS. Ten items
  // give 1115.50.
  if (o.Reforma)
    x += "<ISTot><vIS>" + v(50 * n) + "</vIS></ISTot><IBSCBSTot><vBCIBSCBS>" + v(10000 * n) +
         "</vBCIBSCBS><gIBS><gIBSUF><vDif>0.00</vDif><vDevTrib>0.00</vDevTrib><vIBSUF>" +
         v(10 * n) +
         "</vIBSUF></gIBSUF><gIBSMun><vDif>0.00</vDif><vDevTrib>0.00</vDevTrib><vIBSMun>" +
         v(5 * n) + "</vIBSMun></gIBSMun><vIBS>" + v(15 * n) +
         "</vIBS><vCredPres>0.00</vCredPres>"
         "<vCredPresCondSus>0.00</vCredPresCondSus></gIBS><gCBS><vDif>0.00</vDif><vDevTrib>0.00"
         "</vDevTrib><vCBS>" +
         v(90 * n) +
         "</vCBS><vCredPres>0.00</vCredPres><vCredPresCondSus>0.00"
         "</vCredPresCondSus></gCBS></IBSCBSTot><vNFTot>" +
         v(11000 * n + 155 * n) + "</vNFTot>";
  x += "</total><transp><modFrete>0</modFrete><vol><qVol>1</qVol><esp>CAIXA</esp><pesoL>10.000"
       "</pesoL><pesoB>11.000</pesoB></vol></transp>";
  // The two instalments are half of vNF each, so together they equal vLiq: 550.00 twice for ten
  // items.
  if (o.Cobranca)
    x += "<cobr><fat><nFat>4321</nFat><vOrig>" + v(11000 * n) +
         "</vOrig><vDesc>0.00</vDesc><vLiq>" + v(11000 * n) +
         "</vLiq></fat><dup><nDup>001</nDup><dVenc>2027-02-02</dVenc><vDup>" + v(5500 * n) +
         "</vDup></dup><dup><nDup>002</nDup><dVenc>2027-03-02</dVenc><vDup>" + v(5500 * n) +
         "</vDup></dup></cobr>";
  // Two payments: by card at once and the rest by PIX, with change.
  x +=
      "<pag><detPag><indPag>0</indPag><tPag>03</tPag><vPag>" + v(6000 * n) +
      "</vPag><card><tpIntegra>2</tpIntegra></card></detPag><detPag><indPag>0</indPag><tPag>17"
      "</tPag><vPag>" +
      v(5000 * n + 250) +
      "</vPag></detPag><vTroco>2.50</vTroco></pag>"
      "<infAdic><infCpl>PEDIDO 123|VENDEDOR JOAO</infCpl></infAdic><infRespTec><CNPJ>12345678000195"
      "</CNPJ><xContato>SUPORTE</xContato><email>suporte@example.com</email><fone>1130000000</fone>"
      "</infRespTec></infNFe><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo/>"
      "<SignatureValue>AA==</SignatureValue></Signature></NFe>";
  // The bare note has no XML declaration; that comes with the nfeProc wrapper below, whose
  // protocol repeats the note's tpAmb and key.
  if (!o.Protocolo) return x;
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc "
         "xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
         "versao=\"4.00\">" +
         x + "<protNFe versao=\"4.00\"><infProt><tpAmb>" + o.tpAmb +
         "</tpAmb><verAplic>SP_NFE_PL_010</verAplic><chNFe>" + key +
         "</chNFe><dhRecbto>2027-01-02T09:46:02-03:00</dhRecbto><nProt>135270000012345</"
         "nProt><digVal>"
         "AA==</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt>"
         "</protNFe></nfeProc>";
}

}  // namespace kel::test
