// Lots whose conversion loses or refuses something, through both forms of the conversion
// exports: a detail record outside its item with a value outside its list once ended the
// host's process (a second exception left a destructor while the first unwound). The record
// is an entry of the list; the lot gives its notes or a clear failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "library/host/HostProgram.h"

namespace kel::host {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(HostRefusedLots, DetailOutsideItsItemIsAnEntryInBothForms) {
  HostProgram p(std::map<std::string, std::string>{{"NomeCertificado", ""}});  // converting signs nothing
  const std::u16string cfg = U16(p.Config()), vazio;
  p.Write("exemplo-mais-I18.txt", p.Read(HostProgram::Installation() + "Exemplos/lote-tres-notas.txt") +
                                      "I18||||XX|\n");
  const struct {
    std::string Lot;  // a file name or the text
    int32_t Layout;
    const char* Failure;  // null: the lot converts
    const char* Entry;    // the first entry; null: none
    const char* Lines;    // of the entries
  } cases[] = {
      // The I18, then the note without items, which cannot be written without its issuer.
      {"A\nI18||||9\n", 2, "O campo CNPJ:  deve ser um número Inteiro",
       "EXCEPTION, EkelNFeCheckTXT, O registro I18 está fora de um item", "2\r\n1\r\n"},
      {p.Dir() + "exemplo-mais-I18.txt", 2, nullptr, "EXCEPTION, EkelNFeCheckTXT, O registro I18 está fora de um item",
       "91\r\n"},
      {"INCLUIR\nINCLUIRPARTE=DI\nUFDesemb_I22=XX\nSALVAR\n", 1, "O comando INCLUIRPARTE=DI da linha 1 está fora de um item",
       nullptr, "(null)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Lot);
    const std::u16string lot = U16(c.Lot);
    // The first forms: the lot, or the failure; the list of the second export either way.
    kelBSTR erros = nullptr, linhas = nullptr;
    try {
      const std::string xml = Take(p, KEL_EXPORT(p, ConverterLoteParaXmlComErros)(lot.c_str(), cfg.c_str(), c.Layout,
                                                                                  vazio.c_str(), &erros, &linhas));
      EXPECT_EQ(c.Failure, nullptr) << "converted";
      EXPECT_THAT(xml, StartsWith("<infNFe "));
      EXPECT_EQ(xml, Take(p, KEL_EXPORT(p, ConverterLoteParaXml)(lot.c_str(), cfg.c_str(), c.Layout, vazio.c_str())));
    } catch (const std::exception& e) {
      ASSERT_NE(c.Failure, nullptr) << e.what();
      EXPECT_THAT(e.what(), HasSubstr(c.Failure));
    }
    const std::string entries = Take(p, erros), lines = Take(p, linhas);
    // No entries: null pointers.
    EXPECT_THAT(entries, StartsWith(c.Entry ? c.Entry : "(null)"));
    EXPECT_EQ(lines, c.Lines);

    // The second forms: their status, the lot or null, the failure's class and message.
    for (bool withErrors : {false, true}) {
      kelBSTR result = reinterpret_cast<kelBSTR>(&p), list = nullptr;
      kelError error{};
      const int32_t status =
          withErrors ? KEL_EXPORT(p, kelc_ConverterLoteParaXmlComErros)(lot.c_str(), cfg.c_str(), c.Layout, vazio.c_str(),
                                                                        &list, nullptr, &result, &error)
                     : KEL_EXPORT(p, kelc_ConverterLoteParaXml)(lot.c_str(), cfg.c_str(), c.Layout, vazio.c_str(),
                                                                &result, &error);
      if (c.Failure) {
        EXPECT_EQ(status, KELNFE_ERROR);
        EXPECT_EQ(result, nullptr);
        EXPECT_THAT(U8(error.Message), HasSubstr(c.Failure));
      } else {
        EXPECT_EQ(status, KELNFE_OK);
        EXPECT_THAT(Take(p, result), StartsWith("<infNFe "));
      }
      if (withErrors && c.Entry) {
        EXPECT_THAT(Take(p, list), StartsWith(c.Entry));
      }
      KEL_EXPORT(p, kelFreeError)(&error);
    }
  }
}

}  // namespace
}  // namespace kel::host
