/*
 * Renders consumer's notes as one ESC/POS byte stream for a thermal printer. EscPosBobina makes
 * one Codificador for the model's character table and passes it to Nota for each note; Nota turns
 * the lines of LinhasBobina into commands and padded rows. Text is encoded before it is measured
 * or broken, since the widths here count bytes of the printer's table, not of UTF-8. The notes are
 * rendered once and the result is repeated for each copy behind its own printer set-up.
 */
#include "DanfeEscPos.h"

#include <iconv.h>

#include <memory>
#include <unordered_map>

#include "DanfeBobinaConteudo.h"
#include "kelNFELib.hpp"
#include "platform/rtl/Unicode.h"

namespace kel::danfe {

namespace {

constexpr char ESC = 0x1B, GS = 0x1D, LF = 0x0A;

// glibc's names of the printer's tables.
const char* Conjunto(const std::string& aTabela) {
  // The same number goes to the printer with ESC t, so a number and its name here must change
  // together, or accented letters print as other characters.
  switch (NumeroTabela(aTabela)) {
    case 0: return "CP437";
    case 3: return "CP860";
    case 16: return "CP1252";
    case 19: return "CP858";
    default: return "CP850";
  }
}

struct IconvFree {
  void operator()(void* c) const { iconv_close(static_cast<iconv_t>(c)); }
};

// Text in the printer's single-byte table: a byte a character, so bytes are columns.
class Codificador {
 public:
  explicit Codificador(const std::string& aTabela) {
    iconv_t c = iconv_open(Conjunto(aTabela), "UTF-32LE");
    // iconv_open reports failure as -1, not null, so it is checked before FConv owns the handle
    // and would close it.
    if (c == reinterpret_cast<iconv_t>(-1))
      throw EkelException("A tabela de caracteres " + aTabela +
                          " da impressora não está disponível neste sistema.");
    FConv.reset(c);
  }
  std::string operator()(std::string_view aTexto) {
    std::string out;
    out.reserve(aTexto.size());
    for (std::size_t pos = 0; pos < aTexto.size();) {
      const char32_t cp = rtl::NextCodePoint(aTexto, pos);
      if (cp < 0x20 || cp == 0x7F) out += ' ';  // line breaks and tabs of the note's text too
      else if (cp < 0x80) out += static_cast<char>(cp);
      else out += Byte(cp);
    }
    return out;
  }

 private:
  char Byte(char32_t cp) {
    if (auto it = FCache.find(cp); it != FCache.end()) return it->second;
    // The bytes are laid out by hand to match UTF-32LE on a host of either byte order: U+00E9
    // becomes E9 00 00 00.
    const unsigned char in[4] = {static_cast<unsigned char>(cp), static_cast<unsigned char>(cp >> 8),
                                 static_cast<unsigned char>(cp >> 16),
                                 static_cast<unsigned char>(cp >> 24)};
    char buf[8];
    char* pin = const_cast<char*>(reinterpret_cast<const char*>(in));
    char* pout = buf;
    std::size_t nin = sizeof in, nout = sizeof buf;
    // Puts the descriptor back in its initial state, so an earlier failed conversion cannot affect
    // this one.
    iconv(static_cast<iconv_t>(FConv.get()), nullptr, nullptr, nullptr, nullptr);
    const std::size_t rc = iconv(static_cast<iconv_t>(FConv.get()), &pin, &nin, &pout, &nout);
    // Unknown to the table, or a control code of it (C1): a question mark.
    char b = '?';
    if (rc != static_cast<std::size_t>(-1) && pout - buf == 1 &&
        static_cast<unsigned char>(buf[0]) >= 0x20 && buf[0] != 0x7F)
      b = buf[0];
    // The question mark is cached too, so a character the table lacks is tried once.
    FCache.emplace(cp, b);
    return b;
  }

