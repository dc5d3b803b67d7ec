/*
 * Turns the text of a model file into a checked DanfeModel, and a model back into such text. The
 * table in Campos() drives both directions for the plain numbers, while the column widths go
 * through kNomes and the font name is handled by hand. CarregarModelo lays the keys found in the
 * file over the built-in model, tests each against its own range and then tests the whole with
 * CheckWhole. A single failed test drops everything read so far and gives the built-in model with
 * a warning.
 */
#include "DanfeModel.h"

#include <charconv>
#include <functional>
#include <vector>

#include "kelNFELib.hpp"
#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/SysUtils.h"

namespace kel::danfe {

namespace {

// Indexed by the value of Coluna, so the order has to follow the enum. The names are also the keys
// of [Colunas]: a key spelled otherwise in a file is not looked up and its column keeps the
// built-in width.
constexpr const char* kNomes[kColunas] = {
    "Codigo",     "Descricao",     "NCM",        "CST",      "CFOP",      "Unidade",  "Quantidade",
    "ValorUnitario", "ValorTotal", "BaseICMS", "ValorICMS", "ValorIPI", "AliqICMS", "AliqIPI"};

// One adjustable number: section, key, the member it fills and its sound range.
struct Campo {
  const char* Secao;
  const char* Chave;
  // A pointer to member lets one loop read or write the field on whichever model it is given.
  double DanfeModel::*Membro;
  double Min, Max;
};

// Entries of one section must stay together, because TextoModelo opens a new header each time the
// section changes. Both limits are accepted values.
const std::vector<Campo>& Campos() {
  static const std::vector<Campo> campos = {
      {"Pagina", "Largura", &DanfeModel::Largura, 100, 400},
      {"Pagina", "Altura", &DanfeModel::Altura, 100, 400},
      {"Pagina", "MargemEsquerda", &DanfeModel::MargemEsquerda, 0, 40},
      {"Pagina", "MargemDireita", &DanfeModel::MargemDireita, 0, 40},
      {"Pagina", "MargemSuperior", &DanfeModel::MargemSuperior, 0, 40},
      {"Pagina", "MargemInferior", &DanfeModel::MargemInferior, 0, 40},
      {"Fontes", "TamanhoRotulo", &DanfeModel::TamanhoRotulo, 3, 20},
      {"Fontes", "TamanhoValor", &DanfeModel::TamanhoValor, 3, 24},
      {"Fontes", "TamanhoTitulo", &DanfeModel::TamanhoTitulo, 3, 20},
      {"Fontes", "TamanhoItem", &DanfeModel::TamanhoItem, 3, 20},
      {"Fontes", "TamanhoInfCpl", &DanfeModel::TamanhoInfCpl, 3, 20},
      {"Blocos", "AlturaCanhoto", &DanfeModel::AlturaCanhoto, 10, 40},
      {"Blocos", "AlturaEmitente", &DanfeModel::AlturaEmitente, 24, 80},
      {"Blocos", "AlturaCampo", &DanfeModel::AlturaCampo, 5, 20},
      {"Blocos", "AlturaTitulo", &DanfeModel::AlturaTitulo, 2, 10},
      {"Blocos", "AlturaLinhaItem", &DanfeModel::AlturaLinhaItem, 1.5, 15},
      {"Blocos", "AlturaCabecalhoItens", &DanfeModel::AlturaCabecalhoItens, 3, 20},
      {"Blocos", "AlturaDadosAdicionais", &DanfeModel::AlturaDadosAdicionais, 10, 150},
  };
  return campos;
}

// The whole trimmed text has to be consumed: "7,5" gives 7.5, while "12mm", an empty text and
// "1.234,5" (two points once the comma is replaced) give false. After false aValue may still hold
// the leading part, such as 12, and must not be used.
bool ParseNumber(std::string s, double& aValue) {
  s = rtl::Trim(s);
  for (char& c : s)
    if (c == ',') c = '.';
  const auto r = std::from_chars(s.data(), s.data() + s.size(), aValue);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// The shortest text that reads back as v, with a point whatever the host's locale.
std::string Num(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// In landscape the receipt stub stands at the side, so its height is taken from the width: 297 - 6
// - 6 - 17 = 268 for the built-in model, against 198 in portrait.
double ContentWidth(const DanfeModel& m) {
  return m.Largura - m.MargemEsquerda - m.MargemDireita - (m.Paisagem ? m.AlturaCanhoto : 0);
}

// The checks that need several values: the description keeps a readable width, and the
// blocks of the first sheet (with the smallest invoice data) fit the page.
std::string CheckWhole(const DanfeModel& m) {
  double fixed = 0;
  for (int c = 0; c < kColunas; ++c)
    if (static_cast<Coluna>(c) != Coluna::Descricao) fixed += m.Colunas[c];
  if (ContentWidth(m) - fixed < 15)
    return "as colunas dos produtos não deixam largura para a descrição";
  const double altura = m.Altura - m.MargemSuperior - m.MargemInferior;
  // Built-in portrait: 17 + 34 + 82.5 + 24.5 + 6.5 + 30 = 194.5 of the 285 between the margins.
  // The rest is left for products.
  const double folha1 = (m.Paisagem ? 0 : m.AlturaCanhoto) + m.AlturaEmitente +
                        11 * m.AlturaCampo + 7 * m.AlturaTitulo + m.AlturaCabecalhoItens +
                        m.AlturaDadosAdicionais;
  if (folha1 > altura) return "os blocos da primeira folha não cabem na página";
  // Later sheets repeat the issuer block and must still have room for five item lines, or the
  // product list could hardly advance from sheet to sheet.
  if (altura - m.AlturaEmitente - 3 * m.AlturaCampo - m.AlturaTitulo - m.AlturaCabecalhoItens <
      5 * m.AlturaLinhaItem)
    return "as folhas seguintes não têm espaço para os produtos";
  return {};
}

}  // namespace

bool LerNumeroModelo(const std::string& aTexto, double& aValor) { return ParseNumber(aTexto, aValor); }

const char* NomeColuna(Coluna aColuna) { return kNomes[static_cast<int>(aColuna)]; }

// Decides the lower limit in CarregarModelo: 0 is accepted for these columns and at least 3 is
// required of the others.
bool ColunaOpcional(Coluna aColuna) {
  switch (aColuna) {
    case Coluna::NCM:
    case Coluna::CST:
    case Coluna::BaseICMS:
    case Coluna::ValorICMS:
    case Coluna::ValorIPI:
    case Coluna::AliqICMS:
    case Coluna::AliqIPI:
      return true;
    default:
      return false;
  }
}

DanfeModel ModeloInterno(bool aPaisagem) {
  DanfeModel m;
  m.Paisagem = aPaisagem;
  // In the order of Coluna. The 0 of the description does not hide it: it takes what the other
  // columns leave, here 198 - 138 = 60.
  m.Colunas = {15, 0, 11, 7, 7, 7, 14, 14, 14, 13, 11, 11, 7, 7};
  if (aPaisagem) {
    m.Largura = 297;
    m.Altura = 210;
    m.AlturaEmitente = 30;
    m.AlturaCampo = 7;
    m.AlturaDadosAdicionais = 22;
    // These add up to 168, which leaves 268 - 168 = 100 for the description.
    m.Colunas = {18, 0, 13, 8, 8, 8, 17, 17, 17, 16, 14, 14, 9, 9};
  }
  return m;
}

DanfeModel CarregarModelo(const std::string& aFile, bool aPaisagem, std::string& aAviso) {
  aAviso.clear();
  const DanfeModel interno = ModeloInterno(aPaisagem);
  if (aFile.empty()) return interno;
  // Returns a copy of the untouched built-in model, so no value of a half-read file reaches the
  // caller.
  auto broken = [&](const std::string& why) {
    aAviso = "Modelo de DANFE " + aFile + " não utilizado (" + why + "): usado o modelo interno.";
    return interno;
  };
  if (!rtl::FileExists(aFile)) return broken("arquivo não encontrado");
  try {
    const rtl::IniFile ini(aFile);
    DanfeModel m = interno;
    m.Arquivo = aFile;
    for (const Campo& c : Campos()) {
      // An absent key keeps the built-in value, so a file may list just what it changes.
      if (!ini.ValueExists(c.Secao, c.Chave)) continue;
      double v = 0;
      if (!ParseNumber(ini.ReadString(c.Secao, c.Chave), v) || v < c.Min || v > c.Max)
        return broken(std::string(c.Secao) + "/" + c.Chave + " fora de " + Num(c.Min) + " a " +
                      Num(c.Max));
      m.*c.Membro = v;
    }
    if (ini.ValueExists("Fontes", "Fonte")) {
      m.Fonte = rtl::Trim(ini.ReadString("Fontes", "Fonte"));
      if (m.Fonte.empty()) return broken("Fontes/Fonte vazia");
    }
    for (int i = 0; i < kColunas; ++i) {
      const auto col = static_cast<Coluna>(i);
      if (col == Coluna::Descricao || !ini.ValueExists("Colunas", kNomes[i])) continue;
      double v = 0;
      const double min = ColunaOpcional(col) ? 0 : 3;
      // An optional column is either hidden with 0 or at least 3 wide; a width of 2 is refused for
      // it too.
      if (!ParseNumber(ini.ReadString("Colunas", kNomes[i]), v) || v < min || v > 100 ||
          (v > 0 && v < 3))
        return broken(std::string("Colunas/") + kNomes[i] + " fora de " +
                      (ColunaOpcional(col) ? "0 ou " : "") + "3 a 100");
      m.Colunas[i] = v;
    }
    // Values sound on their own may not fit together: AlturaDadosAdicionais at its limit of 150
    // brings the portrait first sheet to 314.5, over the 285 available.
    if (const std::string why = CheckWhole(m); !why.empty()) return broken(why);
    return m;
  } catch (const Exception& e) {
    return broken(e.Message());
  }
}

// The orientation is written just in the opening comment, not as a key, so whoever reads the text
// back has to supply it to CarregarModelo.
std::string TextoModelo(const DanfeModel& m) {
  std::string t = "; Modelo do DANFE (" + std::string(m.Paisagem ? "paisagem" : "retrato") +
                  "): medidas em milímetros, fontes em pontos.\r\n";
  const char* secao = "";
  for (const Campo& c : Campos()) {
    if (std::string_view(secao) != c.Secao) {
      t += std::string("\r\n[") + c.Secao + "]\r\n";
      secao = c.Secao;
      // The font name is text and has no entry in Campos(), so it is written right after its
      // section's header.
      if (std::string_view(secao) == "Fontes") t += "Fonte=" + m.Fonte + "\r\n";
    }
    t += std::string(c.Chave) + "=" + Num(m.*c.Membro) + "\r\n";
  }
  t += "\r\n[Colunas]\r\n; Largura de cada coluna dos produtos; 0 oculta as opcionais (NCM, CST,\r\n"
       "; BaseICMS, ValorICMS, ValorIPI, AliqICMS, AliqIPI). A descrição ocupa o restante.\r\n";
  for (int i = 0; i < kColunas; ++i)
    if (static_cast<Coluna>(i) != Coluna::Descricao)
      t += std::string(kNomes[i]) + "=" + Num(m.Colunas[i]) + "\r\n";
  return t;
}

}  // namespace kel::danfe
