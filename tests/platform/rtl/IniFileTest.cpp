#include "platform/rtl/IniFile.h"

#include <gtest/gtest.h>

#include <chrono>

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

// A large section is read in time proportional to its size (a check of every key against
// every earlier one took half a minute here), and a duplicate at its very end is still caught.
// The time is held against the same keys in sections of a hundred, read just before: a
// reference of this machine's speed at the moment, so a loaded machine or a sanitizer build
// slows both alike.
TEST(IniFile, LargeSectionReadsInLinearTimeAndKeepsTheDuplicateCheck) {
  test::TempDir dir;
  constexpr int kKeys = 80000;
  std::string text = "[Servidores]\r\n", sections;
  for (int i = 0; i < kKeys; ++i) {
    const std::string line = "Chave" + std::to_string(i) + "=valor" + std::to_string(i) + "\r\n";
    text += line;
    if (i % 100 == 0) sections += "[Servidores" + std::to_string(i / 100) + "]\r\n";
    sections += line;
  }
  dir.Write("big.ini", text);
  dir.Write("sections.ini", sections);
  auto start = std::chrono::steady_clock::now();
  IniFile reference(dir.File("sections.ini"));
  EXPECT_EQ(reference.ReadString("servidores799", "CHAVE79999"), "valor79999");
  const auto referenceTime = std::chrono::steady_clock::now() - start;
  start = std::chrono::steady_clock::now();
  IniFile ini(dir.File("big.ini"));
  EXPECT_EQ(ini.ReadString("servidores", "CHAVE0"), "valor0");
  EXPECT_EQ(ini.ReadString("Servidores", "chave79999"), "valor79999");
  EXPECT_EQ(ini.ReadSection("Servidores").size(), static_cast<std::size_t>(kKeys));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, 5 * referenceTime + std::chrono::seconds(2))
      << "reference " << std::chrono::duration<double>(referenceTime).count() << " s";

  dir.Write("dup.ini", text + "CHAVE40000=outro\r\n");
  try {
    IniFile dup(dir.File("dup.ini"));
    FAIL() << "duplicate key at the end of a large section accepted";
  } catch (const EIniFileException& e) {
    EXPECT_NE(e.Message().find("CHAVE40000"), std::string::npos);
    EXPECT_NE(e.Message().find("line 80002"), std::string::npos) << e.Message();
  }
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
  // Lines after an inserted one moved: reads still find each key's own value.
  EXPECT_EQ(ini.ReadString("log", "dir"), "x");
  EXPECT_EQ(ini.ReadString("nfe", "novo"), "1");
  IniFile again(dir.File("w.ini"));
  EXPECT_EQ(again.ReadString("Extra", "k"), "v");
  again.DeleteKey("NFE", "novo");
  again.EraseSection("log");
  EXPECT_EQ(dir.Read("w.ini"), "; topo\r\n[NFE]\r\nUF=RJ\r\n; nota\r\n\r\n[Extra]\r\nK=v\r\n");
  EXPECT_FALSE(again.ValueExists("Log", "Dir"));
  EXPECT_FALSE(again.ValueExists("NFE", "Novo"));
  EXPECT_EQ(again.ReadString("EXTRA", "K"), "v");
  again.WriteString("Extra", "K", "w");
  EXPECT_EQ(IniFile(dir.File("w.ini")).ReadString("Extra", "K"), "w");
}

TEST(IniFile, MissingFileReadsEmptyAndUnwritableFileIsAnError) {
  test::TempDir dir;
  IniFile missing(dir.File("none.ini"));
  EXPECT_EQ(missing.ReadString("A", "B", "d"), "d");
  IniFile nowhere(dir.File("no/dir/x.ini"));
  EXPECT_THROW(nowhere.WriteString("A", "B", "C"), EIniFileException);
}

// Objects of one file share its parse: a file rewritten in place with the same size (and
// possibly the same time stamp) is read again, and a write to one object changes neither the
// other objects nor the next parse of the file.
TEST(IniFile, ObjectsOfOneFileShareTheParseButNotTheirWrites) {
  test::TempDir dir;
  dir.Write("s.ini", "[AN]\r\nUrl=http://a\r\n");
  IniFile first(dir.File("s.ini"));
  dir.Write("s.ini", "[AN]\r\nUrl=http://b\r\n");
  IniFile second(dir.File("s.ini"));
  EXPECT_EQ(first.ReadString("AN", "Url"), "http://a");
  EXPECT_EQ(second.ReadString("AN", "Url"), "http://b");

  IniFile third(dir.File("s.ini"));
  third.WriteString("AN", "Outro", "1");
  EXPECT_EQ(third.ReadString("AN", "Outro"), "1");
  EXPECT_EQ(second.ReadString("AN", "Outro", "none"), "none");
  EXPECT_EQ(IniFile(dir.File("s.ini")).ReadString("AN", "Outro"), "1");
  dir.Write("s.ini", "[AN]\r\nUrl=http://b\r\n");
  IniFile fourth(dir.File("s.ini"));
  EXPECT_EQ(fourth.ReadString("AN", "Outro", "none"), "none");
  fourth.EraseSection("AN");
  EXPECT_FALSE(fourth.SectionExists("AN"));
  EXPECT_TRUE(second.SectionExists("AN"));
  EXPECT_EQ(IniFile(dir.File("s.ini")).ReadSections().size(), 0u);
  // A duplicate key still fails every time, never from an earlier parse.
  dir.Write("s.ini", "[AN]\r\nUrl=1\r\nurl=2\r\n");
  for (int i = 0; i < 2; ++i) EXPECT_THROW(IniFile(dir.File("s.ini")), EIniFileException);
}

// A file left for its first use is read then: the bytes of that moment, a missing file as
// empty, a duplicate key raised by the look-up; a write reads it before changing it.
TEST(IniFile, AFileReadOnFirstUseIsReadAtTheFirstLookUp) {
  test::TempDir dir;
  dir.Write("s.ini", "[AN]\r\nUrl=http://a\r\n");
  IniFile later(dir.File("s.ini"), IniFile::ReadOnFirstUse{});
  dir.Write("s.ini", "[AN]\r\nUrl=http://b\r\n");
  EXPECT_EQ(later.ReadString("AN", "Url"), "http://b");
  dir.Write("s.ini", "[AN]\r\nUrl=http://c\r\n");
  EXPECT_EQ(later.ReadString("AN", "Url"), "http://b") << "read once";

  IniFile missing(dir.File("none.ini"), IniFile::ReadOnFirstUse{});
  EXPECT_TRUE(missing.ReadSections().empty());

  dir.Write("dup.ini", "[AN]\r\nUrl=1\r\nurl=2\r\n");
  IniFile duplicate(dir.File("dup.ini"), IniFile::ReadOnFirstUse{});
  EXPECT_THROW(duplicate.ReadString("AN", "Url"), EIniFileException);

  IniFile written(dir.File("s.ini"), IniFile::ReadOnFirstUse{});
  written.WriteString("AN", "Outro", "1");
  EXPECT_EQ(IniFile(dir.File("s.ini")).ReadString("AN", "Url"), "http://c");
  EXPECT_EQ(IniFile(dir.File("s.ini")).ReadString("AN", "Outro"), "1");
}

}  // namespace kel::rtl
