/*
 * Reads, checks and writes the roll's model file. Two tables tie each numeric key to a member of
 * ModeloBobina and to its range, and both the reader and the writer walk them, so the keys they
 * know stay in step. Loading starts from the built-in values for the file's width, lays the file's
 * keys over them and gives up the whole file at the first bad value, handing back the built-in
 * model and a reason. Callers learn of a refusal only through that reason.
 */
#include "DanfeBobinaModelo.h"

#include <charconv>
#include <vector>

#include "DanfeModel.h"
#include "kelNFELib.hpp"
#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/SysUtils.h"

namespace kel::danfe {

namespace {

// One key of the file: where it stands, the member it fills and the range it may take, both ends
// included.
struct Medida {
  const char* Secao;
  const char* Chave;
  double ModeloBobina::*Membro;
  double Min, Max;
};

// A row added here is read, checked and written with no other change. Rows of one section must
// stay together, because TextoModeloBobina opens a section each time the name changes.
const std::vector<Medida>& Medidas() {
  static const std::vector<Medida> medidas = {
      {"Bobina", "Largura", &ModeloBobina::Largura, 40, 120},
      {"Bobina", "MargemEsquerda", &ModeloBobina::MargemEsquerda, 0, 20},
      {"Bobina", "MargemDireita", &ModeloBobina::MargemDireita, 0, 20},
      {"Bobina", "MargemSuperior", &ModeloBobina::MargemSuperior, 0, 30},
      {"Bobina", "MargemInferior", &ModeloBobina::MargemInferior, 0, 30},
      {"Fontes", "TamanhoTexto", &ModeloBobina::TamanhoTexto, 4, 14},
      {"Fontes", "TamanhoPequeno", &ModeloBobina::TamanhoPequeno, 3, 14},
      {"QRCode", "Lado", &ModeloBobina::LadoQRCode, 15, 60},
  };
  return medidas;
}

// Like Medida but for whole numbers, with no section field because these keys are read from and
// written to [Impressao].
struct Contagem {
  const char* Chave;
  int ModeloBobina::*Membro;
  int Min, Max;
};

constexpr Contagem kContagens[] = {
    {"Colunas", &ModeloBobina::Colunas, 24, 80},
    {"ModuloQRCode", &ModeloBobina::ModuloQRCode, 1, 16},
};

// ESC t numbers of the tables of the Epson command set most shop printers follow.
struct Tabela {
  const char* Nome;
  int Numero;
};
constexpr Tabela kTabelas[] = {
    {"PC437", 0}, {"PC850", 2}, {"PC860", 3}, {"WPC1252", 16}, {"PC858", 19}};

std::string Num(double v) {
  char buf[32];
  // Gives the shortest text that reads back as the same number, with a point whatever the locale:
  // 80 gives "80", 6.5 gives "6.5". No terminating zero is written, so the end comes from r.ptr.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

int NumeroTabela(const std::string& aTabela) {
  for (const Tabela& t : kTabelas)
    if (rtl::SameText(aTabela, t.Nome)) return t.Numero;
  return -1;
}

ModeloBobina ModeloBobinaInterno(double aLargura) {
  ModeloBobina m;
  // From 70 up the members keep their defaults, the 80 mm roll. The narrow roll replaces only what
  // is set here; font name, top and bottom margins and printing format stay shared.
  if (aLargura < 70) {
    m.Largura = 58;
    m.MargemEsquerda = m.MargemDireita = 2;
    m.TamanhoTexto = 6.5;
    m.TamanhoPequeno = 5.5;
    m.LadoQRCode = 28;
    m.Colunas = 32;
    m.ModuloQRCode = 4;
  }
  return m;
}

bool EhModeloBobina(const std::string& aFile) {
  // Asked of the sheet models on every DANFE: a look for the section's line, not a parse.
  std::string texto;
  if (aFile.empty() || !rtl::ReadFileBytes(aFile, texto)) return false;
  // A byte order mark would otherwise stick to the first line and hide a section that opens the
  // file.
  if (texto.rfind("\xEF\xBB\xBF", 0) == 0) texto.erase(0, 3);
  for (std::size_t p = 0; p < texto.size(); p = texto.find('\n', p) + 1) {
    const std::size_t fim = texto.find('\n', p);
    // Trim also takes the carriage return of files with CRLF line ends.
    if (rtl::SameText(rtl::Trim(std::string_view(texto).substr(p, fim - p)), "[Bobina]")) return true;
    // Needed before the loop's step: npos + 1 wraps to 0 and the search would start over for ever.
    if (fim == std::string::npos) break;
  }
  return false;
}

std::string AvisoModeloBobina(const std::string& aFile, const std::string& aMotivo,
                              const ModeloBobina& aInterno) {
  return "Modelo de DANFE NFC-e " + aFile + " não utilizado (" + aMotivo +
         "): usado o modelo interno de " + Num(aInterno.Largura) + " mm.";
}

ModeloBobina CarregarModeloBobina(const std::string& aFile, std::string& aMotivo) {
  aMotivo.clear();
  if (aFile.empty()) return ModeloBobinaInterno();
  ModeloBobina interno = ModeloBobinaInterno();
  // Captures interno by reference, so a refusal after the width was read returns the built-in
  // model of that width, not the 80 mm one.
  auto broken = [&](const std::string& why) {
    aMotivo = why;
    return interno;
  };
  if (!rtl::FileExists(aFile)) return broken("arquivo não encontrado");
  try {
    const rtl::IniFile ini(aFile);
    // The width picks the built-in values the file's other keys start from.
    double largura = interno.Largura;
    // The range is not checked yet. A width of 30 picks the 58 mm values here and is then refused
    // by the loop below as outside 40 to 120; a width of 60 keeps those values but sets Largura to
    // 60.
    if (ini.ValueExists("Bobina", "Largura") &&
        LerNumeroModelo(ini.ReadString("Bobina", "Largura"), largura))
      interno = ModeloBobinaInterno(largura);
    // Works on a copy, so that interno stays untouched for broken to return.
    ModeloBobina m = interno;
    m.Arquivo = aFile;
    for (const Medida& c : Medidas()) {
      if (!ini.ValueExists(c.Secao, c.Chave)) continue;
      double v = 0;
      if (!LerNumeroModelo(ini.ReadString(c.Secao, c.Chave), v) || v < c.Min || v > c.Max)
        return broken(std::string(c.Secao) + "/" + c.Chave + " fora de " + Num(c.Min) + " a " +
                      Num(c.Max));
      m.*c.Membro = v;
    }
    for (const Contagem& c : kContagens) {
      if (!ini.ValueExists("Impressao", c.Chave)) continue;
      // Read as 64 bits and compared before the cast, so a huge number is refused instead of being
      // cut down to an int in range.
      int64_t v = 0;
      if (!rtl::TryStrToInt64(rtl::Trim(ini.ReadString("Impressao", c.Chave)), v) || v < c.Min ||
          v > c.Max)
        return broken(std::string("Impressao/") + c.Chave + " fora de " + std::to_string(c.Min) +
                      " a " + std::to_string(c.Max));
      m.*c.Membro = static_cast<int>(v);
    }
    // A missing key keeps the built-in font; a key present but blank refuses the file.
    if (ini.ValueExists("Fontes", "Fonte")) {
      m.Fonte = rtl::Trim(ini.ReadString("Fontes", "Fonte"));
      if (m.Fonte.empty()) return broken("Fontes/Fonte vazia");
    }
    const std::string formato = rtl::Trim(ini.ReadString("Impressao", "Formato", "PDF"));
    if (rtl::SameText(formato, "ESCPOS") || rtl::SameText(formato, "ESC/POS"))
      m.Impressao = FormatoImpressao::EscPos;
    else if (!rtl::SameText(formato, "PDF"))
      return broken("Impressao/Formato " + formato + " não é PDF nem ESCPOS");
    m.TabelaCaracteres = rtl::Trim(ini.ReadString("Impressao", "TabelaCaracteres", m.TabelaCaracteres));
    if (NumeroTabela(m.TabelaCaracteres) < 0)
      return broken("Impressao/TabelaCaracteres " + m.TabelaCaracteres +
                    " não é PC437, PC850, PC858, PC860 nem WPC1252");
    // Only "0" turns the cut off; a missing key or another value leaves it on.
    m.Corte = rtl::Trim(ini.ReadString("Impressao", "Corte", "1")) != "0";
    // Values each within range can still clash, so these checks need the finished model. A 40 mm
    // roll with the built-in 2 mm side margins leaves exactly 36 and passes.
    const double util = m.Largura - m.MargemEsquerda - m.MargemDireita;
    if (util < 36) return broken("as margens não deixam 36 mm para o texto");
    if (m.LadoQRCode > util) return broken("o QR Code é mais largo que a bobina");
    return m;
  } catch (const Exception& e) {
    return broken(e.Message());
  }
}

std::string TextoModeloBobina(const ModeloBobina& m) {
  std::string t = "; Modelo do DANFE NFC-e em bobina de " + Num(m.Largura) +
                  " mm: medidas em milímetros, fontes em pontos.\r\n";
  const char* secao = "";
  for (const Medida& c : Medidas()) {
    // Compared by content, not by pointer; secao starts empty, so the first row opens its section.
    if (std::string_view(secao) != c.Secao) {
      t += std::string("\r\n[") + c.Secao + "]\r\n";
      secao = c.Secao;
      // The font name is text and has no row in the table, so it is slipped in at the head of its
      // section.
      if (std::string_view(secao) == "Fontes") t += "Fonte=" + m.Fonte + "\r\n";
    }
    t += std::string(c.Chave) + "=" + Num(m.*c.Membro) + "\r\n";
  }
  t += "\r\n[Impressao]\r\n"
       "; Formato do Imprimir: PDF (pela fila do CUPS) ou ESCPOS (comandos da impressora\r\n"
       "; térmica enviados a uma fila raw do CUPS).\r\n"
       "Formato=" + std::string(m.Impressao == FormatoImpressao::EscPos ? "ESCPOS" : "PDF") +
       "\r\n; ESCPOS: caracteres por linha, tabela de caracteres (PC437, PC850, PC858, PC860 ou\r\n"
       "; WPC1252), módulo do QR Code em pontos da impressora e corte do papel (1 ou 0).\r\n";
  // Must follow the [Impressao] heading written above, since these rows name no section of their
  // own.
  for (const Contagem& c : kContagens) t += std::string(c.Chave) + "=" + std::to_string(m.*c.Membro) + "\r\n";
  t += "TabelaCaracteres=" + m.TabelaCaracteres + "\r\nCorte=" + (m.Corte ? "1" : "0") + "\r\n";
  return t;
}

}  // namespace kel::danfe
