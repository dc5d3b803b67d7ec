/*
 * Builds cairo font faces from installed TrueType fonts after taking the glyph instructions out of
 * them. CriarFaceSemInstrucoes gets a file name from ArquivoDaFonte, passes the file's bytes
 * through FonteSemInstrucoes and keeps the result in a process-wide map by family and weight.
 * FreeType reads each face straight from the stored string, so an entry must not change once it is
 * filled. One lock guards the map and the making and freeing of faces; LiberarFace takes it again
 * when cairo gives a face up.
 */
#include "DanfeFonte.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/certstore/NoDestructor.h"
#include "platform/rtl/Files.h"

namespace kel::danfe {

namespace {

// Big-endian fields of the font file.
uint16_t U16(std::string_view s, std::size_t at) {
  // The bytes go through unsigned char because a plain char may be signed and would spread its
  // sign into the high bits. Bounds are not checked: the caller must know that at + 1 lies inside
  // s.
  return static_cast<uint16_t>((static_cast<unsigned char>(s[at]) << 8) |
                               static_cast<unsigned char>(s[at + 1]));
}
uint32_t U32(std::string_view s, std::size_t at) {
  return (static_cast<uint32_t>(U16(s, at)) << 16) | U16(s, at + 2);
}
void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, static_cast<uint16_t>(v >> 16));
  Put16(s, static_cast<uint16_t>(v & 0xFFFF));
}
void Set16(std::string& s, std::size_t at, uint16_t v) {
  s[at] = static_cast<char>(v >> 8);
  s[at + 1] = static_cast<char>(v & 0xFF);
}

// Sum of the table's big-endian 32-bit words modulo 2^32. A tail of one to three bytes counts as
// if filled up with zeros: 00 00 00 01 02 gives 1 + 0x02000000 = 0x02000001.
uint32_t CheckSum(std::string_view t) {
  uint32_t sum = 0;
  std::size_t i = 0;
  for (; i + 4 <= t.size(); i += 4) sum += U32(t, i);
  uint32_t last = 0;
  for (std::size_t k = 0; k < 4; ++k)
    last = (last << 8) | (i + k < t.size() ? static_cast<unsigned char>(t[i + k]) : 0u);
  return sum + last;
}

// Appends glyph g without its instructions; false when its data is malformed. A simple glyph
// loses the bytes after its contour ends; a composite the WE_HAVE_INSTRUCTIONS flag of its
// components and the instructions after the last one.
bool GlifoSemInstrucoes(std::string_view g, std::string& aOut) {
  if (g.empty()) return true;
  if (g.size() < 10) return false;
  // The count is signed: a negative one marks a composite glyph, which has no contours of its own.
  const auto contornos = static_cast<int16_t>(U16(g, 0));
  if (contornos >= 0) {
    // Ten header bytes and one 16-bit end point per contour lead to the instruction length: with 2
    // contours it stands at byte 14. A length of 0 is written there, and the copy goes on after
    // the n instruction bytes.
    const std::size_t ins = 10 + 2 * static_cast<std::size_t>(contornos);
    if (ins + 2 > g.size()) return false;
    const std::size_t n = U16(g, ins);
    if (ins + 2 + n > g.size()) return false;
    aOut.append(g.substr(0, ins));
    Put16(aOut, 0);
    aOut.append(g.substr(ins + 2 + n));
    return true;
  }
  constexpr uint16_t kWords = 0x0001, kScale = 0x0008, kMore = 0x0020, kXYScale = 0x0040,
                     kTwoByTwo = 0x0080, kInstructions = 0x0100;
  const std::size_t start = aOut.size();
  aOut.append(g.substr(0, 10));
  for (std::size_t at = 10;;) {
    // aOut already holds the glyph's header and perhaps some components, so a failure cuts it back
    // to its length on entry.
    if (at + 4 > g.size()) return aOut.resize(start), false;
    const uint16_t flags = U16(g, at);
    // Flags and glyph index take 4 bytes, the arguments 2 or 4, a scale 2, 4 or 8: word arguments
    // with one scale make 4 + 4 + 2 = 10.
    std::size_t len = 4 + ((flags & kWords) ? 4 : 2);
    if (flags & kScale)
      len += 2;
    else if (flags & kXYScale)
      len += 4;
    else if (flags & kTwoByTwo)
      len += 8;
    if (at + len > g.size()) return aOut.resize(start), false;
    const std::size_t component = aOut.size();
    aOut.append(g.substr(at, len));
    // What follows the last component is not copied, so a flag left set would send a reader
    // looking for instructions that are gone.
    Set16(aOut, component, static_cast<uint16_t>(flags & ~kInstructions));
    at += len;
    if (!(flags & kMore)) return true;
  }
}

