// kelnfe config verificar and the program's own check of --config, run as a user would, in a
// program directory of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "tools/RunKelnfe.h"

namespace kel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// What the operations would use, resolved by the library; no password shown.
TEST(ConfigCommand, VerificarShowsWhatTheOperationsWouldUse) {
  KelnfeHome home;
  const std::string i = Installation();
  const std::map<std::string, std::string> servers = {
      {"ArquivoServidoresHom", i + "nfeServidoresHom.ini"},
      {"ArquivoServidoresProd", i + "nfeServidoresProd.ini"}};
  std::map<std::string, std::string> keys = servers;
  keys.insert({{"UF", "rs"}, {"VersaoManual", "3.0"}, {"Ambiente", "1"}, {"Proxy", "p:3128"},
               {"Senha", "segredo-proxy"}});
  home.Configure(keys, "[MAIL]\r\nSenha=segredo-mail\r\n");
  home.Write("loja.ini", home.Read("nfeConfig.ini"));
  home.Configure(servers);
  const std::string file = home.File("loja.ini");
  const Ran r = home.Run({"config", "verificar", file});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_THAT(r.Out, HasSubstr("Arquivo de configuração: " + file + "\n"));
  EXPECT_THAT(r.Out, HasSubstr("Interface: TkelNFE30Intf\n"));
  EXPECT_THAT(r.Out, HasSubstr("UF: RS (43)\n"));
  EXPECT_THAT(r.Out, HasSubstr("Ambiente: 1 (produção)\n"));
  EXPECT_THAT(r.Out, HasSubstr("Arquivo de servidores: " + i + "nfeServidoresProd.ini\n"));
  EXPECT_THAT(r.Out, HasSubstr("Diretório de templates: " + i + "Templates/vm30/\n"));
  EXPECT_THAT(r.Out, HasSubstr("Configuração verificada.\n"));
  EXPECT_THAT(r.Out + r.Err, Not(HasSubstr("segredo")));

  // Without a name: --config, else the program directory's nfeConfig.ini.
  const Ran d = home.Run({"config", "verificar"});
  EXPECT_EQ(d.Status, 0) << d.Err;
  EXPECT_THAT(d.Out, HasSubstr("Arquivo de configuração: " + home.File("nfeConfig.ini") + "\n"));
  EXPECT_THAT(d.Out, HasSubstr("Interface: TkelNFE40Intf\n"));
  const Ran g = home.Run({"--config", file, "config", "verificar"});
  EXPECT_THAT(g.Out, HasSubstr("Arquivo de configuração: " + file + "\n")) << g.Err;

  // Manual 7.0 has an interface of its own, and the NFC-e's settings: a CSC is said to be
  // set, its value and id are not shown.
  home.Write("sete.ini", "[NFE]\r\nCNPJ=12345678000195\r\nUF=SP\r\nVersaoManual=7.0\r\n"
                        "ArquivoServidoresHom=" + i + "nfeServidoresHom.ini\r\nArquivoServidoresProd=" +
                        i + "nfeServidoresProd.ini\r\nArquivoEnderecosNFCe=" + i +
                        "nfceEnderecos.ini\r\nCSC=segredo-csc\r\nIdCSC=000777\r\n");
  const Ran s = home.Run({"config", "verificar", home.File("sete.ini")});
  EXPECT_EQ(s.Status, 0) << s.Err;
  EXPECT_THAT(s.Out, HasSubstr("Interface: TkelNFE70Intf\n"));
  EXPECT_THAT(s.Out, HasSubstr("Templates/vm70/\n"));
  EXPECT_THAT(s.Out, HasSubstr("Endereços da NFC-e: " + i + "nfceEnderecos.ini\n"));
  EXPECT_THAT(s.Out, HasSubstr("Versão do QR Code da NFC-e: 3 (da UF)\n"));
  EXPECT_THAT(s.Out, HasSubstr("CSC da NFC-e: configurado\n"));
  EXPECT_THAT(s.Out, HasSubstr("Contingência off-line da NFC-e: "));
  EXPECT_THAT(s.Out + s.Err, Not(HasSubstr("segredo")));
  EXPECT_THAT(s.Out + s.Err, Not(HasSubstr("777")));
}

// A failed check exits 1 with the library's exception; a configuration the user names that
// does not exist is the program's error, never the program directory's file instead.
TEST(ConfigCommand, FailuresAndMissingFilesExitOne) {
  KelnfeHome home;
  home.Write("a.ini", "[NFE]\r\nCNPJ=\r\n");
  home.Write("b.ini", "[NFE]\r\nCNPJ=12345678000195\r\nUF=XY\r\n");
  home.Write("c.ini", std::string("[NFE]\r\nUF=RJ\0\r\n", 14));
  const struct {
    std::vector<std::string> Args;
    std::string Message;
  } cases[] = {
      {{"config", "verificar", home.File("a.ini")}, "EkelNFeException: O campo CNPJ está vazio."},
      {{"config", "verificar", home.File("b.ini")}, "EkelCheckParams: a sigla da UF XY, é inválida."},
      {{"config", "verificar", home.File("c.ini")}, "não é um arquivo de configuração INI válido."},
      {{"config", "verificar", home.File("none.ini")},
       "kelnfe: arquivo de configuração " + home.File("none.ini") + " não encontrado"},
      {{"--config", home.File("none.ini"), "chave", "--data", "2011-04-15", "--uf", "35", "--cnpj",
        "12345678000195", "--serie", "1", "--numero", "1", "--codigo", "12345678"},
       "kelnfe: arquivo de configuração " + home.File("none.ini") + " não encontrado"},
      {{"--config", home.Path(), "config", "verificar"}, "não encontrado"},
  };
  for (const auto& c : cases) {
    const Ran r = home.Run(c.Args);
    EXPECT_EQ(r.Status, 1) << c.Args[2];
    EXPECT_THAT(r.Err, HasSubstr(c.Message)) << c.Args[2];
    EXPECT_THAT(r.Out, Not(HasSubstr("Configuração verificada."))) << c.Args[2];
  }
}

}  // namespace
}  // namespace kel::test
