/* A plain C host of the second form: a status and a message from a failing call, a result
 * from a good one, both freed through the library. Exits 0 when every check held. */
#include "kelNFELib.h"

#include <stdio.h>
#include <string.h>

static int failures = 0;

#define CHECK(cond)                                                \
  do {                                                             \
    if (!(cond)) {                                                 \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond);   \
      ++failures;                                                  \
    }                                                              \
  } while (0)

/* ASCII text of the library's UTF-16 into a C string ('?' for the rest). */
static void Ascii(kelBSTR aText, char* aOut, size_t aSize) {
  size_t i = 0;
  if (aText)
    for (; aText[i] && i + 1 < aSize; ++i) aOut[i] = aText[i] < 128 ? (char)aText[i] : '?';
  aOut[i] = 0;
}

static const kelOLECHAR* Wide(const char* aText, kelOLECHAR* aOut) {
  size_t i = 0;
  for (; aText[i]; ++i) aOut[i] = (kelOLECHAR)(unsigned char)aText[i];
  aOut[i] = 0;
  return aOut;
}

int main(void) {
  kelOLECHAR d[16], uf[4], cnpj[16], mod[4], serie[4], nr[12], cod[12], tp[4];
  kelBSTR key = NULL;
  kelError error = {NULL, NULL};
  char text[256];
  int32_t status;

  status = kelc_CalculaChaveNFe(Wide("2011-10-31", d), Wide("35", uf),
                                Wide("12345678000195", cnpj), Wide("55", mod), Wide("1", serie),
                                Wide("123", nr), Wide("1234", cod), Wide("1", tp), &key, &error);
  CHECK(status == KELNFE_OK);
  CHECK(error.ClassName == NULL && error.Message == NULL);
  Ascii(key, text, sizeof text);
  CHECK(strcmp(text, "35111012345678000195550010000001231000012341") == 0);
  CHECK(SysStringLen(key) == 44);
  SysFreeString(key);

  key = (kelBSTR)&status;
  status = kelc_StatusDoServico(NULL, 3, &key, &error);
  CHECK(status == KELNFE_ERROR);
  CHECK(key == NULL);
  Ascii(error.ClassName, text, sizeof text);
  CHECK(strcmp(text, "EkelNFeCheckParams") == 0);
  Ascii(error.Message, text, sizeof text);
  CHECK(strcmp(text, "Tipos de Emiss?o (1-Normal / 2-SCAN)") == 0);
  kelFreeError(&error);
  CHECK(error.ClassName == NULL && error.Message == NULL);

  {
    const kelOLECHAR lone[] = {0xDC00, 0};
    status = kelc_RemoverAcentos(lone, NULL, &error);
    CHECK(status == KELNFE_ERROR);
    Ascii(error.ClassName, text, sizeof text);
    CHECK(strcmp(text, "EConvertError") == 0);
    kelFreeError(&error);
    /* No place for the failure: the status alone. */
    CHECK(kelc_RemoverAcentos(lone, NULL, NULL) == KELNFE_ERROR);
  }

  if (failures == 0) printf("second form: all checks held\n");
  return failures == 0 ? 0 : 1;
}
