// What the DANFE NFC-e prints on a roll, top to bottom, as lines that both the PDF and the
// ESC/POS writer lay out at their own width: the issuer, the items, the totals with the
// payments and the change, the fiscal messages (homologation, contingency), the consultation
// address and the key in groups of four, the consumer, the note's number and protocol, the QR
// code and the taxes and additional texts. Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "DanfeNota.h"

namespace kel::danfe {

enum class Lado { Esquerda, Centro, Direita };

struct LinhaBobina {
  enum class Tipo { Texto, Par, Separador, QRCode };
  Tipo Forma = Tipo::Texto;
  // Texto: the text, broken into lines at the width; Par: the text on the left, broken in the
  // width the right one leaves; QRCode: the data.
  std::string Esquerda;
  std::string Direita;  // Par: the value flush right on its last line
  Lado Alinha = Lado::Esquerda;
  bool Negrito = false;
  bool Pequeno = false;  // the model's smaller size (the item lines, the legal texts)
  // Kept on one line, a little smaller where it must (the key, the address, the phrases a
  // reader looks for whole); broken only when that would not be readable.
  bool Inteira = false;
};

// Printed on every DANFE NFC-e of homologation and of offline contingency (tpEmis 9).
inline constexpr const char* kFraseHomologacaoNFCe =
    "EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL";
inline constexpr const char* kFraseContingenciaNFCe = "EMITIDA EM CONTINGÊNCIA";
inline constexpr const char* kFrasePendenteNFCe = "Pendente de autorização";
inline constexpr const char* kConsumidorNaoIdentificado = "CONSUMIDOR NÃO IDENTIFICADO";

// aDelimitador breaks the additional texts into lines, as on the sheet DANFE.
std::vector<LinhaBobina> LinhasBobina(const NotaDanfe& aNota, const std::string& aDelimitador);

}  // namespace kel::danfe
