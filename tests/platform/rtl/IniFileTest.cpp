#include "platform/rtl/IniFile.h"

#include <gtest/gtest.h>

#include "kelNFELib.hpp"
#include "support/TempDir.h"

namespace kel::rtl {

TEST(IniFile, ReadsWithoutRegardToCaseAndTrimsValues) {
  test::TempDir dir;
  dir.Write("c.ini", "; comentário\r\n[NFE]\r\n  Ambiente =  2  \r\nUF=SP\r\nNome=\"  quoted  \"\r\n"
                     "[Outra]\nUF=RJ");  // no final line break
  IniFile ini(dir.File("c.ini"));
  EXPECT_EQ(ini.ReadString("nfe", "AMBIENTE"), "2");
  EXPECT_EQ(ini.ReadInteger("NFE", "ambiente", 0), 2);
  EXPECT_EQ(ini.ReadString("NFE", "nome"), "  quoted  ");
  EXPECT_EQ(ini.ReadString("OUTRA", "uf"), "RJ");
  EXPECT_EQ(ini.ReadString("NFE", "faltando", "padrao"), "padrao");
  EXPECT_EQ(ini.ReadInteger("NFE", "UF", 7), 7);  // not a number: the default
  EXPECT_TRUE(ini.ReadBool("NFE", "Ambiente", false));
  EXPECT_TRUE(ini.SectionExists("outra"));
  EXPECT_EQ(ini.ReadSection("NFE").size(), 3u);
}

TEST(IniFile, DuplicateKeyIsAnErrorNamingIt) {
  test::TempDir dir;
  dir.Write("d.ini", "[NFE]\r\nUF=SP\r\nuf=RJ\r\n");
  try {
    IniFile ini(dir.File("d.ini"));
    FAIL() << "duplicate key accepted";
  } catch (const EIniFileException& e) {
    EXPECT_NE(e.Message().find("uf"), std::string::npos);
    EXPECT_NE(e.Message().find("[NFE]"), std::string::npos);
    EXPECT_NE(e.Message().find("d.ini"), std::string::npos);
  }
  // The same key in two sections is fine.
  dir.Write("e.ini", "[A]\r\nUF=SP\r\n[B]\r\nUF=RJ\r\n");
  EXPECT_NO_THROW(IniFile(dir.File("e.ini")));
}

TEST(IniFile, WritingKeepsOtherLinesAndSections) {
  test::TempDir dir;
  dir.Write("w.ini", "; topo\r\n[NFE]\r\nUF=SP\r\n; nota\r\n\r\n[Log]\r\nDir=x\r\n");
  IniFile ini(dir.File("w.ini"));
  ini.WriteString("nfe", "uf", "RJ");
  ini.WriteString("NFE", "Novo", "1");
  ini.WriteString("Extra", "K", "v");
  EXPECT_EQ(dir.Read("w.ini"),
            "; topo\r\n[NFE]\r\nUF=RJ\r\nNovo=1\r\n; nota\r\n\r\n[Log]\r\nDir=x\r\n[Extra]\r\nK=v\r\n");
  IniFile again(dir.File("w.ini"));
  EXPECT_EQ(again.ReadString("Extra", "k"), "v");
  again.DeleteKey("NFE", "novo");
  again.EraseSection("log");
  EXPECT_EQ(dir.Read("w.ini"), "; topo\r\n[NFE]\r\nUF=RJ\r\n; nota\r\n\r\n[Extra]\r\nK=v\r\n");
}

TEST(IniFile, MissingFileReadsEmptyAndUnwritableFileIsAnError) {
  test::TempDir dir;
  IniFile missing(dir.File("none.ini"));
  EXPECT_EQ(missing.ReadString("A", "B", "d"), "d");
  IniFile nowhere(dir.File("no/dir/x.ini"));
  EXPECT_THROW(nowhere.WriteString("A", "B", "C"), EIniFileException);
}

}  // namespace kel::rtl
