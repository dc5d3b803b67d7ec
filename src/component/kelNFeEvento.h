// An event of an NF-e under layout 4.00 (cancellation 110111, correction letter 110110, EPEC
// 110140): its infEvento written from the templates of the component's state, signed with the
// component's certificate in its evento element and put in an envEvento lot of one event. The
// text arguments are checked and escaped here; the schema check is the component's. One object
// per call and thread.
#pragma once

#include <string>
#include <string_view>

namespace kel {

class TkelCustomNFe;

struct TDadosEvento {
  std::string TpEvento;   // six digits
  std::string ChNFe;      // the invoice's access key
  std::string COrgao;     // the receiving authority: the key's state, 91 for the national one
  std::string Autor;      // the author's CNPJ (14 characters) or CPF (11 digits)
  std::string DhEvento;   // empty: now, with the local offset from UTC
  int NSeqEvento = 1;     // 1 to 20
  std::string DetEvento;  // the content of detEvento, already escaped
};

class TkelNFeEvento {
 public:
  static constexpr std::string_view kCancelamento = "110111";
  static constexpr std::string_view kCartaCorrecao = "110110";
  static constexpr std::string_view kEPEC = "110140";
  // The use conditions of the correction letter, exactly as the schema admits them (the
  // spelling without accents: the templates of this library carry none).
  static const char* const kCondicaoUsoCCe;

  // The component lends its templates, its environment and its signer.
  TkelNFeEvento(TkelCustomNFe& aComponente, TDadosEvento aDados);

  // A sequence number in two digits ("03").
  static std::string DoisDigitos(int aNSeqEvento);
  // "ID" + tpEvento + key + the sequence number in two digits.
  static std::string Id(std::string_view aTpEvento, std::string_view aChNFe, int aNSeqEvento);
  // The local time now as AAAA-MM-DDThh:mm:ss with its offset (-03:00); an offset that is not
  // a whole number of hours between -11 and +12 (which the schema refuses) gives the time in
  // UTC with +00:00.
  static std::string DataHoraAgora();
  // Text for an element: &, < and > as references, so no argument can add markup to a document
  // that is about to be signed.
  static std::string EscaparTexto(std::string_view aTexto);

  // detEvento of each type, from the host's arguments (checked: EkelNFeCheckParams).
  static std::string DetCancelamento(const std::string& aNumProtocolo,
                                     const std::string& aJustificativa);
  static std::string DetCartaCorrecao(const std::string& aCorrecao);
  // The EPEC's detEvento (model 55) from the invoice: the issuer's state and IE, dhEmi, tpNF,
  // the recipient's state (EX abroad), document and IE, and the totals vNF, vICMS and vST.
  // An invoice without dhEmi or the issuer's IE: EkelNFeCheckParams.
  static std::string DetEPEC(const std::string& aNota);

  const TDadosEvento& Dados() const { return FDados; }
  std::string Id() const { return Id(FDados.TpEvento, FDados.ChNFe, FDados.NSeqEvento); }
  // The signed evento element (built once).
  const std::string& EventoAssinado();
  // The envEvento lot of the signed event.
  std::string Lote(const std::string& aIdLote);

 private:
  TkelCustomNFe& FComponente;
  TDadosEvento FDados;
  std::string FAssinado;
};

}  // namespace kel
