/* The public header is plain C: a C host includes it and calls the exports. */
#include "kelNFELib.h"

#include <stddef.h>

size_t kelnfe_header_check(void);

size_t kelnfe_header_check(void) {
  kelBSTR (*remover)(const kelOLECHAR*) = RemoverAcentos;
  void (*release)(kelBSTR) = SysFreeString;
  uint32_t (*length)(kelBSTR) = SysStringLen;
  kelBSTR (*alloc)(const kelOLECHAR*, uint32_t) = SysAllocStringLen;
  return (remover != NULL) + (release != NULL) + (length != NULL) + (alloc != NULL);
}
