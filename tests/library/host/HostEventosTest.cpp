// The exports of manual 7.0's events and of the distribution of documents, as a host calls
// them: each argument where it belongs (read back from the checks it meets), null arguments
// that fail as the library's exceptions, and the second form's status, class and message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "library/host/HostProgram.h"

namespace kel::host {
namespace {

using ::testing::HasSubstr;

// Each case gives one argument a value that a check refuses and expects that check's own message.
// Most messages quote the value back, so two arguments swapped on the way through the export would
// bring out a different text. The certificate is imported first, and the ASSERT ends the test
// there if that fails.
TEST(HostEventos, ExportsHandTheirArgumentsInOrder) {
  HostProgram p(std::map<std::string, std::string>{{"VersaoManual", "7.0"}});
  const std::u16string pfx = U16(HostProgram::Pfx().File), senha = U16(HostProgram::Pfx().Password);
  ASSERT_EQ(Take(p, KEL_EXPORT(p, ImportarCertificado)(pfx.c_str(), senha.c_str(), 0)),
            HostProgram::Pfx().Thumbprint);
  const std::u16string cfg = U16(p.Config()),
                       chave = U16("35260712345678000195550010000001231000012340"),
                       curta = U16("curta"), texto = U16("Corrigir o numero do pedido"),
                       nsu = U16("12a"), vazio = U16("");
  const kelOLECHAR* c = cfg.c_str();
  // The second argument of DistribuicaoDFe is read by the type before it: type 2 takes it as an
  // NSU and refuses "12a", type 3 takes it as a key and refuses the correction text. Type 9 is
  // refused for itself.
  struct Case {
    const char* Name;
    std::function<void()> Call;
    std::string Expected;
  } cases[] = {
      {"EnviarCartaCorrecao texto",
       [&] { Take(p, KEL_EXPORT(p, EnviarCartaCorrecao)(chave.c_str(), curta.c_str(), 1, c, 1)); },
       "O texto da Carta de Correção deve conter de 15 a 1000 caracteres (tem 5): curta"},
      {"EnviarCartaCorrecao sequência",
       [&] { Take(p, KEL_EXPORT(p, EnviarCartaCorrecao)(chave.c_str(), texto.c_str(), 21, c, 1)); },
       "O número de sequência do evento deve ser de 1 a 20: 21"},
      {"EnviarCartaCorrecao chave",
       [&] { Take(p, KEL_EXPORT(p, EnviarCartaCorrecao)(texto.c_str(), texto.c_str(), 1, c, 1)); },
       "Chave da NFe inválida: Corrigir o numero do pedido"},
      {"EnviarCartaCorrecao tipo",
       [&] { Take(p, KEL_EXPORT(p, EnviarCartaCorrecao)(chave.c_str(), texto.c_str(), 1, c, 3)); },
       "Tipos de Emissão (1-Normal / 2-SCAN)"},
      {"DistribuicaoDFe tipo",
       [&] { Take(p, KEL_EXPORT(p, DistribuicaoDFe)(9, vazio.c_str(), c)); },
       "Tipo de consulta da distribuição inválido"},
      {"DistribuicaoDFe NSU", [&] { Take(p, KEL_EXPORT(p, DistribuicaoDFe)(2, nsu.c_str(), c)); },
       "O NSU deve ter de 1 a 15 dígitos: 12a"},
      {"DistribuicaoDFe chave",
       [&] { Take(p, KEL_EXPORT(p, DistribuicaoDFe)(3, texto.c_str(), c)); },
       "Chave da NFe inválida: Corrigir o numero do pedido"},
  };
  for (const Case& k : cases) EXPECT_THAT(Failure(k.Call), HasSubstr(k.Expected)) << k.Name;

  // These calls may fail in any way that derives from std::exception. Only the marker that Failure
  // gives for another kind of exception is ruled out.
  const kelOLECHAR* n = nullptr;
  EXPECT_NE(Failure([&] { Take(p, KEL_EXPORT(p, EnviarCartaCorrecao)(n, n, 0, n, 1)); }),
            "(not a std::exception)");
  EXPECT_NE(Failure([&] { Take(p, KEL_EXPORT(p, DistribuicaoDFe)(1, n, n)); }),
            "(not a std::exception)");

  kelError error{nullptr, nullptr};
  // The result starts as a pointer that is no string, so the nullptr expected after the failure
  // shows that the export wrote it and neither kept nor freed the old value.
  kelBSTR result = reinterpret_cast<kelBSTR>(&p);
  EXPECT_EQ(KEL_EXPORT(p, kelc_EnviarCartaCorrecao)(chave.c_str(), curta.c_str(), 1, c, 1, &result,
                                                    &error),
            KELNFE_ERROR);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(U8(error.ClassName), "EkelNFeCheckParams");
  EXPECT_THAT(U8(error.Message), HasSubstr("(tem 5)"));
  KEL_EXPORT(p, kelFreeError)(&error);
  // The second argument is null as well, yet the class is still the parameter check's.
  // kelFreeError comes between the two calls because each failure puts newly allocated strings
  // into the same struct.
  EXPECT_EQ(KEL_EXPORT(p, kelc_DistribuicaoDFe)(9, nullptr, c, &result, &error), KELNFE_ERROR);
  EXPECT_EQ(U8(error.ClassName), "EkelNFeCheckParams");
  KEL_EXPORT(p, kelFreeError)(&error);
}

}  // namespace
}  // namespace kel::host
