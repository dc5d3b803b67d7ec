// The report model of the DANFE NFC-e on a paper roll (80 or 58 mm): the roll's width and
// margins, the font and its sizes, the QR code's side, and how Imprimir sends it (a PDF
// through CUPS or ESC/POS bytes to a raw queue, with the printer's columns, code page, QR dot
// size and paper cut). An INI-style ".rtm" file like the sheet models; it is a roll model when
// it has the section [Bobina]. A file that cannot be read or holds a value out of its range
// gives way to the built-in model of its width. Pure; any thread.
#pragma once

#include <string>

namespace kel::danfe {

enum class FormatoImpressao { Pdf, EscPos };

struct ModeloBobina {
  double Largura = 80;  // millimetres; the length grows with the note
  double MargemEsquerda = 3, MargemDireita = 3, MargemSuperior = 4, MargemInferior = 6;
  std::string Fonte = "Liberation Sans";
  double TamanhoTexto = 7.5, TamanhoPequeno = 6.5;  // points
  double LadoQRCode = 32;                           // millimetres
  FormatoImpressao Impressao = FormatoImpressao::Pdf;
  // ESC/POS: characters a line in the printer's font A, its code table (PC437, PC850, PC858,
  // PC860 or WPC1252), the QR code's module in printer dots, and the cut at the end of a note.
  int Colunas = 48;
  std::string TabelaCaracteres = "PC850";
  int ModuloQRCode = 5;
  bool Corte = true;
  std::string Arquivo;  // the file it came from; empty for the built-in one
};

// The built-in model of a roll of 80 mm, or of 58 mm when aLargura is below 70.
ModeloBobina ModeloBobinaInterno(double aLargura = 80);
// True when the file exists and has the section [Bobina].
bool EhModeloBobina(const std::string& aFile);
// Reads aFile; an empty name gives the built-in 80 mm model. A file that cannot be used gives
// the built-in model of its width, with aMotivo saying why (empty when the file was used).
ModeloBobina CarregarModeloBobina(const std::string& aFile, std::string& aMotivo);
// The warning of a model not used: its file, the reason and the built-in model taken instead.
std::string AvisoModeloBobina(const std::string& aFile, const std::string& aMotivo,
                              const ModeloBobina& aInterno);
// The text of a model file holding aModel: what "Editar" writes when the file is missing.
std::string TextoModeloBobina(const ModeloBobina& aModel);
// The ESC t number of a code table name, -1 for a name the writer does not know.
int NumeroTabela(const std::string& aTabela);

}  // namespace kel::danfe
