// The report model: the adjustable parts of the DANFE's layout (page, margins, font family and
// sizes, box heights, the item line height and the product columns), read from an INI-style
// ".rtm" file of our own. Lengths are millimetres, font sizes points. A model that cannot be
// read or holds a value out of its range is not used: the built-in model of the orientation
// takes its place and the reason is returned as a warning.
#pragma once

#include <array>
#include <string>

namespace kel::danfe {

// The columns of the product list, in print order.
enum class Coluna {
  Codigo, Descricao, NCM, CST, CFOP, Unidade, Quantidade, ValorUnitario, ValorTotal, BaseICMS,
  ValorICMS, ValorIPI, AliqICMS, AliqIPI
};
constexpr int kColunas = 14;

struct DanfeModel {
  bool Paisagem = false;
  double Largura = 210, Altura = 297;
  double MargemEsquerda = 6, MargemDireita = 6, MargemSuperior = 6, MargemInferior = 6;
  std::string Fonte = "Liberation Sans";
  double TamanhoRotulo = 5.5, TamanhoValor = 8, TamanhoTitulo = 6.5, TamanhoItem = 6.5,
         TamanhoInfCpl = 7;
  double AlturaCanhoto = 17, AlturaEmitente = 34, AlturaCampo = 7.5, AlturaTitulo = 3.5,
         AlturaLinhaItem = 2.9, AlturaCabecalhoItens = 6.5, AlturaDadosAdicionais = 30;
  // Width of each product column; 0 hides an optional column. The description takes the
  // width the others leave.
  std::array<double, kColunas> Colunas{};
  // The file the model came from; empty for the built-in one.
  std::string Arquivo;
};

DanfeModel ModeloInterno(bool aPaisagem);
// Reads aFile for the orientation; an empty name gives the built-in model without warning.
DanfeModel CarregarModelo(const std::string& aFile, bool aPaisagem, std::string& aAviso);
// The text of a model file holding aModel: what "Editar" writes when the file is missing.
std::string TextoModelo(const DanfeModel& aModel);

// A length or size of a model file: a decimal with a point or a comma, whatever the locale.
bool LerNumeroModelo(const std::string& aTexto, double& aValor);

// Key of a column in the model's [Colunas] section and whether it may be hidden.
const char* NomeColuna(Coluna aColuna);
bool ColunaOpcional(Coluna aColuna);

}  // namespace kel::danfe
