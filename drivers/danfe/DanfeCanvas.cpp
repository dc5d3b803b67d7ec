#include "DanfeCanvas.h"

#include <cmath>

namespace kel::danfe {

namespace {

constexpr double kPontoMm = 25.4 / 72.0;

// Control characters would break a line the box has no room for.
std::string Limpo(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return out;
}

}  // namespace

Canvas::Canvas(const std::string& aFamilia) : FFamilia(aFamilia) {
  // The thread's own font map: pango's default one is per thread.
  FContext = pango_font_map_create_context(pango_cairo_font_map_get_default());
  cairo_font_options_t* opts = cairo_font_options_create();
  // Unhinted metrics keep the layout the same on the PDF and on the 150 dpi pages.
  cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(FContext, opts);
  cairo_font_options_destroy(opts);
  pango_context_set_round_glyph_positions(FContext, FALSE);
  PangoMatrix m = PANGO_MATRIX_INIT;
  m.xx = m.yy = 1.0 / kPontoMm;
  pango_context_set_matrix(FContext, &m);
  FLayout = pango_layout_new(FContext);
}

Canvas::~Canvas() {
  for (auto& [key, desc] : FFontes) pango_font_description_free(desc);
  g_object_unref(FLayout);
  g_object_unref(FContext);
}

void Canvas::Usar(cairo_t* aCr) { FCr = aCr; }

bool Canvas::FamiliaInstalada() const {
  PangoFontDescription* d = pango_font_description_from_string(FFamilia.c_str());
  pango_font_description_set_family(d, FFamilia.c_str());
  PangoFont* font = pango_font_map_load_font(pango_cairo_font_map_get_default(), FContext, d);
  bool ok = false;
  if (font) {
    PangoFontDescription* got = pango_font_describe(font);
    const char* fam = pango_font_description_get_family(got);
    ok = fam && g_ascii_strcasecmp(fam, FFamilia.c_str()) == 0;
    pango_font_description_free(got);
    g_object_unref(font);
  }
  pango_font_description_free(d);
  return ok;
}

PangoFontDescription* Canvas::Descricao(Fonte f) {
  const std::pair<long, bool> key{std::lround(f.Tamanho * 100), f.Negrito};
  auto it = FFontes.find(key);
  if (it != FFontes.end()) return it->second;
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, FFamilia.c_str());
  pango_font_description_set_weight(d, f.Negrito ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(d, f.Tamanho * kPontoMm * PANGO_SCALE);
  FFontes.emplace(key, d);
  return d;
}

void Canvas::Mostrar(double x, double y) {
  if (!FCr) return;
  cairo_move_to(FCr, x, y);
  pango_cairo_show_layout(FCr, FLayout);
}

void Canvas::Retangulo(const Caixa& c, double aEspessura) {
  if (!FCr) return;
  cairo_set_line_width(FCr, aEspessura);
  cairo_rectangle(FCr, c.X, c.Y, c.L, c.A);
  cairo_stroke(FCr);
}

void Canvas::Preencher(const Caixa& c, double aCinza) {
  if (!FCr) return;
  cairo_set_source_rgb(FCr, aCinza, aCinza, aCinza);
  cairo_rectangle(FCr, c.X, c.Y, c.L, c.A);
  cairo_fill(FCr);
  cairo_set_source_rgb(FCr, 0, 0, 0);
}

void Canvas::Linha(double x1, double y1, double x2, double y2, double aEspessura,
                   bool aTracejada) {
  if (!FCr) return;
  cairo_set_line_width(FCr, aEspessura);
  if (aTracejada) {
    const double dash[] = {1.0, 0.8};
    cairo_set_dash(FCr, dash, 2, 0);
  }
  cairo_move_to(FCr, x1, y1);
  cairo_line_to(FCr, x2, y2);
  cairo_stroke(FCr);
  if (aTracejada) cairo_set_dash(FCr, nullptr, 0, 0);
}

double Canvas::Largura(std::string_view aTexto, Fonte f) {
  const std::string t = Limpo(aTexto);
  pango_layout_set_font_description(FLayout, Descricao(f));
  pango_layout_set_width(FLayout, -1);
  pango_layout_set_ellipsize(FLayout, PANGO_ELLIPSIZE_NONE);
  pango_layout_set_text(FLayout, t.data(), static_cast<int>(t.size()));
  PangoRectangle logical;
  pango_layout_get_extents(FLayout, nullptr, &logical);
  return static_cast<double>(logical.width) / PANGO_SCALE;
}

double Canvas::AlturaLinha(Fonte f) {
  // The logical height of a laid-out line: the font metrics of a context with a matrix come
  // in device units.
  const std::pair<long, bool> key{std::lround(f.Tamanho * 100), f.Negrito};
  if (auto it = FAlturas.find(key); it != FAlturas.end()) return it->second;
  Largura("Ág", f);
  PangoRectangle logical;
  pango_layout_get_extents(FLayout, nullptr, &logical);
  const double h = static_cast<double>(logical.height) / PANGO_SCALE;
  FAlturas.emplace(key, h);
  return h;
}

void Canvas::Texto(const Caixa& c, std::string_view aTexto, Fonte f, Alinhamento a) {
  if (aTexto.empty() || c.L <= 0) return;
  double w = Largura(aTexto, f);
  if (w > c.L) {
    const double fator = c.L / w;
    Fonte menor = f;
    menor.Tamanho = f.Tamanho * std::max(fator * 0.995, 0.6);
    pango_layout_set_font_description(FLayout, Descricao(menor));
    if (fator < 0.6) {
      pango_layout_set_width(FLayout, static_cast<int>(c.L * PANGO_SCALE));
      pango_layout_set_ellipsize(FLayout, PANGO_ELLIPSIZE_END);
    }
  }
  PangoRectangle logical;
  pango_layout_get_extents(FLayout, nullptr, &logical);
  w = static_cast<double>(logical.width) / PANGO_SCALE;
  const double h = static_cast<double>(logical.height) / PANGO_SCALE;
  double x = c.X;
  if (a == Alinhamento::Centro) x = c.X + (c.L - w) / 2;
  if (a == Alinhamento::Direita) x = c.X + c.L - w;
  Mostrar(x, c.Y + (c.A - h) / 2);
}

std::vector<std::string> Canvas::Quebrar(std::string_view aTexto, Fonte f, double aLargura) {
  std::vector<std::string> linhas;
  const std::string t = Limpo(aTexto);
  if (t.empty()) return linhas;
  pango_layout_set_font_description(FLayout, Descricao(f));
  pango_layout_set_ellipsize(FLayout, PANGO_ELLIPSIZE_NONE);
  pango_layout_set_wrap(FLayout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_width(FLayout, static_cast<int>(std::max(aLargura, 1.0) * PANGO_SCALE));
  pango_layout_set_text(FLayout, t.data(), static_cast<int>(t.size()));
  const int n = pango_layout_get_line_count(FLayout);
  linhas.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    PangoLayoutLine* line = pango_layout_get_line_readonly(FLayout, i);
    std::string s = t.substr(static_cast<std::size_t>(line->start_index),
                             static_cast<std::size_t>(line->length));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    linhas.push_back(std::move(s));
  }
  pango_layout_set_width(FLayout, -1);
  return linhas;
}

void Canvas::Paragrafo(const Caixa& c, std::string_view aTexto, Fonte f, double aPasso,
                       Alinhamento a) {
  const std::vector<std::string> linhas = Quebrar(aTexto, f, c.L);
  const auto cabem = static_cast<std::size_t>(std::max(1.0, std::floor((c.A + 0.01) / aPasso)));
  for (std::size_t i = 0; i < linhas.size() && i < cabem; ++i) {
    std::string s = linhas[i];
    if (i + 1 == cabem && linhas.size() > cabem) s += "…";
    Texto({c.X, c.Y + static_cast<double>(i) * aPasso, c.L, aPasso}, s, f, a);
  }
}

void Canvas::TextoGirado(const Caixa& c, std::string_view aTexto, Fonte f, double aGraus,
                         double aCinza) {
  if (!FCr || aTexto.empty()) return;
  const double w = Largura(aTexto, f);
  PangoRectangle logical;
  pango_layout_get_extents(FLayout, nullptr, &logical);
  const double h = static_cast<double>(logical.height) / PANGO_SCALE;
  cairo_save(FCr);
  cairo_translate(FCr, c.X + c.L / 2, c.Y + c.A / 2);
  cairo_rotate(FCr, aGraus * M_PI / 180.0);
  cairo_set_source_rgb(FCr, aCinza, aCinza, aCinza);
  Mostrar(-w / 2, -h / 2);
  cairo_restore(FCr);
}

}  // namespace kel::danfe