// The faces' bytes per family and weight, read once; FreeType's library, whose faces are made
// and freed under the same lock (a library is not safe for two threads at once).
struct Fontes {
  std::mutex Lock;
  // An empty value records that no usable font was found. Map nodes stay where they are when
  // others are added, which keeps the pointers FreeType holds valid.
  std::map<std::pair<std::string, bool>, std::string> Bytes;
  FT_Library Biblioteca = nullptr;
};

Fontes& Processo() {
  // Never destroyed: a cairo face may be freed by cairo's caches after any canvas, at exit too.
  static certstore::NoDestructor<Fontes> f;
  return *f;
}

// The file fontconfig gives the family at the weight, when it is the font itself: no
// synthetic bold of another weight, no face inside a collection.
std::string ArquivoDaFonte(const std::string& aFamilia, bool aNegrito) {
  struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
  };
  using PatternPtr = std::unique_ptr<FcPattern, PatternFree>;
  PatternPtr pat(FcPatternCreate());
  if (!pat) return {};
  FcPatternAddString(pat.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(aFamilia.c_str()));
  FcPatternAddInteger(pat.get(), FC_WEIGHT, aNegrito ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat.get(), FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pat.get(), FcMatchPattern);
  FcDefaultSubstitute(pat.get());
  FcResult r;
  PatternPtr m(FcFontMatch(nullptr, pat.get(), &r));
  FcChar8* file = nullptr;
  int index = -1;
  FcBool embolden = FcFalse;
  if (!m || FcPatternGetString(m.get(), FC_FILE, 0, &file) != FcResultMatch ||
      FcPatternGetInteger(m.get(), FC_INDEX, 0, &index) != FcResultMatch || index != 0)
    return {};
  if (FcPatternGetBool(m.get(), FC_EMBOLDEN, 0, &embolden) == FcResultMatch && embolden) return {};
  // file points into the pattern m; the returned string is made from it before m is freed.
  return reinterpret_cast<const char*>(file);
}

// Only the address matters: cairo tells attached user data apart by it.
cairo_user_data_key_t kChaveFace;

void LiberarFace(void* aFace) {
  Fontes& f = Processo();
  std::lock_guard<std::mutex> guard(f.Lock);
  FT_Done_Face(static_cast<FT_Face>(aFace));
}

}  // namespace

