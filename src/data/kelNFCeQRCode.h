// The consumer invoice's supplement (infNFeSupl, model 65): the QR code the consumer scans and
// the state's consultation address, and the table of those addresses per state and
// environment (nfceEnderecos.ini). Version 2 of the QR code carries a SHA-1 over its fields and
// the taxpayer's secret CSC; version 3 has no CSC and, offline, a signature of its fields made
// with the issuer's key. Stateless functions; any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kel {

// What the QR code takes from a note (infNFe).
struct TNFCeNota {
  std::string Chave;     // the 44 characters of the Id after "NFe"
  std::string TpAmb;     // ide/tpAmb
  std::string DhEmi;     // ide/dhEmi as written (its local day is the QR code's)
  std::string VNF;       // total/ICMSTot/vNF as written
  std::string TpIdDest;  // 1 CNPJ, 2 CPF, 3 foreign id, empty without a recipient
  std::string CDest;     // the recipient's CNPJ or CPF; empty for a foreign or no recipient

  // The fields of the note's text; EkelNFeCheckParams naming the first one missing.
  static TNFCeNota Of(std::string_view aInfNFe);
  // Emission type 9 (offline contingency), the 35th character of the key.
  bool Offline() const { return Chave.size() == 44 && Chave[34] == '9'; }
};

// A state's addresses for one environment, and the QR code version it takes.
struct TNFCeEndereco {
  std::string QRCode;    // the base of qrCode ("?p=" follows)
  std::string UrlChave;  // urlChave, the consultation by key
  int Versao = 3;
};

class TkelNFCeQRCode {
 public:
  // The signature of version 3's offline text with the issuer's key, in Base64.
  using TAssinador = std::function<std::string(const std::string& aTexto)>;

  // The CSC id as the QR code writes it, without leading zeros ("000001" is "1"); a value
  // that is not a number of at most six digits raises EkelNFeConfigException (the value is
  // not shown: the CSC's keys are kept out of messages and logs).
  static std::string IdCSC(std::string_view aIdCSC);
  // Version 2: online "chave|2|tpAmb|idCSC|hash", offline (tpEmis 9) "chave|2|tpAmb|dd|vNF|
  // hex of the DigestValue|idCSC|hash", the hash the upper-case SHA-1 of the fields before it
  // followed by the CSC. An empty CSC raises EkelNFeConfigException.
  static std::string VersaoDois(const TNFCeNota& aNota, std::string_view aUrl,
                                std::string_view aIdCSC, std::string_view aCSC,
                                std::string_view aDigestValue);
  // Version 3: online "chave|3|tpAmb"; offline "chave|3|tpAmb|dd|vNF|tp_idDest|cDest|
  // signature", the signature over the text before it (TextoAssinadoV3).
  static std::string VersaoTres(const TNFCeNota& aNota, std::string_view aUrl,
                                const TAssinador& aAssinar);
  static std::string TextoAssinadoV3(const TNFCeNota& aNota);
  // <infNFeSupl><qrCode>..</qrCode><urlChave>..</urlChave></infNFeSupl>, text escaped.
  static std::string InfNFeSupl(std::string_view aQRCode, std::string_view aUrlChave);

  // The addresses of a state (its abbreviation) for tpAmb 1 or 2 from the table file; a
  // state or address the file lacks raises EkelNFeConfigException naming file and state.
  static TNFCeEndereco Endereco(const std::string& aArquivo, const std::string& aUF,
                                std::string_view aTpAmb);
};

}  // namespace kel
