// The DANFE of one invoice on its sheets: the blocks of the first sheet, the issuer block and
// "FOLHA n/N" repeated on every sheet, the product list continued over as many sheets as it
// needs, and the additional data that does not fit its box continued after the products. The
// sheets are planned (Paginar) before any is drawn, so every sheet knows N.
#pragma once

#include <cairo.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "DanfeBarcode.h"
#include "DanfeCanvas.h"
#include "DanfeModel.h"
#include "DanfeNota.h"
#include "DanfeParams.h"

namespace kel::danfe {

// The model's blocks cannot be placed on its page: the caller takes the built-in model.
class ModeloInadequado : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Lines [Primeira, Ultima) of the description of item Item.
struct Trecho {
  int Item = 0, Primeira = 0, Ultima = 0;
};

struct Folha {
  std::vector<Trecho> Itens;
  // Rows [ContInicio, ContFim) of the continued additional data.
  int ContInicio = 0, ContFim = 0;
};

class DanfeLayout {
 public:
  // aLogo: the issuer's logo or null. Raises ModeloInadequado when the model's blocks cannot
  // be placed on the page.
  DanfeLayout(const NotaDanfe& aNota, const DanfeModel& aModelo, const DanfeParams& aParams,
              Canvas& aCanvas, cairo_surface_t* aLogo);

  const std::vector<Folha>& Folhas() const { return FFolhas; }
  double Largura() const { return FModelo.Largura; }
  double Altura() const { return FModelo.Altura; }
  // Draws sheet aIndice (from 0) on the canvas's surface, in millimetres from the top left.
  void Desenhar(int aIndice);

 private:
  void Planejar();
  void MedirItens();
  void MedirDadosAdicionais();
  double AlturaCabecalho() const;
  double AlturaItem(int aLinhas) const;

  double Canhoto(double y);
  void CanhotoGirado();
  double Cabecalho(double y, int aFolha);
  double Destinatario(double y);
  double Fatura(double y);
  double Pagamentos(double y);
  void CaixaTresLinhas(const Caixa& c, const std::string& a, const std::string& b,
                       const std::string& d);
  int LinhasImpostos() const;
  double Impostos(double y);
  double Impostos400(double y);
  double Transporte(double y);
  double CabecalhoProdutos(double y, double aFim);
  void Produtos(const Folha& f, double y, double aFim);
  double Issqn(double y);
  void DadosAdicionais(double y);
  double Continuacao(const Folha& f, double y);
  void MarcaDiagonal(const Caixa& aArea, const std::string& aFrase, double aTamanho, double aCinza);
  void MarcaHomologacao(double y, double aFim);
  void MarcaSituacao();

  void Campo(const Caixa& c, const std::string& aRotulo, const std::string& aValor,
             Alinhamento a = Alinhamento::Esquerda);
  double Titulo(double y, const std::string& aTexto);
  Fonte Rotulo() const { return {FModelo.TamanhoRotulo, false}; }
  Fonte Valor() const { return {FModelo.TamanhoValor, false}; }
  Fonte ValorNegrito() const { return {FModelo.TamanhoValor, true}; }
  Fonte FonteItem() const { return {FModelo.TamanhoItem, false}; }

  const NotaDanfe& FNota;
  const DanfeModel& FModelo;
  const DanfeParams& FParams;
  Canvas& FCanvas;
  cairo_surface_t* FLogo;

  // Content area of every sheet and the product column widths.
  double FX = 0, FY = 0, FW = 0, FH = 0;
  std::vector<double> FColunas;  // widths in print order; 0 for a hidden column
  std::vector<std::string> FFrases;
  Barras FBarrasChave, FBarrasContingencia;
  std::string FDigitosContingencia;

  std::vector<std::vector<std::string>> FLinhasItens;
  Fonte FFonteInfCpl;
  double FPassoInfCpl = 3;
  std::vector<std::string> FInfCpl;  // rows of the box on the first sheet
  int FDuplicatasNaFolha = 0;        // duplicates printed in the invoice block
  int FPagamentosNaFolha = 0;        // payments printed in their block (layout 4.00)
  std::vector<std::string> FContinuacao;
  double FInicioProdutos1 = 0, FFimProdutos1 = 0;
  std::vector<Folha> FFolhas;
};

}  // namespace kel::danfe