std::string FonteSemInstrucoes(std::string_view f) {
  if (f.size() < 12 || U32(f, 0) != 0x00010000) return {};
  const std::size_t n = U16(f, 4);
  if (12 + 16 * n > f.size()) return {};
  // Tags in byte order, as the table directory lists them.
  std::map<std::string, std::string> tabelas;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t e = 12 + 16 * i;
    const uint32_t off = U32(f, e + 8), len = U32(f, e + 12);
    // Written as a subtraction because off + len could wrap in 32 bits: 0xFFFFFFF0 + 0x20 is 0x10.
    if (off > f.size() || len > f.size() - off) return {};
    tabelas[std::string(f.substr(e, 4))] = std::string(f.substr(off, len));
  }
  for (const char* t : {"head", "loca", "glyf", "maxp", "hmtx", "hhea", "cmap"})
    if (!tabelas.contains(t)) return {};
  std::string& head = tabelas["head"];
  std::string& maxp = tabelas["maxp"];
  if (head.size() < 54 || maxp.size() < 6) return {};
  const bool longa = U16(head, 50) == 1;
  const std::size_t glifos = U16(maxp, 4);
  const std::string& loca = tabelas["loca"];
  const std::string& glyf = tabelas["glyf"];
  // There is one offset more than there are glyphs, since a glyph ends where the next begins.
  // Short offsets are stored halved: 30 means byte 60.
  if (loca.size() < (glifos + 1) * (longa ? 4 : 2)) return {};
  auto inicio = [&](std::size_t i) -> std::size_t {
    return longa ? U32(loca, 4 * i) : 2 * std::size_t{U16(loca, 2 * i)};
  };
  std::string novoGlyf, novaLoca;
  novoGlyf.reserve(glyf.size());
  for (std::size_t i = 0; i < glifos; ++i) {
    Put32(novaLoca, static_cast<uint32_t>(novoGlyf.size()));
    const std::size_t a = inicio(i), b = inicio(i + 1);
    if (a > b || b > glyf.size()) return {};
    if (!GlifoSemInstrucoes(std::string_view(glyf).substr(a, b - a), novoGlyf)) return {};
    while (novoGlyf.size() % 4) novoGlyf += '\0';
  }
  Put32(novaLoca, static_cast<uint32_t>(novoGlyf.size()));
  // loca and glyf refer to these same map entries, so inicio must not be called from here on.
  tabelas["glyf"] = std::move(novoGlyf);
  tabelas["loca"] = std::move(novaLoca);
  Set16(head, 50, 1);  // long offsets
  Set16(head, 8, 0);   // checkSumAdjustment: not kept up to date
  Set16(head, 10, 0);
  if (maxp.size() >= 28) Set16(maxp, 26, 0);  // maxSizeOfInstructions
  for (const char* t : {"fpgm", "prep", "cvt ", "hdmx", "LTSH", "VDMX"}) tabelas.erase(t);

  const auto m = static_cast<uint16_t>(tabelas.size());
  // The header repeats the table count in forms made for binary search: 10 tables give a power of
  // 8, hence 128, 3 and (10 - 8) * 16 = 32.
  uint16_t potencia = 1, expoente = 0;
  while (potencia * 2 <= m) {
    potencia = static_cast<uint16_t>(potencia * 2);
    ++expoente;
  }
  std::string out;
  Put32(out, 0x00010000);
  Put16(out, m);
  Put16(out, static_cast<uint16_t>(potencia * 16));
  Put16(out, expoente);
  Put16(out, static_cast<uint16_t>((m - potencia) * 16));
  // Offsets count from the start of the file: with 10 tables the first one lies at 12 + 160 = 172.
  const std::size_t base = 12 + 16 * tabelas.size();
  std::string corpo;
  for (const auto& [tag, t] : tabelas) {
    out += tag;
    Put32(out, CheckSum(t));
    Put32(out, static_cast<uint32_t>(base + corpo.size()));
    Put32(out, static_cast<uint32_t>(t.size()));
    corpo += t;
    while (corpo.size() % 4) corpo += '\0';
  }
  return out + corpo;
}

cairo_font_face_t* CriarFaceSemInstrucoes(const std::string& aFamilia, bool aNegrito) {
  Fontes& f = Processo();
  std::lock_guard<std::mutex> guard(f.Lock);
  auto [it, nova] = f.Bytes.try_emplace({aFamilia, aNegrito});
  // Only the first request for a family and weight reads the disk; a failed attempt leaves the
  // entry empty and later calls return null at once.
  if (nova) {
    const std::string file = ArquivoDaFonte(aFamilia, aNegrito);
    std::string ttf;
    if (!file.empty() && rtl::ReadFileBytes(file, ttf)) it->second = FonteSemInstrucoes(ttf);
  }
  const std::string& bytes = it->second;
  if (bytes.empty()) return nullptr;
  if (!f.Biblioteca && FT_Init_FreeType(&f.Biblioteca) != 0) {
    f.Biblioteca = nullptr;
    return nullptr;
  }
  FT_Face face = nullptr;
  // The bytes stay in the map for the process: FreeType reads the face from them.
  if (FT_New_Memory_Face(f.Biblioteca, reinterpret_cast<const FT_Byte*>(bytes.data()),
                         static_cast<FT_Long>(bytes.size()), 0, &face) != 0)
    return nullptr;
  cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(face, 0);
  if (cairo_font_face_status(cf) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(cf, &kChaveFace, face, LiberarFace) != CAIRO_STATUS_SUCCESS) {
    // LiberarFace was not attached on this path, so destroying cf does not call it, which would
    // block on the lock held here. The FreeType face is freed by hand instead.
    cairo_font_face_destroy(cf);
    FT_Done_Face(face);
    return nullptr;
  }
  return cf;
}

}  // namespace kel::danfe
