/*
 * Builds the text of a consumer invoice's QR code and the supplement element that carries it.
 * TNFCeNota::Of comes first: it takes the needed fields out of the note's XML and refuses a note
 * that lacks one. Endereco gives the state's addresses and version number; the caller then picks
 * VersaoDois or VersaoTres, which join the fields with "|" behind the base address, and hands the
 * result to InfNFeSupl. Nothing is kept between calls except the address table cached inside
 * Endereco.
 */
#include "data/kelNFCeQRCode.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "foundation/kelEscUn.h"
#include "foundation/kelException.h"
#include "foundation/kelNFeCodes.h"
#include "platform/certstore/TextSignature.h"
#include "platform/rtl/FileStamp.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/SysUtils.h"

namespace kel {

namespace {

// The day of the month of dhEmi as written there (its local date, not UTC): "2026-07-05T..."
// gives "05".
std::string Dia(const TNFCeNota& aNota) {
  // The size test comes first so that positions 4 and 7 and the substr below stay inside the text.
  // Only the length and the two hyphens are checked.
  if (aNota.DhEmi.size() < 10 || aNota.DhEmi[4] != '-' || aNota.DhEmi[7] != '-')
    throw CreateFmt<EkelNFeCheckParams>(
        "NFC-e %s: a data de emissão (dhEmi) \"%s\" não está no formato AAAA-MM-DDThh:mm:ssTZD.",
        {aNota.Chave, aNota.DhEmi});
  return aNota.DhEmi.substr(8, 2);
}

// Each byte of the Base64 text as its two hexadecimal digits in lower case.
std::string HexDoTexto(std::string_view aTexto) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(aTexto.size() * 2);
  // Unsigned, because a negative char would give a negative index into kHex. "A" (0x41) becomes
  // "41", so the result is twice as long as the input.
  for (unsigned char c : aTexto) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace

TNFCeNota TNFCeNota::Of(std::string_view aInfNFe) {
  TNFCeNota n;
  n.Chave = ChaveDoLote(aInfNFe);
  n.TpAmb = TagValue("tpAmb", aInfNFe);
  n.DhEmi = TagValue("dhEmi", aInfNFe);
  n.VNF = NestedTagValue("ICMSTot", "vNF", aInfNFe);
  // The recipient's element is cut out first and searched alone, so that the issuer's CNPJ
  // elsewhere in the note is not taken for the recipient's.
  const std::string dest = TagValue("dest", aInfNFe);
  std::string cnpj = TagValue("CNPJ", dest), cpf = TagValue("CPF", dest);
  // CNPJ wins over CPF. The foreign id is looked for by its opening tag, not its value, so an
  // empty element still gives type 3.
  const char tipo = !cnpj.empty()                                      ? '1'
                    : !cpf.empty()                                     ? '2'
                    : dest.find("<idEstrangeiro") != std::string::npos ? '3'
                                                                       : '\0';
  if (tipo != '\0') n.TpIdDest.assign(1, tipo);
  n.CDest = !cnpj.empty() ? std::move(cnpj) : std::move(cpf);
  // The first empty field in this order is the one named. The recipient is not listed because a
  // note may have none.
  const std::pair<const char*, const std::string*> campos[] = {
      {"Id de infNFe (chave de acesso)", &n.Chave},
      {"tpAmb", &n.TpAmb},
      {"dhEmi", &n.DhEmi},
      {"total/ICMSTot/vNF", &n.VNF}};
  for (const auto& [nome, valor] : campos)
    if (valor->empty())
      throw CreateFmt<EkelNFeCheckParams>("NFC-e %s sem o campo %s, necessário ao QR Code.",
                                          {n.Chave, nome});
  // Offline() answers false for a key of any other length, so without this test a bad key would
  // pass as an online note.
  if (n.Chave.size() != 44)
    throw CreateFmt<EkelNFeCheckParams>("NFC-e com chave de acesso inválida: %s", {n.Chave});
  return n;
}

std::string TkelNFCeQRCode::IdCSC(std::string_view aIdCSC) {
  const bool numero = !aIdCSC.empty() && aIdCSC.size() <= 6 &&
                      aIdCSC.find_first_not_of("0123456789") == std::string_view::npos;
  if (!numero)
    throw EkelNFeConfigException(
        "O identificador do CSC (IdCSC) configurado não é um número de até 6 dígitos.");
  // An id of zeros only, such as "000", has no first significant digit; it becomes "0", since
  // substr from npos would throw.
  const std::size_t first = aIdCSC.find_first_not_of('0');
  return first == std::string_view::npos ? std::string("0") : std::string(aIdCSC.substr(first));
}

std::string TkelNFCeQRCode::VersaoDois(const TNFCeNota& aNota, std::string_view aUrl,
                                       std::string_view aIdCSC, std::string_view aCSC,
                                       std::string_view aDigestValue) {
  if (aCSC.empty() || aIdCSC.empty())
    throw EkelNFeConfigException(
        "O QR Code versão 2 da NFC-e precisa do CSC e do seu identificador: configure CSC e "
        "IdCSC na seção [NFE].");
  // p collects the fields that will be readable in the address; the CSC must never be appended to
  // it.
  std::string p = aNota.Chave + "|2|" + aNota.TpAmb;
  if (aNota.Offline()) {
    if (aDigestValue.empty())
      throw CreateFmt<EkelNFeCheckParams>(
          "NFC-e %s em contingência off-line sem o DigestValue da assinatura.", {aNota.Chave});
    p.append("|").append(Dia(aNota)).append("|").append(aNota.VNF);
    p.append("|").append(HexDoTexto(aDigestValue));
  }
  p.append("|").append(IdCSC(aIdCSC));
  // The CSC goes into a separate copy, with no "|" before it: for id "000001" and CSC "ABC" the
  // hashed text ends in "|1ABC", while the address ends in "|1|" and the hash.
  std::string hashed = p;
  hashed.append(aCSC);
  const std::string hash = certstore::Sha1Hex(hashed);
  // The CSC leaves no copy behind.
  std::fill(hashed.begin(), hashed.end(), '\0');
  return std::string(aUrl) + "?p=" + p + "|" + hash;
}

std::string TkelNFCeQRCode::TextoAssinadoV3(const TNFCeNota& aNota) {
  // Empty recipient fields keep their separators, so every field stays at its position: a vNF of
  // "10.00" without a recipient ends the text as "10.00||".
  return aNota.Chave + "|3|" + aNota.TpAmb + "|" + Dia(aNota) + "|" + aNota.VNF + "|" +
         aNota.TpIdDest + "|" + aNota.CDest;
}

std::string TkelNFCeQRCode::VersaoTres(const TNFCeNota& aNota, std::string_view aUrl,
                                       const TAssinador& aAssinar) {
  std::string out = std::string(aUrl) + "?p=";
  // An online note returns here without calling aAssinar, so only offline notes need the issuer's
  // key.
  if (!aNota.Offline()) return out + aNota.Chave + "|3|" + aNota.TpAmb;
  // The same string is signed and written, so the signature always matches the fields in the
  // address.
  const std::string texto = TextoAssinadoV3(aNota);
  return out + texto + "|" + aAssinar(texto);
}

std::string TkelNFCeQRCode::InfNFeSupl(std::string_view aQRCode, std::string_view aUrlChave) {
  // Both arguments are expected unescaped; text escaped beforehand would be escaped twice.
  return "<infNFeSupl><qrCode>" + TkelEscUn::EscapeText(aQRCode) + "</qrCode><urlChave>" + TkelEscUn::EscapeText(aUrlChave) +
         "</urlChave></infNFeSupl>";
}

TNFCeEndereco TkelNFCeQRCode::Endereco(const std::string& aArquivo, const std::string& aUF,
                                       std::string_view aTpAmb) {
  // The table is read once while its file stays the same: every NFC-e signed looks it up.
  struct TTabela {
    std::map<std::string, TNFCeEndereco> Hom, Prod;  // by the state's abbreviation in capitals
  };
  static rtl::StampedCache<TTabela> cache(4);
  // This shared pointer keeps the table alive until the entry found is copied out by the return.
  const std::shared_ptr<const TTabela> tabela = cache.Get(aArquivo, [&] {
    auto t = std::make_shared<TTabela>();
    const rtl::IniFile ini(aArquivo);
    for (const std::string& uf : ini.ReadSections())
      for (auto [sufixo, mapa] : {std::pair{"Hom", &t->Hom}, std::pair{"Prod", &t->Prod}}) {
        // Each section fills an entry in both maps, even when its addresses are missing; those
        // stay empty and are refused only when looked up. Section "SP" is read through QRCodeHom,
        // UrlChaveHom, QRCodeProd and UrlChaveProd.
        TNFCeEndereco& e = (*mapa)[rtl::UpperCase(uf)];
        e.QRCode = ini.ReadString(uf, std::string("QRCode") + sufixo, "");
        e.UrlChave = ini.ReadString(uf, std::string("UrlChave") + sufixo, "");
        // One key serves both environments; a section without it takes version 3.
        e.Versao = ini.ReadInteger(uf, "VersaoQRCode", 3);
      }
    return std::shared_ptr<const TTabela>(std::move(t));
  });
  // Only "1" selects production; every other value reads the homologation addresses.
  const auto& mapa = aTpAmb == "1" ? tabela->Prod : tabela->Hom;
  const auto it = mapa.find(rtl::UpperCase(aUF));
  if (it == mapa.end() || it->second.QRCode.empty() || it->second.UrlChave.empty())
    throw CreateFmt<EkelNFeConfigException>(
        "O arquivo de endereços da NFC-e %s não traz o endereço do QR Code e a consulta por "
        "chave da UF %s em %s.",
        {aArquivo, aUF, aTpAmb == "1" ? "produção" : "homologação"});
  return it->second;
}

}  // namespace kel
