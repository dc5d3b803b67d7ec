// The invoices of an XML handed to the driver, read into what the DANFE prints. The XML may be
// one NF-e, a processed NF-e with its protocol (nfeProc), a lot (enviNFe), several of them
// inside any root element, or a bare infNFe: every infNFe in it is one invoice, and its
// protocol is the protNFe whose chNFe is the invoice's key. Values are kept as written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kel::danfe {

struct Endereco {
  std::string xLgr, nro, xCpl, xBairro, xMun, UF, CEP, fone;
};

struct ItemDanfe {
  std::string nItem, cProd, xProd, NCM, CFOP, uCom, qCom, vUnCom, vProd, infAdProd;
  std::string orig, CST, CSOSN, vBC, vICMS, pICMS, vIPI, pIPI;
};

struct Duplicata {
  std::string nDup, dVenc, vDup;
};

// A payment of pag/detPag (layout 4.00): the means (tPag, xPag when 99), its value, and
// whether it was paid at once (indPag 0) or later (1) when the note says.
struct Pagamento {
  std::string tPag, xPag, vPag, indPag;
};

struct Volume {
  std::string qVol, esp, marca, nVol, pesoL, pesoB;
};

struct NotaDanfe {
  std::string Chave;  // the 44 characters of infNFe/@Id
  std::string versao;
  // Layout 4.00 (versao 4.xx): dates with their offset from UTC, the 4.00 totals, payments.
  bool Leiaute400 = false;
  // ide
  std::string cUF, natOp, mod, serie, nNF, dEmi, dSaiEnt, hSaiEnt, tpNF, tpImp, tpEmis, tpAmb,
      dhCont, xJust;
  // emit
  std::string EmitCNPJ, EmitCPF, EmitNome, EmitFantasia, EmitIE, EmitIEST, EmitIM, CRT;
  Endereco EmitEnd;
  // dest
  std::string DestCNPJ, DestCPF, DestNome, DestIE;
  Endereco DestEnd;
  std::vector<ItemDanfe> Itens;
  // total/ICMSTot
  std::string vBC, vICMS, vBCST, vST, vProd, vFrete, vSeg, vDesc, vOutro, vIPI, vNF;
  // total/ICMSTot of layout 4.00
  std::string vFCP, vFCPST, vII, vIPIDevol, vPIS, vCOFINS, vICMSUFDest;
  // The tax reform's totals: total/IBSCBSTot, total/ISTot and total/vNFTot, when present.
  bool TemIBSCBS = false, TemIS = false;
  std::string vBCIBSCBS, vIBSUF, vIBSMun, vIBS, vCBS, vIS, vNFTot;
  // total/ISSQNtot
  bool TemISSQN = false;
  std::string vServ, vBCISS, vISS;
  // transp
  std::string modFrete, TranspCNPJ, TranspCPF, TranspNome, TranspIE, TranspEnder, TranspMun,
      TranspUF, Placa, PlacaUF, RNTC;
  std::vector<Volume> Volumes;
  // cobr
  bool TemFatura = false;
  std::string nFat, vOrig, vDescFat, vLiq;
  std::vector<Duplicata> Duplicatas;
  // infAdic
  std::string infAdFisco, infCpl;
  // protNFe/infProt
  std::string nProt, dhRecbto, cStat;
  // Of the consumer's note (model 65): dest/idEstrangeiro, the payments and the change of
  // pag, ICMSTot/vTotTrib and infNFeSupl beside infNFe.
  std::string DestIdEstrangeiro, vTotTrib, vTroco, qrCode, urlChave;
  std::vector<Pagamento> Pagamentos;
};

// Raises EkelException when the text does not parse or holds no invoice. DTDs and external
// entities are never loaded.
std::vector<NotaDanfe> LerNotas(std::string_view aXml);

}  // namespace kel::danfe
