/*
 * Lays out and draws the text and boxes of a page in millimetres, with font sizes in points. Text
 * is measured as a run of glyphs of the model's font at size 1; when a glyph is missing, Pango
 * takes over the whole text. Usar binds a page, then glyph runs and box outlines are collected in
 * device coordinates until Concluir draws them, while fills, lines, rotated marks and Pango text
 * go out at once. Concluir must therefore run before the page ends or Usar is called again. The
 * glyph run and the Pango layout are shared buffers, so a run must be used before the next text is
 * measured.
 */
#include "DanfeCanvas.h"

#include <algorithm>
#include <cmath>

#include "DanfeFonte.h"
#include "platform/rtl/Unicode.h"

namespace kel::danfe {

namespace {

// Millimetres in a point, so a 10 point font has an em of about 3.53 mm.
constexpr double kPontoMm = 25.4 / 72.0;
constexpr double kEspessura = 0.2;    // outline width, mm
constexpr double kMenor = 0.6;        // text shrinks to this share of its size at the most
constexpr char32_t kReticencias = U'\u2026';

// Control characters would break a line the box has no room for.
std::string Limpo(std::string_view s) {
  // Bytes are swapped one for one, so offsets into the text still hold; the bytes of longer UTF-8
  // characters are all above 0x20 and stay.
  std::string out(s);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return out;
}

// True for an empty text as well.
bool SoEspacos(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

Canvas::Canvas(const std::string& aFamilia) : FFamilia(aFamilia) {
  FOpcoes = cairo_font_options_create();
  // Unhinted metrics keep the layout the same on the PDF and on the 150 dpi pages.
  cairo_font_options_set_hint_metrics(FOpcoes, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(FOpcoes, CAIRO_HINT_STYLE_NONE);
  // The thread's own font map: pango's default one is per thread.
  FContext = pango_font_map_create_context(pango_cairo_font_map_get_default());
  pango_cairo_context_set_font_options(FContext, FOpcoes);
  // Without rounding, Pango's glyph positions stay fractional, in keeping with the unhinted
  // metrics.
  pango_context_set_round_glyph_positions(FContext, FALSE);
  FLayout = pango_layout_new(FContext);
}

Canvas::~Canvas() {
  // A face that was never asked for still has null handles, hence the tests.
  for (Face& f : FFaces) {
    if (f.Unidade) cairo_scaled_font_destroy(f.Unidade);
    if (f.FontFace) cairo_font_face_destroy(f.FontFace);
  }
  for (auto& [key, desc] : FFontes) pango_font_description_free(desc);
  g_object_unref(FLayout);
  g_object_unref(FContext);
  cairo_font_options_destroy(FOpcoes);
}

// Drops whatever the previous page collected and did not draw. With a null context the measuring
// methods still work and the drawing ones do nothing. The context is not referenced, so it must
// live until Concluir.
void Canvas::Usar(cairo_t* aCr) {
  FCr = aCr;
  FContornos.clear();
  FLotes.clear();
  if (FCr) cairo_set_font_options(FCr, FOpcoes);
}

bool Canvas::FamiliaInstalada() {
  // Negative means not asked yet; the answer is then kept for the life of the canvas.
  if (FInstalada >= 0) return FInstalada == 1;
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, FFamilia.c_str());
  PangoFont* font = pango_font_map_load_font(pango_cairo_font_map_get_default(), FContext, d);
  bool ok = false;
  if (font) {
    PangoFontDescription* got = pango_font_describe(font);
    const char* fam = pango_font_description_get_family(got);
    // Pango loads a substitute when the family is missing, so getting a font proves nothing; the
    // name of the font it chose has to match, ignoring case.
    ok = fam && g_ascii_strcasecmp(fam, FFamilia.c_str()) == 0;
    pango_font_description_free(got);
    g_object_unref(font);
  }
  pango_font_description_free(d);
  FInstalada = ok ? 1 : 0;
  return ok;
}

// --- glyph runs -----------------------------------------------------------------------------

Canvas::Face& Canvas::FaceDe(bool aNegrito) {
  Face& f = FFaces[aNegrito ? 1 : 0];
  // The scaled font is set last of the handles, so its presence marks a face already built.
  if (f.Unidade) return f;
  // The family's face without hinting when it is a plain TrueType font; cairo's own otherwise.
  f.FontFace = CriarFaceSemInstrucoes(FFamilia, aNegrito);
  if (!f.FontFace)
    f.FontFace =
        cairo_toy_font_face_create(FFamilia.c_str(), CAIRO_FONT_SLANT_NORMAL,
                                   aNegrito ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_matrix_t um, id;
  // Both matrices are the identity, so the font has size 1 and its metrics are fractions of an em.
  // One set of cached measures then serves all sizes by multiplication.
  cairo_matrix_init_identity(&um);
  cairo_matrix_init_identity(&id);
  f.Unidade = cairo_scaled_font_create(f.FontFace, &um, &id, FOpcoes);
  cairo_font_extents_t e;
  cairo_scaled_font_extents(f.Unidade, &e);
  f.Ascendente = e.ascent;
  f.Descendente = e.descent;
  return f;
}

// Looks a character up once per face. Codes below 256 sit in a plain array, the others in a map,
// and a character the font lacks is remembered too, with Existe left false.
const Canvas::Glifo& Canvas::GlifoDe(Face& f, char32_t aCodigo) {
  Glifo* g = nullptr;
  if (aCodigo < 256) {
    g = &f.Latin[aCodigo];
    if (f.LatinPronto[aCodigo]) return *g;
    // Marked before the lookup, so a failure is not tried again.
    f.LatinPronto[aCodigo] = true;
  } else {
    auto [it, novo] = f.Outros.try_emplace(aCodigo);
    if (!novo) return it->second;
    g = &it->second;
  }
  std::string utf8;
  rtl::AppendUtf8(utf8, aCodigo);
  cairo_glyph_t* glyphs = nullptr;
  int n = 0;
  // Index 0 is the font's missing-character glyph, so it counts as not found, as does a character
  // that does not give exactly one glyph.
  if (cairo_scaled_font_text_to_glyphs(f.Unidade, 0, 0, utf8.data(), static_cast<int>(utf8.size()),
                                       &glyphs, &n, nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
      n == 1 && glyphs[0].index != 0) {
    cairo_text_extents_t ext;
    cairo_scaled_font_glyph_extents(f.Unidade, glyphs, 1, &ext);
    g->Indice = glyphs[0].index;
    g->Avanco = ext.x_advance;
    g->Existe = true;
  }
  cairo_glyph_free(glyphs);
  return *g;
}

// Fills FGlifos with the run, starting at 0 on the baseline and measured in ems: three glyphs of
// 0.5 stand at 0, 0.5 and 1.0 and give a width of 1.5. On false the buffer holds a partial run and
// aLargura is untouched, so neither may be used.
bool Canvas::Glifos(std::string_view aTexto, Face& f, double& aLargura) {
  FGlifos.clear();
  double x = 0;
  std::size_t pos = 0;
  while (pos < aTexto.size()) {
    const auto c = static_cast<unsigned char>(aTexto[pos]);
    char32_t cp;
    if (c < 0x80) {
      // A control character takes the place of a blank, matching what Limpo does for the Pango
      // path.
      cp = c < 0x20 ? U' ' : c;
      ++pos;
    } else {
      cp = rtl::NextCodePoint(aTexto, pos);
    }
    const Glifo& g = GlifoDe(f, cp);
    if (!g.Existe) return false;
    FGlifos.push_back({g.Indice, x, 0});
    x += g.Avanco;
  }
  aLargura = x;
  return true;
}

void Canvas::DesenharGlifos(Face& f, double aTamanho, double x, double yBase, std::size_t aQuantos) {
  if (!FCr || aQuantos == 0) return;
  cairo_matrix_t ctm;
  cairo_get_matrix(FCr, &ctm);
  cairo_matrix_t m = ctm;
  // The batch matrix keeps only scale and rotation; the translation is already in each glyph's
  // position, converted below.
  m.x0 = m.y0 = 0;
  cairo_matrix_scale(&m, aTamanho, aTamanho);
  Lote* lote = nullptr;
  for (Lote& l : FLotes)
    if (l.Origem == &f && std::fabs(l.Matriz.xx - m.xx) < 1e-9 && std::fabs(l.Matriz.yx - m.yx) < 1e-9 &&
        std::fabs(l.Matriz.xy - m.xy) < 1e-9 && std::fabs(l.Matriz.yy - m.yy) < 1e-9) {
      lote = &l;
      break;
    }
  if (!lote) lote = &FLotes.emplace_back(Lote{&f, m, {}});
  // Only the first aQuantos glyphs are taken, because Texto may have cut the run.
  for (std::size_t i = 0; i < aQuantos; ++i) {
    double gx = x + FGlifos[i].x * aTamanho, gy = yBase;
    cairo_matrix_transform_point(&ctm, &gx, &gy);
    lote->Glifos.push_back({FGlifos[i].index, gx, gy});
  }
}

// --- outlines -------------------------------------------------------------------------------

void Canvas::Retangulo(const Caixa& c) {
  if (!FCr) return;
  Contorno k{};
  double x0 = c.X, y0 = c.Y, x1 = c.X + c.L, y1 = c.Y + c.A;
  cairo_matrix_t m;
  cairo_get_matrix(FCr, &m);
  // Without rotation the box is kept as corner, width and height, normalised in case the axes are
  // flipped, and its edges can be merged later. Otherwise P holds the four corners in drawing
  // order.
  if (m.xy == 0 && m.yx == 0) {
    cairo_user_to_device(FCr, &x0, &y0);
    cairo_user_to_device(FCr, &x1, &y1);
    k = {true, {std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0)}};
  } else {
    double p[8] = {c.X, c.Y, c.X + c.L, c.Y, c.X + c.L, c.Y + c.A, c.X, c.Y + c.A};
    for (int i = 0; i < 8; i += 2) cairo_user_to_device(FCr, &p[i], &p[i + 1]);
    k.Alinhado = false;
    std::copy(p, p + 8, k.P);
  }
  FContornos.push_back(k);
}

void Canvas::Concluir() {
  if (!FCr) return;
  if (!FLotes.empty()) {
    cairo_save(FCr);
    // Positions and matrices were converted when collected, so the page's own transform must not
    // be applied a second time.
    cairo_identity_matrix(FCr);
    cairo_set_source_rgb(FCr, 0, 0, 0);
    for (Lote& l : FLotes) {
      cairo_set_font_face(FCr, l.Origem->FontFace);
      cairo_set_font_matrix(FCr, &l.Matriz);
      cairo_show_glyphs(FCr, l.Glifos.data(), static_cast<int>(l.Glifos.size()));
    }
    cairo_restore(FCr);
    FLotes.clear();
  }
  if (FContornos.empty()) return;
  double w = kEspessura, zero = 0;
  // The outline width is converted while the page's transform is still in force; hypot below takes
  // the length of the result, which rotation does not change. At 72 units an inch, 0.2 mm becomes
  // about 0.57.
  cairo_user_to_device_distance(FCr, &w, &zero);
  cairo_save(FCr);
  cairo_identity_matrix(FCr);
  cairo_new_path(FCr);
  // The boxes of a form share their edges: each axis-aligned edge becomes a segment, and the
  // segments of one line that touch or overlap are stroked as one (a row of fields is two
  // lines across and one per border, not a rectangle per field). Square caps close the
  // corners the rectangles' joins closed.
  FArestas.clear();
  for (const Contorno& k : FContornos) {
    if (k.Alinhado) {
      const double x = k.P[0], y = k.P[1], x1 = k.P[0] + k.P[2], y1 = k.P[1] + k.P[3];
      // Each edge is stored as direction, the coordinate of its line, then start and end along it.
      FArestas.push_back({false, y, x, x1});
      FArestas.push_back({false, y1, x, x1});
      FArestas.push_back({true, x, y, y1});
      FArestas.push_back({true, x1, y, y1});
    } else {
      cairo_move_to(FCr, k.P[0], k.P[1]);
      for (int i = 2; i < 8; i += 2) cairo_line_to(FCr, k.P[i], k.P[i + 1]);
      cairo_close_path(FCr);
    }
  }
  constexpr double kMesmaLinha = 1e-3;  // device units (points)
  // Puts edges that can merge next to each other. The comparison is exact, because a tolerance
  // here would not give a consistent order.
  std::sort(FArestas.begin(), FArestas.end(), [](const Aresta& a, const Aresta& b) {
    if (a.Vertical != b.Vertical) return a.Vertical < b.Vertical;
    if (a.Linha != b.Linha) return a.Linha < b.Linha;
    return a.Inicio < b.Inicio;
  });
  for (std::size_t i = 0; i < FArestas.size();) {
    // Boxes from 0 to 50 and from 50 to 90 with the same top give one segment from 0 to 90, and
    // the border they share at 50 is drawn once. The larger end is kept because an edge may lie
    // wholly inside the one before it.
    Aresta a = FArestas[i++];
    while (i < FArestas.size() && FArestas[i].Vertical == a.Vertical &&
           FArestas[i].Linha - a.Linha <= kMesmaLinha && FArestas[i].Inicio <= a.Fim + kMesmaLinha)
      a.Fim = std::max(a.Fim, FArestas[i++].Fim);
    if (a.Vertical) {
      cairo_move_to(FCr, a.Linha, a.Inicio);
      cairo_line_to(FCr, a.Linha, a.Fim);
    } else {
      cairo_move_to(FCr, a.Inicio, a.Linha);
      cairo_line_to(FCr, a.Fim, a.Linha);
    }
  }
  cairo_set_source_rgb(FCr, 0, 0, 0);
  cairo_set_line_width(FCr, std::hypot(w, zero));
  cairo_set_line_cap(FCr, CAIRO_LINE_CAP_SQUARE);
  cairo_stroke(FCr);
  cairo_restore(FCr);
  // Emptied so that a second call does not stroke the same boxes again.
  FContornos.clear();
}

// Drawn at once, so it lies under the texts and outlines still waiting for Concluir. aCinza runs
// from 0, black, to 1, white.
void Canvas::Preencher(const Caixa& c, double aCinza) {
  if (!FCr) return;
  cairo_set_source_rgb(FCr, aCinza, aCinza, aCinza);
  cairo_rectangle(FCr, c.X, c.Y, c.L, c.A);
  cairo_fill(FCr);
  // Linha and TextoPango set no colour of their own, so black has to be put back.
  cairo_set_source_rgb(FCr, 0, 0, 0);
}

void Canvas::Linha(double x1, double y1, double x2, double y2, bool aTracejada) {
  if (!FCr) return;
  cairo_set_line_width(FCr, kEspessura);
  if (aTracejada) {
    // In millimetres: 1.0 drawn, 0.8 left blank.
    const double dash[] = {1.0, 0.8};
    cairo_set_dash(FCr, dash, 2, 0);
  }
  cairo_move_to(FCr, x1, y1);
  cairo_line_to(FCr, x2, y2);
  cairo_stroke(FCr);
  // The dash stays in the context, and the strokes that follow, Concluir's outlines among them,
  // would come out dashed.
  if (aTracejada) cairo_set_dash(FCr, nullptr, 0, 0);
}

// --- text -----------------------------------------------------------------------------------

double Canvas::AlturaLinha(Fonte f) {
  // Ascent plus descent, in millimetres, with no extra gap between lines.
  const Face& face = FaceDe(f.Negrito);
  return (face.Ascendente + face.Descendente) * f.Tamanho * kPontoMm;
}

// In millimetres on both paths; it overwrites FGlifos, or the Pango layout too when a glyph is
// missing.
double Canvas::Largura(std::string_view aTexto, Fonte f) {
  double w = 0;
  if (Glifos(aTexto, FaceDe(f.Negrito), w)) return w * f.Tamanho * kPontoMm;
  return LarguraPango(Limpo(aTexto), f);
}

// Fits one line into the box: at full size if it can, shrunk down to kMenor of its size if that is
// enough, and cut with an ellipsis beyond that. It is centred vertically, and the alignment sets
// only the horizontal place.
void Canvas::Texto(const Caixa& c, std::string_view aTexto, Fonte f, Alinhamento a) {
  if (aTexto.empty() || c.L <= 0) return;
  Face& face = FaceDe(f.Negrito);
  double w1 = 0;
  if (!Glifos(aTexto, face, w1)) return TextoPango(c, Limpo(aTexto), f, a);
  double tamanho = f.Tamanho * kPontoMm;
  std::size_t quantos = FGlifos.size();
  double w = w1 * tamanho;
  if (w > c.L) {
    // A 40 mm text in a 30 mm box has a factor of 0.75 and is shrunk to fit, just under the edge.
    // In a 20 mm box the factor is 0.5, so it is set at 0.6, still 24 mm wide, and must be cut.
    const double fator = c.L / w;
    if (fator >= kMenor) {
      tamanho *= fator * 0.999;
    } else {
      // Cut at the last glyph that leaves room for the ellipsis.
      tamanho *= kMenor;
      const Glifo& e = GlifoDe(face, kReticencias);
      // The room left for text, in ems at the reduced size, because the glyph positions are in
      // ems.
      const double lugar = c.L / tamanho - (e.Existe ? e.Avanco : 0);
      quantos = 0;
      while (quantos + 1 < FGlifos.size() && FGlifos[quantos + 1].x <= lugar) ++quantos;
      // The start of the first glyph dropped is the end of the last one kept, which is where the
      // ellipsis goes.
      double fim = quantos < FGlifos.size() ? FGlifos[quantos].x : w1;
      if (e.Existe) {
        FGlifos.resize(quantos);
        FGlifos.push_back({e.Indice, fim, 0});
        fim += e.Avanco;
        ++quantos;
      }
      w1 = fim;
    }
    w = w1 * tamanho;
  }
  double x = c.X;
  if (a == Alinhamento::Centro) x = c.X + (c.L - w) / 2;
  if (a == Alinhamento::Direita) x = c.X + c.L - w;
  const double h = (face.Ascendente + face.Descendente) * tamanho;
  // The baseline is the top of the centred line plus its ascent.
  DesenharGlifos(face, tamanho, x, c.Y + (c.A - h) / 2 + face.Ascendente * tamanho, quantos);
}

// Breaks a text into lines no wider than aLargura, at blanks where there are any and inside a word
// otherwise. Blanks at the ends of lines are dropped, and a text of blanks only gives no lines.
std::vector<std::string> Canvas::Quebrar(std::string_view aTexto, Fonte f, double aLargura) {
  std::vector<std::string> linhas;
  const std::string t = Limpo(aTexto);
  if (SoEspacos(t)) return linhas;
  Face& face = FaceDe(f.Negrito);
  double total = 0;
  if (!Glifos(t, face, total)) return QuebrarPango(t, f, aLargura);
  // The width is turned into ems once, so the glyph positions can be compared without scaling.
  const double limite = aLargura / (f.Tamanho * kPontoMm);
  // Byte offset of each glyph: the run has one glyph per code point.
  std::vector<std::size_t> inicio;
  inicio.reserve(FGlifos.size() + 1);
  for (std::size_t pos = 0; pos < t.size();) {
    inicio.push_back(pos);
    rtl::NextCodePoint(t, pos);
  }
  inicio.push_back(t.size());
  // Position n is the end of the whole run, which lets the loop below ask for the right edge of
  // the last glyph.
  auto x = [&](std::size_t i) { return i < FGlifos.size() ? FGlifos[i].x : total; };
  const std::size_t n = FGlifos.size();
  std::size_t i = 0;
  while (i < n) {
    while (i < n && t[inicio[i]] == ' ') ++i;  // a line never starts with blanks
    if (i >= n) break;
    const double base = x(i);
    std::size_t fim = i, quebra = 0;
    // fim ends one past the last glyph that fits and quebra is the last blank met. With glyphs 0.5
    // wide and a limit of 2, "AB CD" stops at D, steps back to the blank and gives "AB", then
    // "CD".
    while (fim < n && x(fim + 1) - base <= limite + 1e-9) {
      ++fim;
      if (fim < n && t[inicio[fim]] == ' ') quebra = fim;
    }
    if (fim < n && quebra > i && t[inicio[fim]] != ' ') fim = quebra;  // keep the word whole
    if (fim == i) fim = i + 1;  // a glyph wider than the line still takes one
    std::string s = t.substr(inicio[i], inicio[fim] - inicio[i]);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    linhas.push_back(std::move(s));
    i = fim;
  }
  return linhas;
}

void Canvas::Paragrafo(const Caixa& c, std::string_view aTexto, Fonte f, double aPasso,
                       Alinhamento a) {
  const std::vector<std::string> linhas = Quebrar(aTexto, f, c.L);
  // At least one line is shown however low the box is, and the 0.01 keeps rounding from losing a
  // line that fits exactly.
  const auto cabem = static_cast<std::size_t>(std::max(1.0, std::floor((c.A + 0.01) / aPasso)));
  for (std::size_t i = 0; i < linhas.size() && i < cabem; ++i) {
    std::string s = linhas[i];
    // Marks the last visible line when others were dropped; Texto shrinks it if the extra
    // character no longer fits.
    if (i + 1 == cabem && linhas.size() > cabem) s += "…";
    Texto({c.X, c.Y + static_cast<double>(i) * aPasso, c.L, aPasso}, s, f, a);
  }
}

void Canvas::TextoGirado(const Caixa& c, std::string_view aTexto, Fonte f, double aGraus,
                         double aCinza) {
  if (!FCr || aTexto.empty()) return;
  Face& face = FaceDe(f.Negrito);
  double w1 = 0;
  if (!Glifos(aTexto, face, w1)) return;  // the mark is the model font's or none
  const double tamanho = f.Tamanho * kPontoMm;
  // Drawn at once and in grey, under the texts the page collects.
  cairo_save(FCr);
  // Moved first and turned after, so the text rotates about the centre of the box.
  cairo_translate(FCr, c.X + c.L / 2, c.Y + c.A / 2);
  cairo_rotate(FCr, aGraus * M_PI / 180.0);
  cairo_set_source_rgb(FCr, aCinza, aCinza, aCinza);
  // Centres the run on the origin. With an ascent of 0.9 and a descent of 0.2 the baseline lies
  // 0.35 em below it, leaving 0.55 em on either side.
  const double x0 = -w1 * tamanho / 2, base = (face.Ascendente - face.Descendente) * tamanho / 2;
  // The shared run is scaled in place, which holds because the next call of Glifos rebuilds it.
  for (cairo_glyph_t& g : FGlifos) {
    g.x = x0 + g.x * tamanho;
    g.y = base;
  }
  cairo_set_font_face(FCr, face.FontFace);
  cairo_set_font_size(FCr, tamanho);
  cairo_show_glyphs(FCr, FGlifos.data(), static_cast<int>(FGlifos.size()));
  cairo_restore(FCr);
}

// --- pango, for text the font cannot show -------------------------------------------------

PangoFontDescription* Canvas::Descricao(Fonte f) {
  // Sizes are told apart by hundredths of a point, 7.5 giving 750, so the many shrunk sizes of
  // TextoPango share entries. The canvas owns the descriptions and frees them in its destructor.
  const std::pair<long, bool> key{std::lround(f.Tamanho * 100), f.Negrito};
  auto it = FFontes.find(key);
  if (it != FFontes.end()) return it->second;
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, FFamilia.c_str());
  pango_font_description_set_weight(d, f.Negrito ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  // An absolute size is in the units of the page, here millimetres, so the resolution Pango
  // assumes for points does not enter.
  pango_font_description_set_absolute_size(d, f.Tamanho * kPontoMm * PANGO_SCALE);
  FFontes.emplace(key, d);
  return d;
}

double Canvas::LarguraPango(const std::string& aTexto, Fonte f) {
  pango_layout_set_font_description(FLayout, Descricao(f));
  // The layout is shared, so a width or ellipsis left by an earlier text is cleared before
  // measuring. The text stays loaded, and TextoPango relies on that.
  pango_layout_set_width(FLayout, -1);
  pango_layout_set_ellipsize(FLayout, PANGO_ELLIPSIZE_NONE);
  pango_layout_set_text(FLayout, aTexto.data(), static_cast<int>(aTexto.size()));
  PangoRectangle logical;
  pango_layout_get_extents(FLayout, nullptr, &logical);
  return static_cast<double>(logical.width) / PANGO_SCALE;
}

// The counterpart of Texto for a text the font cannot show, with the same limit on shrinking. It
// draws the layout LarguraPango has just loaded, so that call must come first.
void Canvas::TextoPango(const Caixa& c, const std::string& aTexto, Fonte f, Alinhamento a) {
  double w = LarguraPango(aTexto, f);
  if (w > c.L) {
    const double fator = c.L / w;
    Fonte menor = f;
    menor.Tamanho = f.Tamanho * std::max(fator * 0.995, kMenor);
    pango_layout_set_font_description(FLayout, Descricao(menor));
    // Below the limit the size stops at kMenor and Pango itself cuts the text at the width of the
    // box.
    if (fator < kMenor) {
      pango_layout_set_width(FLayout, static_cast<int>(c.L * PANGO_SCALE));
      pango_layout_set_ellipsize(FLayout, PANGO_ELLIPSIZE_END);
    }
  }
  PangoRectangle logical;
  // Measured again, since the size or the cut may have changed and the alignment needs the final
  // width.
  pango_layout_get_extents(FLayout, nullptr, &logical);
  w = static_cast<double>(logical.width) / PANGO_SCALE;
  const double h = static_cast<double>(logical.height) / PANGO_SCALE;
  double x = c.X;
  if (a == Alinhamento::Centro) x = c.X + (c.L - w) / 2;
  if (a == Alinhamento::Direita) x = c.X + c.L - w;
  if (!FCr) return;
  // Pango draws from the top left corner of the layout, so no ascent is added here.
  cairo_move_to(FCr, x, c.Y + (c.A - h) / 2);
  pango_cairo_show_layout(FCr, FLayout);
}

std::vector<std::string> Canvas::QuebrarPango(const std::string& aTexto, Fonte f, double aLargura) {
  std::vector<std::string> linhas;
  pango_layout_set_font_description(FLayout, Descricao(f));
  pango_layout_set_ellipsize(FLayout, PANGO_ELLIPSIZE_NONE);
  // Breaks between words, and inside a word only when it does not fit a line by itself.
  pango_layout_set_wrap(FLayout, PANGO_WRAP_WORD_CHAR);
  // A width of zero or below is raised to 1 mm, because Pango reads -1 as no wrapping at all.
  pango_layout_set_width(FLayout, static_cast<int>(std::max(aLargura, 1.0) * PANGO_SCALE));
  pango_layout_set_text(FLayout, aTexto.data(), static_cast<int>(aTexto.size()));
  const int n = pango_layout_get_line_count(FLayout);
  for (int i = 0; i < n; ++i) {
    PangoLayoutLine* line = pango_layout_get_line_readonly(FLayout, i);
    // Pango gives start and length in bytes, so they index the text directly.
    std::string s = aTexto.substr(static_cast<std::size_t>(line->start_index),
                                  static_cast<std::size_t>(line->length));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (!s.empty()) linhas.push_back(std::move(s));
  }
  // Gives the shared layout back without a wrapping width.
  pango_layout_set_width(FLayout, -1);
  return linhas;
}

}  // namespace kel::danfe
