// The canvas's pieces below the layout: the faces without hinting keep every glyph's outline
// and advance of the installed font, a font the reader does not take whole gives none, and
// box outlines stroked as shared edges still close every box.
#include <cairo-ft.h>
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "DanfeCanvas.h"
#include "DanfeFonte.h"

namespace kel::danfe {
namespace {

std::string Ler(const std::string& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The tags of a TrueType file's table directory.
std::string Tabelas(const std::string& f) {
  std::string tags;
  const std::size_t n = (static_cast<unsigned char>(f[4]) << 8) | static_cast<unsigned char>(f[5]);
  for (std::size_t i = 0; i < n; ++i) tags += f.substr(12 + 16 * i, 4) + ",";
  return tags;
}

struct Library {
  Library() { FT_Init_FreeType(&L); }
  ~Library() { FT_Done_FreeType(L); }
  FT_Library L = nullptr;
};

TEST(DanfeFonte, TheFaceWithoutHintingHasEveryOutlineAndAdvanceOfTheFont) {
  Library lib;
  for (const char* file : {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                           "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"}) {
    SCOPED_TRACE(file);
    const std::string ttf = Ler(file);
    ASSERT_FALSE(ttf.empty());
    const std::string sem = FonteSemInstrucoes(ttf);
    ASSERT_FALSE(sem.empty());
    EXPECT_LT(sem.size(), ttf.size() * 3 / 4);
    for (const char* t : {"fpgm", "prep", "cvt "}) {
      EXPECT_NE(Tabelas(ttf).find(t), std::string::npos) << t;
      EXPECT_EQ(Tabelas(sem).find(t), std::string::npos) << t;
    }
    FT_Face a = nullptr, b = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(lib.L, reinterpret_cast<const FT_Byte*>(ttf.data()),
                                 static_cast<FT_Long>(ttf.size()), 0, &a),
              0);
    ASSERT_EQ(FT_New_Memory_Face(lib.L, reinterpret_cast<const FT_Byte*>(sem.data()),
                                 static_cast<FT_Long>(sem.size()), 0, &b),
              0);
    ASSERT_EQ(a->num_glyphs, b->num_glyphs);
    EXPECT_STREQ(a->family_name, b->family_name);
    int compostos = 0;
    for (FT_Long g = 0; g < a->num_glyphs; ++g) {
      // Unscaled, unhinted and with composites kept whole: the stored data itself.
      const FT_Int32 flags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_RECURSE;
      ASSERT_EQ(FT_Load_Glyph(a, static_cast<FT_UInt>(g), flags), 0) << g;
      ASSERT_EQ(FT_Load_Glyph(b, static_cast<FT_UInt>(g), flags), 0) << g;
      const FT_GlyphSlot x = a->glyph, y = b->glyph;
      ASSERT_EQ(x->format, y->format) << g;
      EXPECT_EQ(x->advance.x, y->advance.x) << g;
      if (x->format == FT_GLYPH_FORMAT_COMPOSITE) {
        ++compostos;
        ASSERT_EQ(x->num_subglyphs, y->num_subglyphs) << g;
        continue;
      }
      ASSERT_EQ(x->outline.n_points, y->outline.n_points) << g;
      ASSERT_EQ(x->outline.n_contours, y->outline.n_contours) << g;
      for (int p = 0; p < x->outline.n_points; ++p) {
        ASSERT_EQ(x->outline.points[p].x, y->outline.points[p].x) << g;
        ASSERT_EQ(x->outline.points[p].y, y->outline.points[p].y) << g;
        ASSERT_EQ(x->outline.tags[p] & 1, y->outline.tags[p] & 1) << g;
      }
    }
    EXPECT_GT(compostos, 0);  // the accented letters are composites
    FT_Done_Face(a);
    FT_Done_Face(b);
  }
}

TEST(DanfeFonte, AFontTheReaderDoesNotTakeWholeGivesNone) {
  const std::string ttf = Ler("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
  ASSERT_GT(ttf.size(), 1000u);
  std::string semGlyf = ttf;
  semGlyf.replace(semGlyf.find("glyf"), 4, "xxxx");  // a directory without the outlines
  std::string foraDoArquivo = ttf;
  const std::size_t loca = foraDoArquivo.find("loca");
  foraDoArquivo[loca + 8] = '\x7F';  // the table's offset past the end of the file
  const struct {
    const char* Nome;
    std::string Bytes;
  } casos[] = {
      {"vazio", ""},
      {"cortado no diretório", ttf.substr(0, 40)},
      {"CFF (OTTO)", "OTTO" + ttf.substr(4)},
      {"sem glyf", semGlyf},
      {"tabela fora do arquivo", foraDoArquivo},
      {"cortado nos contornos", ttf.substr(0, ttf.size() / 2)},
  };
  for (const auto& c : casos) EXPECT_EQ(FonteSemInstrucoes(c.Bytes), "") << c.Nome;
  // A family fontconfig does not have as a TrueType face of its own gives no face either,
  // and the canvas falls back to cairo's.
  cairo_font_face_t* f = CriarFaceSemInstrucoes("Liberation Sans", true);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(cairo_font_face_get_type(f), CAIRO_FONT_TYPE_FT);
  cairo_font_face_destroy(f);
}

// Two boxes side by side and one below: the shared edges are drawn, the outer corners are
// closed, the insides stay white.
TEST(DanfeCanvas, SharedEdgesAreDrawnOnceAndCornersStayClosed) {
  constexpr int kLado = 1000;
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> s(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, kLado, kLado), cairo_surface_destroy);
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(s.get()), cairo_destroy);
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  // 1 mm = 20 pixels; the outline is 0.2 mm (4 pixels) wide.
  cairo_scale(cr.get(), 20, 20);
  Canvas c("Liberation Sans");
  c.Usar(cr.get());
  c.Retangulo({5, 5, 20, 10});
  c.Retangulo({25, 5, 15, 10});
  c.Retangulo({5, 15, 35, 10});
  c.Concluir();
  c.Usar(nullptr);
  cairo_surface_flush(s.get());
  const unsigned char* d = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  // Darkness of the pixel at (x, y) millimetres: the blue byte of the RGB24 pixel, inverted.
  auto escuro = [&](double x, double y) {
    const int px = static_cast<int>(x * 20), py = static_cast<int>(y * 20);
    return 255 - d[py * stride + px * 4];
  };
  for (const auto& [x, y] : {std::pair{5.0, 5.0},
                             {40.0, 5.0},
                             {5.0, 25.0},
                             {40.0, 25.0},  // corners
                             {25.0, 10.0},
                             {25.0, 5.0},
                             {25.0, 15.0},  // shared
                             {15.0, 15.0},
                             {32.0, 15.0},
                             {5.0, 15.0},
                             {40.0, 15.0}})
    EXPECT_GT(escuro(x - 0.075, y - 0.075), 200) << x << "," << y;  // the outer quarter too
  for (const auto& [x, y] : {std::pair{15.0, 10.0}, {32.0, 10.0}, {20.0, 20.0}, {30.0, 30.0}})
    EXPECT_EQ(escuro(x, y), 0) << x << "," << y;
}

}  // namespace
}  // namespace kel::danfe
