/*
 * Turns one note into the ordered lines of a roll, leaving width, fonts and wrapping to whoever
 * draws them. LinhasBobina fixes the order of the blocks and the separators, and each block
 * function appends its own lines to the one vector it is handed. Small builders fill in a
 * LinhaBobina, so a block only states text, side, weight and size. A field that came empty mostly
 * drops its line or its part of a line, and the order of the calls is the printed order.
 */
#include "DanfeBobinaConteudo.h"

#include "DanfeFormat.h"

namespace kel::danfe {

namespace {

using Tipo = LinhaBobina::Tipo;

LinhaBobina Texto(std::string aTexto, Lado aLado = Lado::Centro, bool aNegrito = false,
                  bool aPequeno = false) {
  // Forma keeps its default, Tipo::Texto, and Par changes it afterwards.
  LinhaBobina l;
  l.Esquerda = std::move(aTexto);
  l.Alinha = aLado;
  l.Negrito = aNegrito;
  l.Pequeno = aPequeno;
  return l;
}

// Weight and size have no defaults here, so each phrase that must stay whole states both.
LinhaBobina Inteira(std::string aTexto, bool aNegrito, bool aPequeno) {
  LinhaBobina l = Texto(std::move(aTexto), Lado::Centro, aNegrito, aPequeno);
  l.Inteira = true;
  return l;
}

LinhaBobina Par(std::string aEsquerda, std::string aDireita, bool aNegrito = false,
                bool aPequeno = false) {
  LinhaBobina l = Texto(std::move(aEsquerda), Lado::Esquerda, aNegrito, aPequeno);
  l.Forma = Tipo::Par;
  l.Direita = std::move(aDireita);
  return l;
}

// Carries no text; only Forma tells the writers to draw a rule.
LinhaBobina Separador() {
  LinhaBobina l;
  l.Forma = Tipo::Separador;
  return l;
}

// Parts joined by aSep, the empty ones left out.
std::string Juntar(std::initializer_list<std::string> aPartes, const char* aSep) {
  std::string t;
  for (const std::string& p : aPartes) {
    if (p.empty()) continue;
    // The separator goes in only once something precedes it, so {"A", "", "B"} with ", " gives "A,
    // B", with no doubled or leading comma.
    if (!t.empty()) t += aSep;
    t += p;
  }
  return t;
}

// Street parts are joined by commas and the town and state by a dash, as in "Rua A, 10, Centro,
// Recife - PE". With each part empty the result is empty, which the callers test to drop the line.
std::string Endereco(const kel::danfe::Endereco& e) {
  std::string t = Juntar({e.xLgr, e.nro, e.xCpl, e.xBairro}, ", ");
  const std::string mun = Juntar({e.xMun, e.UF}, " - ");
  return Juntar({t, mun}, ", ");
}

// Freight, insurance and other expenses: what the consumer pays above the products.
std::string Acrescimos(const NotaDanfe& n) {
  long long soma = 0;
  // Summed in whole cents, so no binary rounding enters: 10.00 and 2.50 make 1250. An amount
  // DecimalToCents refuses counts as nothing.
  for (const std::string* v : {&n.vFrete, &n.vSeg, &n.vOutro}) {
    long long c = 0;
    if (DecimalToCents(*v, c)) soma += c;
  }
  // Empty rather than zero, so that Totais leaves the line out.
  return soma > 0 ? UnitsToDecimal(soma, 2) : std::string();
}

void Emitente(const NotaDanfe& n, std::vector<LinhaBobina>& l) {
  l.push_back(Texto(n.EmitNome, Lado::Centro, true));
  // The CNPJ wins when both numbers are present; Juntar drops doc when neither is.
  const std::string doc = !n.EmitCNPJ.empty() ? "CNPJ: " + FormatCnpjCpf(n.EmitCNPJ)
                                               : (n.EmitCPF.empty() ? "" : "CPF: " + FormatCnpjCpf(n.EmitCPF));
  l.push_back(Texto(Juntar({doc, n.EmitIE.empty() ? "" : "IE: " + n.EmitIE}, "  "), Lado::Centro,
                    false, true));
  if (const std::string e = Endereco(n.EmitEnd); !e.empty())
    l.push_back(Texto(e, Lado::Centro, false, true));
  // Only model "65" takes the NFC-e title; another value, or an empty one, takes the NF-e title.
  l.push_back(Inteira(n.mod == "65"
                          ? "DANFE NFC-e - Documento Auxiliar da Nota Fiscal de Consumidor Eletrônica"
                          : "DANFE - Documento Auxiliar da Nota Fiscal Eletrônica",
                      true, true));
}

void Itens(const NotaDanfe& n, std::vector<LinhaBobina>& l) {
  // The two headings mirror the two lines each item takes below: number, code and description,
  // then quantity, unit price and total.
  l.push_back(Texto("# CÓDIGO DESCRIÇÃO", Lado::Esquerda, true, true));
  l.push_back(Par("QTDE UN x VL UNIT", "VL TOTAL", true, true));
  for (std::size_t i = 0; i < n.Itens.size(); ++i) {
    const ItemDanfe& it = n.Itens[i];
    // An item without its own number takes its position counted from 1, and short numbers are
    // padded to three places: "7" prints as "007", while "1000" stays as it is.
    std::string num = it.nItem.empty() ? std::to_string(i + 1) : it.nItem;
    if (num.size() < 3) num.insert(0, 3 - num.size(), '0');
    l.push_back(Texto(Juntar({num, it.cProd, it.xProd}, " "), Lado::Esquerda, false, true));
    l.push_back(Par(FormatDecimal(it.qCom, 0, 4) + " " + it.uCom + " x " +
                        FormatDecimal(it.vUnCom, 2, 4),
                    FormatValor(it.vProd), false, true));
  }
}

void Totais(const NotaDanfe& n, std::vector<LinhaBobina>& l) {
  // Counts the item lines, not the quantities sold: one item of 5 units counts as 1.
  l.push_back(Par("Qtde. total de itens", std::to_string(n.Itens.size())));
  l.push_back(Par("Valor total R$", FormatValor(n.vProd)));
  if (DecimalPositive(n.vDesc)) l.push_back(Par("Desconto R$", FormatValor(n.vDesc)));
  if (const std::string a = Acrescimos(n); !a.empty()) l.push_back(Par("Acréscimos R$", FormatValor(a)));
  l.push_back(Par("Valor a Pagar R$", FormatValor(n.vNF), true));
  // Leaves before the heading, so the payment columns are not announced with nothing under them.
  if (n.Pagamentos.empty() && n.vTroco.empty()) return;
  l.push_back(Par("FORMA DE PAGAMENTO", "VALOR PAGO R$", true, true));
  for (const Pagamento& p : n.Pagamentos) l.push_back(Par(DescricaoPagamento(p.tPag, p.xPag), FormatValor(p.vPag)));
  // Only emptiness is tested, so a change given as zero is still printed.
  if (!n.vTroco.empty()) l.push_back(Par("Troco R$", FormatValor(n.vTroco)));
}

void Consulta(const NotaDanfe& n, std::vector<LinhaBobina>& l) {
  if (n.tpAmb == "2") l.push_back(Inteira(kFraseHomologacaoNFCe, true, true));
  // An empty emission type is treated like "1", normal emission; a value such as "9" prints both
  // phrases.
  if (!n.tpEmis.empty() && n.tpEmis != "1") {
    l.push_back(Inteira(kFraseContingenciaNFCe, true, false));
    l.push_back(Inteira(kFrasePendenteNFCe, true, false));
  }
  // With an address, the heading leads to it and the key follows; without one, the heading names
  // the key itself. The key is printed either way.
  if (!n.urlChave.empty()) {
    l.push_back(Texto("Consulte pela Chave de Acesso em", Lado::Centro, true, true));
    l.push_back(Inteira(n.urlChave, false, true));
  } else {
    l.push_back(Texto("CHAVE DE ACESSO", Lado::Centro, true, true));
  }
  l.push_back(Inteira(GroupDigits(n.Chave, 4), false, true));
}

void Consumidor(const NotaDanfe& n, std::vector<LinhaBobina>& l) {
  std::string doc;
  // The first number present wins, in the order CNPJ, CPF, foreign id.
  if (!n.DestCNPJ.empty()) doc = "CNPJ: " + FormatCnpjCpf(n.DestCNPJ);
  else if (!n.DestCPF.empty()) doc = "CPF: " + FormatCnpjCpf(n.DestCPF);
  else if (!n.DestIdEstrangeiro.empty()) doc = "Id. Estrangeiro: " + n.DestIdEstrangeiro;
  // An address alone does not identify the consumer: without number and name it is not printed.
  if (doc.empty() && n.DestNome.empty()) {
    l.push_back(Texto(kConsumidorNaoIdentificado, Lado::Centro, true, true));
    return;
  }
  // With a name but no number, Juntar leaves just "CONSUMIDOR", without the dash.
  l.push_back(Texto(Juntar({"CONSUMIDOR", doc}, " - "), Lado::Centro, true, true));
  if (!n.DestNome.empty()) l.push_back(Texto(n.DestNome, Lado::Centro, false, true));
  if (const std::string e = Endereco(n.DestEnd); !e.empty())
    l.push_back(Texto(e, Lado::Centro, false, true));
}

void Identificacao(const NotaDanfe& n, std::vector<LinhaBobina>& l) {
  l.push_back(Texto(Juntar({(n.mod == "65" ? "NFC-e nº " : "NF-e nº ") + FormatNumeroNF(n.nNF),
                            n.serie.empty() ? "" : "Série " + n.serie, FormatDataHora(n.dEmi)},
                           "  "),
                    Lado::Centro, true, true));
  // The protocol number decides for both lines; the receipt date is not tested by itself.
  if (!n.nProt.empty()) {
    l.push_back(Texto("Protocolo de autorização: " + n.nProt, Lado::Centro, false, true));
    l.push_back(Texto("Data de autorização: " + FormatDataHora(n.dhRecbto), Lado::Centro, false, true));
  }
}

void Adicionais(const NotaDanfe& n, const std::string& aDelimitador, std::vector<LinhaBobina>& l) {
  if (!n.vTotTrib.empty())
    l.push_back(Par("Tributos Totais Incidentes (Lei Federal 12.741/2012)", FormatValor(n.vTotTrib),
                    false, true));
  for (const std::string* t : {&n.infAdFisco, &n.infCpl}) {
    // Walks each text from delimiter to delimiter: with "|", "A||B" gives the lines "A" and "B",
    // the empty piece between them being skipped.
    for (std::size_t a = 0; a < t->size();) {
      // An empty delimiter would be found at a itself and the loop would never advance, so the
      // whole text is taken as one piece.
      std::size_t b = aDelimitador.empty() ? std::string::npos : t->find(aDelimitador, a);
      if (b == std::string::npos) b = t->size();
      if (b > a) l.push_back(Texto(t->substr(a, b - a), Lado::Esquerda, false, true));
      a = b + aDelimitador.size();
    }
  }
}

}  // namespace

std::vector<LinhaBobina> LinhasBobina(const NotaDanfe& n, const std::string& aDelimitador) {
  std::vector<LinhaBobina> l;
  // Two lines an item plus room for the fixed blocks; it only spares reallocations and is no
  // limit.
  l.reserve(2 * n.Itens.size() + 32);
  Emitente(n, l);
  l.push_back(Separador());
  Itens(n, l);
  l.push_back(Separador());
  Totais(n, l);
  l.push_back(Separador());
  Consulta(n, l);
  l.push_back(Separador());
  Consumidor(n, l);
  Identificacao(n, l);
  if (!n.qrCode.empty()) {
    l.push_back(Texto("Consulta via leitor de QR Code", Lado::Centro, true, true));
    LinhaBobina qr;
    qr.Forma = Tipo::QRCode;
    qr.Esquerda = n.qrCode;
    qr.Alinha = Lado::Centro;
    l.push_back(std::move(qr));
  }
  // Tests the same three fields Adicionais prints, so a note with none of them does not end in a
  // stray separator.
  if (!n.vTotTrib.empty() || !n.infAdFisco.empty() || !n.infCpl.empty()) {
    l.push_back(Separador());
    Adicionais(n, aDelimitador, l);
  }
  return l;
}

}  // namespace kel::danfe
