/* kelNFeLib public C interface: the exported functions and the OLE-string functions.
 * Every text argument is a zero-terminated UTF-16 string (a null pointer reads as empty);
 * every text result is a new OLE string that the caller frees with SysFreeString; an empty
 * result is a null pointer. Failures are C++ exceptions (see kelNFELib.hpp), never a return. */
#ifndef KELNFELIB_H
#define KELNFELIB_H

#include <stdint.h>

#if defined(__GNUC__)
#define KELNFE_API __attribute__((visibility("default")))
#else
#define KELNFE_API
#endif

#ifdef __cplusplus
extern "C" {
typedef char16_t kelOLECHAR;
#else
typedef uint_least16_t kelOLECHAR;
#endif

/* An OLE string points at its UTF-16 data; a 4-byte byte length stands before it and a
 * terminating 0 after it. */
typedef kelOLECHAR* kelBSTR;

KELNFE_API kelBSTR SysAllocStringLen(const kelOLECHAR* aText, uint32_t aLength);
KELNFE_API void SysFreeString(kelBSTR aText);
KELNFE_API uint32_t SysStringLen(kelBSTR aText);

/* Replaces the accented letters of aTexto by plain ones. */
KELNFE_API kelBSTR RemoverAcentos(const kelOLECHAR* aTexto);

#ifdef __cplusplus
}
#endif

#endif /* KELNFELIB_H */
