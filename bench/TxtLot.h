// The benchmarks' note in the tax authority's TXT layout (the note FillNote of NFeBenchNotes.h
// fills), and a lot of such notes. Plain text only: the hosts that load the built library include
// it too.
#pragma once

#include <string>
#include <string_view>

namespace kel::bench {

// The same note as a record text of the TXT layout (without the file's header).
inline std::string TxtNote(int aNumber, std::string_view aDate = "2011-04-15") {
  std::string t;
  t.reserve(3000);
  t += "A|2.00|NFe|\nB|35|1234|VENDA DE MERCADORIA ADQUIRIDA DE TERCEIROS|1|55|1|";
  t += std::to_string(aNumber % 999999999 + 1);
  t += "|";
  t += aDate;
  t += "|||1|3550308|1|1||2|1|0|kelNFe 0.1|||\n"
       "C|EMPRESA TESTE LTDA||123456789012||||3|\nC02|12345678000195|\n"
       "C05|RUA DAS FLORES|100||CENTRO|3550308|SÃO PAULO|SP|01001000||||\n"
       "E|CLIENTE TESTE SA|ISENTO|||\nE02|11222333000181|\n"
       "E05|AVENIDA BRASIL|2000||JARDIM AMÉRICA|3304557|RIO DE JANEIRO|RJ||1058|||\n";
  for (int i = 1; i <= 10; ++i) {
    const std::string n = std::to_string(i);
    t += "H|" + n + "||\nI|PROD" + n + "||PRODUTO NÚMERO " + n +
         "|84713012||6102|UN|1.0000|100.00|100.00||UN|1.0000|100.00|||||1|||\n"
         "M|\nN|\nN02|0|00|3|100.00|12.00|12.00|\nO|||||999|\nO07|50|5.00|\nO10|100.00|5.00|\n"
         "Q|\nQ02|01|100.00|1.65|1.65|\nS|\nS02|01|100.00|7.60|7.60|\n";
  }
  t += "W|\nW02|1000.00|120.00|0.00|0.00|1000.00|0.00|0.00|0.00|0.00|50.00|16.50|76.00|0.00|1050.00|\n"
       "X|0|\nX03|TRANSPORTADORA RAPIDA|||||\nX04|11444777000161|\nX26|10|CAIXA||||25.000|\n"
       "Y|\nY07|1|2011-05-15|525.00|\nY07|2|2011-06-15|525.00|\nZ||PEDIDO 123|\n";
  return t;
}

// A TXT lot of aNotes such notes, with its header.
inline std::string TxtLot(int aNotes, std::string_view aDate = "2011-04-15") {
  std::string lot = "NOTAFISCAL|" + std::to_string(aNotes) + "|\n";
  lot.reserve(static_cast<std::size_t>(aNotes) * 2600);
  for (int n = 1; n <= aNotes; ++n) lot += TxtNote(n, aDate);
  return lot;
}

// A note of layout 4.00 in the same spirit: ten items with ICMS, IPI outside its scope, PIS,
// COFINS and the reform's IBS and CBS, their totals, no carrier, two payments (cash and a card).
inline std::string TxtNote400(int aNumber) {
  std::string t;
  t.reserve(3600);
  t += "A|4.00|||\nB|35|00001234|VENDA DE MERCADORIA|55|1|";
  t += std::to_string(aNumber % 999999999 + 1);
  t += "|2026-07-01T10:15:00-03:00||1|1|3550308|1|1|0|2|1|0|1|0|0|kelNFe 0.1||||||||\n"
       "C|EMPRESA TESTE LTDA|TESTE|123456789110||12345|4751201|3|\nC02|11222333000181|\n"
       "C05|RUA DAS FLORES|100||CENTRO|3550308|SAO PAULO|SP|01001000|1058|BRASIL|1133334444|\n"
       "E|CLIENTE TESTE SA|1|987654321110||||\nE02|99888777000155|\n"
       "E05|AVENIDA BRASIL|2000||JARDIM AMERICA|3304557|RIO DE JANEIRO|RJ|20040002|1058|BRASIL||\n";
  for (int i = 1; i <= 10; ++i) {
    const std::string n = std::to_string(i);
    t += "H|" + n + "||\nI|PROD" + n + "|SEM GTIN|PRODUTO NUMERO " + n +
         "|61091000|||6102|UN|1.0000|100.00|100.00|SEM GTIN|UN|1.0000|100.00|||||1|||||||\n"
         "M||\nN|\nN02|0|00|3|100.00|12.00|12.00|||\nO||||999|\nO08|53|\nQ|\nQ02|01|100.00|1.65|1.65|\n"
         "S|\nS02|01|100.00|7.60|7.60|\nUB|\n"
         "UB12|000|000001||100.00|0.1000||||||0.10|0.0000||||||0.00|0.9000||||||0.90|\n";
  }
  t += "W|\nW02|1000.00|120.00|0.00|0.00|0.00|0.00|0.00|0.00|1000.00|0.00|0.00|0.00|0.00|0.00|0.00|16.50|"
       "76.00|0.00|1000.00|||||\n"
       "W34|1000.00|0.00|0.00|1.00|1.00|0.00|0.00|0.00|0.00|0.00|0.00|0.00|9.00|0.00|0.00|||||||||\n"
       "X|9|\nY||\nYA|0|01|600.00||||||\nYA|0|03|400.00|11222333000181|01|AUT123|1||\n";
  return t;
}

// A TXT lot of aNotes 4.00 notes, with its header.
inline std::string TxtLot400(int aNotes) {
  std::string lot = "NOTAFISCAL|" + std::to_string(aNotes) + "|\n";
  lot.reserve(static_cast<std::size_t>(aNotes) * 3300);
  for (int n = 1; n <= aNotes; ++n) lot += TxtNote400(n);
  return lot;
}

}  // namespace kel::bench
