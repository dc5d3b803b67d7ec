// What the recording print driver (tests/support/driver) was handed, read back from its file:
// one call per record, the parameter text cut into its CR LF lines.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kel::test {

struct Chamada {
  std::string Comando;
  std::vector<std::string> Linhas;  // the parameter text cut at CR LF; a line left over is an error
  std::string Xml;
};

inline std::vector<std::string> Linhas(const std::string& aTexto) {
  std::vector<std::string> linhas;
  std::size_t at = 0;
  for (std::size_t crlf; (crlf = aTexto.find("\r\n", at)) != std::string::npos; at = crlf + 2)
    linhas.push_back(aTexto.substr(at, crlf - at));
  if (at != aTexto.size()) linhas.push_back("<sem CR LF>" + aTexto.substr(at));
  return linhas;
}

// The calls recorded in aRegistro, in order; the record is emptied.
inline std::vector<Chamada> LerChamadas(const std::string& aRegistro) {
  std::vector<Chamada> out;
  if (!std::filesystem::exists(aRegistro)) return out;
  std::stringstream registros;
  registros << std::ifstream(aRegistro, std::ios::binary).rdbuf();
  for (std::string r; std::getline(registros, r, '\x1e');) {
    std::istringstream campos(r);
    Chamada c;
    std::string params;
    std::getline(campos, c.Comando, '\x1f');
    std::getline(campos, params, '\x1f');
    std::getline(campos, c.Xml, '\0');
    c.Linhas = Linhas(params);
    out.push_back(std::move(c));
  }
  std::filesystem::remove(aRegistro);
  return out;
}

// A DANFE operation and the one call it should hand the driver.
struct CasoDanfe {
  const char* Nome;
  std::function<void()> Operacao;
  const char* Comando;
  std::vector<std::string> Linhas;
  std::string Xml;
};

// The record held exactly one call, with this command, these lines and this XML.
inline void EsperarUmaChamada(const std::vector<Chamada>& aChamadas, const std::string& aComando,
                              const std::vector<std::string>& aLinhas, const std::string& aXml) {
  ASSERT_EQ(aChamadas.size(), 1u);
  EXPECT_EQ(aChamadas[0].Comando, aComando);
  EXPECT_THAT(aChamadas[0].Linhas, ::testing::ElementsAreArray(aLinhas));
  EXPECT_EQ(aChamadas[0].Xml, aXml);
}

}  // namespace kel::test
