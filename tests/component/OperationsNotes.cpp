#include "component/OperationsNotes.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "foundation/kelNFeCodes.h"
#include "transport/TransportFixtures.h"

namespace kel::test {

namespace {

void Replace(std::string& aText, const std::string& aFrom, const std::string& aTo) {
  const auto at = aText.find(aFrom);
  if (at == std::string::npos) throw std::runtime_error("fixture without " + aFrom);
  aText.replace(at, aFrom.size(), aTo);
}

}  // namespace

std::string OperationsKey(int aNumero, const std::string& aTpEmis) {
  return GerarChaveNFe2("2011-04-15", "35", "12345678000195", "12345678", aTpEmis,
                        std::to_string(aNumero), "1", "55");
}

std::string OperationsInfNFe(int aNumero, const std::string& aTpEmis,
                             const std::string& aExtraIde) {
  std::string nfe = FixtureInfNFe();
  const std::string key = OperationsKey(aNumero, aTpEmis);
  auto replace = [&nfe](const std::string& aFrom, const std::string& aTo) {
    Replace(nfe, aFrom, aTo);
  };
  replace("Id=\"NFe" + FixtureKey() + "\"", "Id=\"NFe" + key + "\"");
  replace("<nNF>1</nNF>", "<nNF>" + std::to_string(aNumero) + "</nNF>");
  replace("<tpEmis>1</tpEmis>", "<tpEmis>" + aTpEmis + "</tpEmis>");
  replace("<cDV>6</cDV>", "<cDV>" + key.substr(43) + "</cDV>");
  replace("</ide>", aExtraIde + "</ide>");
  return nfe;
}

std::string FixtureText(const std::string& aName) {
  std::ifstream in(std::string(KELNFE_SOURCE_DIR) + "/tests/support/fixtures/" + aName,
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

const char* const kNFCeDestinatarioCPF =
    "<dest><CPF>52998224725</CPF><xNome>NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR "
    "FISCAL</xNome><indIEDest>9</indIEDest></dest>";

std::string OperationsNFCe(const std::string& aTpEmis, const std::string& aDest) {
  std::string nota = FixtureText("infNFe_4.00_cnpj_alfanumerico.xml");
  const std::string chave = GerarChaveNFe2("2026-07-01", "35", "12ABC34501DE35", "00001234",
                                           aTpEmis, "123", "1", "65", true);
  Replace(nota, "NFe35260712ABC34501DE35550010000001231000012341", "NFe" + chave);
  Replace(nota, "<mod>55</mod>", "<mod>65</mod>");
  Replace(nota, "<tpEmis>1</tpEmis><cDV>1</cDV>",
          "<tpEmis>" + aTpEmis + "</tpEmis><cDV>" + chave.substr(43) + "</cDV>");
  Replace(nota, "<tpImp>1</tpImp>", "<tpImp>4</tpImp>");
  if (aTpEmis == "9")
    Replace(nota, "<verProc>kelNFeLib</verProc>",
            "<verProc>kelNFeLib</verProc><dhCont>2026-07-01T09:30:00-03:00</dhCont>"
            "<xJust>SEM CONEXAO COM A SEFAZ NO MOMENTO</xJust>");
  const std::size_t dest = nota.find("<dest>");
  if (dest == std::string::npos) throw std::runtime_error("fixture without <dest>");
  nota.replace(dest, nota.find("</dest>") + 7 - dest, aDest);
  return nota;
}

}  // namespace kel::test
