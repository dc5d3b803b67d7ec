// Drawing on a cairo surface in millimetres: boxes, lines, text fitted to a width (shrunk a
// little, then cut with an ellipsis, never past its box) and text broken into lines. Text whose
// characters the model's font has is placed from the font's own advances and drawn as one glyph
// run (a form needs no shaping, and the DANFE draws thousands of short texts); any other text
// goes through pango, which finds a font that has them. Box outlines are collected and stroked
// in one path when the page is done, an edge that boxes share drawn once. One canvas draws on
// one surface at a time; a thread keeps its own. Glyph runs of the same font and size are
// likewise kept and shown in one operation per page: a PDF page of a few hundred separate texts
// costs far more to write. The model's TrueType faces are used without their hinting
// (DanfeFonte.h), which halves the font bytes every PDF embeds.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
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
  // Strokes the outlines and shows the texts collected since the last call: at the end of
  // every page.
  void Concluir();
  // False when fontconfig has no face of the family (a substitute is then used).
  bool FamiliaInstalada();

  void Retangulo(const Caixa& c);
  void Preencher(const Caixa& c, double aCinza);
  void Linha(double x1, double y1, double x2, double y2, bool aTracejada = false);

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
  // Height of a line of the font.
  double AlturaLinha(Fonte f);
  // Text turned by aGraus around the centre of the box, in a grey (the homologation mark).
  void TextoGirado(const Caixa& c, std::string_view aTexto, Fonte f, double aGraus, double aCinza);

 private:
  struct Glifo {
    unsigned long Indice = 0;
    double Avanco = 0;  // at size 1
    bool Existe = false;
  };
  struct Face {
    cairo_font_face_t* FontFace = nullptr;
    cairo_scaled_font_t* Unidade = nullptr;  // at size 1, unhinted
    double Ascendente = 0, Descendente = 0;
    std::array<Glifo, 256> Latin{};
    std::array<bool, 256> LatinPronto{};
    std::unordered_map<char32_t, Glifo> Outros;
  };
  Face& FaceDe(bool aNegrito);
  const Glifo& GlifoDe(Face& f, char32_t aCodigo);
  // Glyphs of the text at size 1 from x = 0 into FGlifos; false when the font lacks one.
  bool Glifos(std::string_view aTexto, Face& f, double& aLargura);
  void DesenharGlifos(Face& f, double aTamanho, double x, double yBase, std::size_t aQuantos);

  PangoFontDescription* Descricao(Fonte f);
  void TextoPango(const Caixa& c, const std::string& aTexto, Fonte f, Alinhamento a);
  std::vector<std::string> QuebrarPango(const std::string& aTexto, Fonte f, double aLargura);
  double LarguraPango(const std::string& aTexto, Fonte f);

  // The glyphs of one font at one device font matrix, in device space.
  struct Lote {
    Face* Origem;
    cairo_matrix_t Matriz;
    std::vector<cairo_glyph_t> Glifos;
  };

  struct Contorno {
    bool Alinhado;     // an axis-aligned rectangle in device space
    double P[8];       // x, y, w, h; or the four corners
  };

  std::string FFamilia;
  int FInstalada = -1;  // FamiliaInstalada, once known
  cairo_t* FCr = nullptr;
  cairo_font_options_t* FOpcoes = nullptr;
  PangoContext* FContext = nullptr;
  PangoLayout* FLayout = nullptr;
  std::map<std::pair<long, bool>, PangoFontDescription*> FFontes;
  std::array<Face, 2> FFaces;  // regular, bold
  std::vector<cairo_glyph_t> FGlifos;
  // An edge of an outline in device space: the line it lies on (y, or x when vertical) and
  // its extent along it.
  struct Aresta {
    bool Vertical;
    double Linha, Inicio, Fim;
  };

  std::vector<Contorno> FContornos;
  std::vector<Aresta> FArestas;
  std::vector<Lote> FLotes;
};

}  // namespace kel::danfe
