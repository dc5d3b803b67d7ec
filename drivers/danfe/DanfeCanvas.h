// Drawing on a cairo surface in millimetres, with text laid out by pango: boxes, lines, text
// fitted to a width (shrunk a little, then cut with an ellipsis, never past its box) and text
// broken into lines. One canvas draws on one surface at a time; a thread keeps its own.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kel::danfe {

struct Fonte {
  double Tamanho = 8;  // points
  bool Negrito = false;
};

enum class Alinhamento { Esquerda, Centro, Direita };

struct Caixa {
  double X = 0, Y = 0, L = 0, A = 0;  // left, top, width, height
};

class Canvas {
 public:
  // aFamilia: the font family of the report model.
  explicit Canvas(const std::string& aFamilia);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // The surface drawn on until the next call; null for measuring only.
  void Usar(cairo_t* aCr);
  cairo_t* Contexto() const { return FCr; }
  // False when fontconfig has no face of the family (a substitute is then used).
  bool FamiliaInstalada() const;

  void Retangulo(const Caixa& c, double aEspessura = 0.2);
  void Preencher(const Caixa& c, double aCinza);
  void Linha(double x1, double y1, double x2, double y2, double aEspessura = 0.2,
             bool aTracejada = false);

  // One line within the box, vertically centred: shrinks to 60% of the size at the most, then
  // ends in an ellipsis.
  void Texto(const Caixa& c, std::string_view aTexto, Fonte f, Alinhamento a = Alinhamento::Esquerda);
  // Lines of the text at the font broken to fit aLargura (words kept whole where they fit).
  std::vector<std::string> Quebrar(std::string_view aTexto, Fonte f, double aLargura);
  // Text broken into lines inside the box, from its top, every line at aPasso; what does not
  // fit ends in an ellipsis on the last line.
  void Paragrafo(const Caixa& c, std::string_view aTexto, Fonte f, double aPasso,
                 Alinhamento a = Alinhamento::Esquerda);
  double Largura(std::string_view aTexto, Fonte f);
  // Height of a line of the font (ascent and descent).
  double AlturaLinha(Fonte f);
  // Text turned by aGraus around the centre of the box, in a grey (the homologation mark).
  void TextoGirado(const Caixa& c, std::string_view aTexto, Fonte f, double aGraus, double aCinza);

 private:
  PangoFontDescription* Descricao(Fonte f);
  void Mostrar(double x, double y);

  std::string FFamilia;
  cairo_t* FCr = nullptr;
  PangoContext* FContext = nullptr;
  PangoLayout* FLayout = nullptr;
  std::map<std::pair<long, bool>, PangoFontDescription*> FFontes;
  std::map<std::pair<long, bool>, double> FAlturas;
};

}  // namespace kel::danfe
