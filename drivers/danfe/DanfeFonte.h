// The model's TrueType faces without their hinting: the glyph outlines, metrics and tables of
// the installed font with the instructions of every glyph and the fpgm, prep and cvt tables
// left out. The PDF embeds subsets of these faces: half the bytes to build and compress on
// every DANFE (hinting is for screens at small sizes; viewers and printers draw the same
// outlines). A face fontconfig would change (synthetic bold, a collection, a font of another
// format) is not made: the canvas then takes cairo's own face of the family.
// Thread safety: the faces' bytes are read once per process and shared read-only; each thread
// makes its own FreeType face of them.
#pragma once

#include <cairo.h>

#include <string>
#include <string_view>

namespace kel::danfe {

// The TrueType font aTtf without glyph instructions and hinting tables; empty when aTtf is not
// a TrueType font this reader takes whole.
std::string FonteSemInstrucoes(std::string_view aTtf);

// A new cairo face (the caller destroys it) of the family's regular or bold face without its
// hinting; null when there is none to make.
cairo_font_face_t* CriarFaceSemInstrucoes(const std::string& aFamilia, bool aNegrito);

}  // namespace kel::danfe