  std::unique_ptr<void, IconvFree> FConv;
  std::unordered_map<char32_t, char> FCache;
};

// Lines of at most aColunas bytes, broken at blanks where a word fits.
std::vector<std::string> Quebrar(const std::string& aTexto, std::size_t aColunas) {
  std::vector<std::string> linhas;
  std::size_t i = 0;
  const std::size_t n = aTexto.size();
  while (i < n) {
    while (i < n && aTexto[i] == ' ') ++i;
    if (i >= n) break;
    std::size_t fim = std::min(n, i + aColunas);
    if (fim < n && aTexto[fim] != ' ') {
      const std::size_t quebra = aTexto.rfind(' ', fim);
      if (quebra != std::string::npos && quebra > i) fim = quebra;
    }
    std::string s = aTexto.substr(i, fim - i);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    linhas.push_back(std::move(s));
    i = fim;
  }
  // Empty or blank text still gives one row, which Nota needs to place a right-hand value.
  if (linhas.empty()) linhas.emplace_back();
  return linhas;
}

// GS ( k: function aFuncao of the QR code (cn 49) with its parameters.
void QR(std::string& out, char aFuncao, std::string_view aDados) {
  // The length counts the '1' and the function byte too, and is sent low byte first: 300 bytes of
  // data stored with 'P' plus its '0' give 303, sent as 2F 01.
  const std::size_t n = aDados.size() + 2;
  out += GS;
  out += "(k";
  out += static_cast<char>(n & 0xFF);
  out += static_cast<char>(n >> 8);
  out += '1';
  out += aFuncao;
  out.append(aDados);
}

void Nota(std::string& out, const NotaDanfe& aNota, const ModeloBobina& m,
          const std::string& aDelimitador, Codificador& cod) {
  const std::size_t colunas = static_cast<std::size_t>(m.Colunas);
  for (const LinhaBobina& l : LinhasBobina(aNota, aDelimitador)) {
    const char alinha = l.Alinha == Lado::Centro ? 1 : l.Alinha == Lado::Direita ? 2 : 0;
    out += {ESC, 'a', l.Forma == LinhaBobina::Tipo::QRCode ? char(1) : alinha};
    switch (l.Forma) {
      case LinhaBobina::Tipo::Separador:
        out.append(colunas, '-');
        out += LF;
        break;
      case LinhaBobina::Tipo::QRCode: {
        // The explicit length keeps the zero byte, which would otherwise end the literal.
        QR(out, 'A', {"2\0", 2});  // model 2
        QR(out, 'C', std::string(1, static_cast<char>(m.ModuloQRCode)));
        QR(out, 'E', "1");  // level M
        // 'P' stores the data and 'Q' prints what is stored, so the settings and the data go
        // first.
        QR(out, 'P', "0" + l.Esquerda);
        QR(out, 'Q', "0");
        out += LF;
        break;
      }
      case LinhaBobina::Tipo::Texto:
      case LinhaBobina::Tipo::Par: {
        if (l.Negrito) out += {ESC, 'E', 1};
        std::string direita = cod(l.Direita);
        if (direita.size() > colunas) direita.resize(colunas);
        std::size_t largura = colunas;
        // One blank is kept between the two texts: of 48 columns, a value of 8 leaves 39, while
        // one of 47 leaves none and moves to its own row.
        if (!direita.empty()) largura = direita.size() + 1 < colunas ? colunas - direita.size() - 1 : 0;
        std::vector<std::string> linhas = Quebrar(cod(l.Esquerda), largura > 0 ? largura : colunas);
        if (largura == 0) linhas.emplace_back();  // the value on a row of its own
        for (std::size_t i = 0; i < linhas.size(); ++i) {
          out += linhas[i];
          if (!direita.empty() && i + 1 == linhas.size()) {
            // The value ends at the last column: 10 bytes on the left and 8 on the right get 30
            // blanks in 48. The min keeps the unsigned subtraction from wrapping.
            out.append(colunas - std::min(colunas, linhas[i].size() + direita.size()), ' ');
            out += direita;
          }
          out += LF;
        }
        if (l.Negrito) out += {ESC, 'E', 0};
        break;
      }
    }
  }
  out += {ESC, 'a', 0};
  if (m.Corte) out += {GS, 'V', 'B', 0};  // feed to the cutter, then a partial cut
}

}  // namespace

std::string EscPosBobina(const std::vector<NotaDanfe>& aNotas, const ModeloBobina& aModelo,
                         const std::string& aDelimitador, int aCopias) {
  Codificador cod(aModelo.TabelaCaracteres);
  std::string notas;
  for (const NotaDanfe& n : aNotas) Nota(notas, n, aModelo, aDelimitador, cod);
  // ESC @ resets the printer, so the table is selected after it.
  const std::string inicio = {ESC, '@', ESC, 't', static_cast<char>(NumeroTabela(aModelo.TabelaCaracteres))};
  std::string out;
  out.reserve((inicio.size() + notas.size()) * static_cast<std::size_t>(std::max(1, aCopias)));
  // Zero or negative copies still give one; two copies of notes 1 and 2 come out as 1, 2, 1, 2.
  for (int i = 0; i < std::max(1, aCopias); ++i) out += inicio + notas;
  return out;
}

}  // namespace kel::danfe
