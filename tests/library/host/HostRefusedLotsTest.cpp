// Lots whose conversion is refused half-way, through both forms of the conversion export: a
// detail record outside its item with a value outside its list once ended the host's process
// (a second exception left a destructor while the first unwound).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "library/host/HostProgram.h"

namespace kel::host {
namespace {

using ::testing::HasSubstr;

TEST(HostRefusedLots, DetailOutsideItsItemWithARefusedValueFailsInBothForms) {
  HostProgram p(std::map<std::string, std::string>{{"NomeCertificado", ""}});  // converting signs nothing
  const std::u16string cfg = U16(p.Config()), vazio;
  p.Write("exemplo-mais-I18.txt", p.Read(HostProgram::Installation() + "Exemplos/lote-tres-notas.txt") +
                                      "I18||||XX|\n");
  const struct {
    std::string Lot;  // a file name or the text
    int32_t Layout;
    const char* Value;
  } cases[] = {
      {"A\nI18||||9\n", 2, "9"},
      {p.Dir() + "exemplo-mais-I18.txt", 2, "XX"},
      {"INCLUIR\nINCLUIRPARTE=DI\nUFDesemb_I22=XX\nSALVAR\n", 1, "XX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Lot);
    const std::u16string lot = U16(c.Lot);
    const std::string refused = std::string("Conteúdo ") + c.Value + " é inválido para o campo UFDesemb_I22";
    try {
      Take(p, KEL_EXPORT(p, ConverterLoteParaXml)(lot.c_str(), cfg.c_str(), c.Layout, vazio.c_str()));
      ADD_FAILURE() << "converted";
    } catch (const std::exception& e) {
      EXPECT_THAT(e.what(), HasSubstr(refused));
    }
    kelBSTR result = reinterpret_cast<kelBSTR>(&p);
    kelError error{};
    EXPECT_EQ(KEL_EXPORT(p, kelc_ConverterLoteParaXml)(lot.c_str(), cfg.c_str(), c.Layout, vazio.c_str(),
                                                       &result, &error),
              KELNFE_ERROR);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(U8(error.ClassName), "EkelDataSetException");
    EXPECT_THAT(U8(error.Message), HasSubstr(refused));
    KEL_EXPORT(p, kelFreeError)(&error);
  }
}

}  // namespace
}  // namespace kel::host
