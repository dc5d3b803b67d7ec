/* A C host of the status-code form: an access key, accents replaced, and one failure that comes
 * back as a status with the exception's class and message. Exits 0 when all three behave. */
#include <stdio.h>
#include <string.h>

#include "kelNFELib.h"

/* The hosts' texts are plain ASCII (or Latin-1 for the accents), so a byte widens to a unit. */
static void Widen(const char* aText, kelOLECHAR* aOut, size_t aSize) {
  size_t i = 0;
  for (; aText[i] && i + 1 < aSize; ++i) aOut[i] = (unsigned char)aText[i];
  aOut[i] = 0;
}

static void Narrow(kelBSTR aText, char* aOut, size_t aSize) {
  size_t i = 0;
  uint32_t n = aText ? SysStringLen(aText) : 0;
  for (; i < n && i + 1 < aSize; ++i) aOut[i] = aText[i] < 128 ? (char)aText[i] : '?';
  aOut[i] = 0;
}

int main(void) {
  kelOLECHAR date[16], uf[4], cnpj[16], model[4], serie[4], number[16], code[16], tp[4];
  kelOLECHAR text[64];
  kelBSTR result = 0;
  kelError error = {0, 0};
  char out[128], cls[64];
  int failures = 0;

  Widen("2011-04-15", date, 16); Widen("35", uf, 4); Widen("12345678000195", cnpj, 16);
  Widen("55", model, 4); Widen("1", serie, 4); Widen("123", number, 16); Widen("1234", code, 16);
  Widen("1", tp, 4);
  if (kelc_CalculaChaveNFe(date, uf, cnpj, model, serie, number, code, tp, &result, &error) !=
      KELNFE_OK) {
    Narrow(error.Message, out, sizeof out);
    fprintf(stderr, "CalculaChaveNFe failed: %s\n", out);
    kelFreeError(&error);
    return 1;
  }
  Narrow(result, out, sizeof out);
  SysFreeString(result);
  printf("key %s\n", out);
  if (strcmp(out, "35110412345678000195550010000001231000012343") != 0) ++failures;

  /* "Ação às vésperas" in Latin-1. */
  Widen("A\xe7\xe3o \xe0s v\xe9speras", text, 64);
  if (kelc_RemoverAcentos(text, &result, &error) != KELNFE_OK) return 1;
  Narrow(result, out, sizeof out);
  SysFreeString(result);
  printf("plain %s\n", out);
  if (strcmp(out, "Acao as vesperas") != 0) ++failures;

  /* A nine-digit numeric code does not fit the key: a status, never an exception. */
  Widen("123456789", code, 16);
  result = 0;
  if (kelc_CalculaChaveNFe(date, uf, cnpj, model, serie, number, code, tp, &result, &error) !=
          KELNFE_ERROR || result != 0) {
    ++failures;
  } else {
    Narrow(error.ClassName, cls, sizeof cls);
    Narrow(error.Message, out, sizeof out);
    printf("error %s: %s\n", cls, out);
    if (strcmp(cls, "EkelCheckParams") != 0 || strstr(out, "123456789") == 0) ++failures;
  }
  kelFreeError(&error);
  if (error.ClassName || error.Message) ++failures;
  return failures == 0 ? 0 : 1;
}
