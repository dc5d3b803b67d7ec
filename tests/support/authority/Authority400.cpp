// The 4.00 services of the test authority. Requests are validated against their PL_010 schema
// before anything else (215; 225 for a lot), then checked as the services check them; answers
// are written in the order and with the elements their ret* schemas ask for. Texts are the
// services' published ones.
#include "Authority400.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "Codec.h"
#include "InvoiceRules.h"
#include "Markup.h"
#include "Taxpayers.h"

namespace authority {

namespace {

// Root writes this as the default namespace of an answer, so the unprefixed elements put inside
// inherit it.
const char kNfe[] = "http://www.portalfiscal.inf.br/nfe";

// The text of the first element <aTag>...</aTag> at or after aFrom (the data messages of 4.00
// carry no prefix: the schema and 404 see to that).
std::string TagText(const std::string& aXml, const std::string& aTag, size_t aFrom = 0) {
  // The character after the name must be '>' or a space, so a search for CNPJ passes over a longer
  // name that merely begins with it and goes on from there.
  size_t p = aFrom;
  while ((p = aXml.find("<" + aTag, p)) != std::string::npos) {
    const size_t after = p + 1 + aTag.size();
    if (after < aXml.size() && (aXml[after] == '>' || aXml[after] == ' ')) {
      const size_t gt = aXml.find('>', after);
      // A self-closing or cut-off tag gives empty text, just as a missing element does, so callers
      // cannot tell the two apart and treat both as "not given". The content ends at the first
      // closing tag of that name.
      if (gt == std::string::npos || aXml[gt - 1] == '/') return {};
      const size_t close = aXml.find("</" + aTag + ">", gt);
      if (close == std::string::npos) return {};
      return aXml.substr(gt + 1, close - gt - 1);
    }
    p = after;
  }
  return {};
}

// The versao attribute of the root element of a data message.
std::string RootVersion(const std::string& aXml) {
  // Steps over declarations and comments, whose '<' is followed by '?' or '!', to reach the root
  // tag.
  size_t p = 0;
  while ((p = aXml.find('<', p)) != std::string::npos && p + 1 < aXml.size() &&
         (aXml[p + 1] == '?' || aXml[p + 1] == '!'))
    ++p;
  if (p == std::string::npos) return {};
  const size_t gt = aXml.find('>', p);
  const size_t v = aXml.find("versao=\"", p);
  // The attribute has to lie before the '>' that ends the root tag. Without this test a root with
  // no versao would answer with that of a child further down.
  if (v == std::string::npos || v > gt) return {};
  // The eight characters skipped are the attribute's name, the equals sign and the opening quote,
  // so versao="4.00" yields 4.00.
  return aXml.substr(v + 8, aXml.find('"', v + 8) - v - 8);
}

// The name of the root element, prefix included.
std::string RootName(const std::string& aXml) {
  size_t p = 0;
  while ((p = aXml.find('<', p)) != std::string::npos && p + 1 < aXml.size() &&
         (aXml[p + 1] == '?' || aXml[p + 1] == '!'))
    ++p;
  if (p == std::string::npos) return {};
  // A prefix stays in the name: nfe:enviNFe comes back whole, and its colon is what MessageVerdict
  // looks for.
  const size_t end = aXml.find_first_of(" />", p + 1);
  return aXml.substr(p + 1, end == std::string::npos ? std::string::npos : end - p - 1);
}

// A reason as TMotivo takes it: at most 255 characters of Latin-1 (others become '?'; a schema
// error may quote anything), no control characters, escaped.
std::string Motivo(const std::string& aText) {
  // The cut is counted in characters, not bytes, and made before escaping. Escaping first could
  // split an entity at the limit and leave the answer malformed.
  std::string cut;
  size_t chars = 0, at = 0;
  while (at < aText.size() && chars < 255) {
    const unsigned char c = static_cast<unsigned char>(aText[at]);
    // The lead byte of a UTF-8 sequence tells its length. Two-byte sequences up to lead C3 are
    // within Latin-1 and kept; the three bytes of a euro sign are passed over together and become
    // one '?'.
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (n == 1) cut += c < ' ' ? ' ' : static_cast<char>(c);
    else if (n == 2 && c <= 0xC3 && at + 1 < aText.size()) cut += aText.substr(at, 2);
    else cut += '?';
    at += n;
    ++chars;
  }
  return Escape(cut);
}

// Local time of Brasília (UTC-3, no summer time since 2019) aAgo seconds back, with its offset,
// as TDateTimeUTC takes it.
std::string DateTime(std::time_t aWhen) {
  // aWhen is an absolute moment. Shifting it by three hours and formatting it as UTC keeps the
  // result independent of the host's time zone: 12:00:00 UTC is written 09:00:00-03:00.
  const std::time_t local = aWhen - 3 * 3600;
  std::tm parts{};
  gmtime_r(&local, &parts);
  char b[40];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%S-03:00", &parts);
  return b;
}

// The moment of "AAAA-MM-DDThh:mm:ss[+-]hh:mm"; -1 for another text.
std::time_t MomentOf(const std::string& aText) {
  // All nine items must be read, so a text without an offset is refused with -1; the event checks
  // count on a negative value meaning "no valid moment".
  std::tm parts{};
  int offH = 0, offM = 0;
  char sign = 0;
  if (std::sscanf(aText.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%2d:%2d", &parts.tm_year,
                  &parts.tm_mon, &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec,
                  &sign, &offH, &offM) != 9 ||
      (sign != '+' && sign != '-'))
    return -1;
  // std::tm counts years from 1900 and months from zero.
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  // The offset is signed and then subtracted: for 09:00:00-03:00 it is -10800 seconds, and taking
  // that away from 09:00 gives 12:00 UTC.
  const int offset = (offH * 60 + offM) * 60 * (sign == '-' ? -1 : 1);
  return timegm(&parts) - offset;
}

// aN in aWidth digits, zeros on the left.
std::string Digits(long long aN, int aWidth) {
  // The width is a minimum: 7 in width 10 gives 0000000007, while a longer number keeps all its
  // digits and lengthens whatever is built from it.
  char b[32];
  std::snprintf(b, sizeof b, "%0*lld", aWidth, aN);
  return b;
}

std::string Gzip(const std::string& aText) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);  // 16: gzip
  // deflateBound needs the initialised stream and gives room for the worst case, which lets the
  // single deflate call with Z_FINISH below complete. The buffer is then cut to the bytes really
  // written.
  std::string out(deflateBound(&z, static_cast<uLong>(aText.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(aText.data()));
  z.avail_in = static_cast<uInt>(aText.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The text of gzip data; false when it is not gzip or is cut short.
bool Gunzip(const std::string& aData, std::string& aText) {
  z_stream z{};
  // The same window setting as in Gzip admits the gzip wrapper only, so raw deflate or zlib data
  // ends in an error.
  if (inflateInit2(&z, 15 + 16) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(aData.data()));
  z.avail_in = static_cast<uInt>(aData.size());
  char buffer[65536];
  int rc = Z_OK;
  aText.clear();
  // The loop goes on while inflate makes progress. Data cut short runs out of input and brings an
  // error code instead of Z_STREAM_END, hence false; aText may then hold the part already
  // unpacked.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    aText.append(buffer, sizeof buffer - z.avail_out);
    // Output beyond 64 MiB is treated as a failure, so a small input that expands enormously
    // cannot fill the memory.
    if (aText.size() > (64u << 20)) rc = Z_MEM_ERROR;
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

// aInner goes in as it stands: callers must have escaped their texts already.
std::string Root(const std::string& aRoot, const std::string& aVersion, const std::string& aInner) {
  return "<" + aRoot + " versao=\"" + aVersion + "\" xmlns=\"" + kNfe + "\">" + aInner + "</" +
         aRoot + ">";
}

// The schema's type of a key: 44 characters, the issuer's CNPJ (positions 7 to 18) may hold
// capital letters.
bool KeyShaped(const std::string& aKey) {
  // Indexes 6 to 17 are the first twelve characters of the CNPJ; its two check digits, like the
  // rest of the key, must be digits. A key that fails is never echoed in an answer, where it would
  // break the answer's own schema.
  if (aKey.size() != 44) return false;
  for (size_t i = 0; i < 44; ++i) {
    const char c = aKey[i];
    const bool digit = c >= '0' && c <= '9';
    if (!digit && !(i >= 6 && i < 18 && c >= 'A' && c <= 'Z')) return false;
  }
  return true;
}

// The fields of a key that make an invoice's number: state, issuer, model, series, number.
std::string NumberOf(const std::string& aKey) {
  // The 28 characters from index 6 are issuer (14), model (2), series (3) and number (9). Year and
  // month, emission type, random code and check digit are left out, so two keys that differ only
  // in those count as the same invoice number.
  return aKey.substr(0, 2) + aKey.substr(6, 28);
}

// Whether an invoice issued in EPEC says what its registered EPEC (aProc, its procEventoNFe)
// declared: the date of issue, the buyer and the totals.
bool AgreesWithEpec(const InvoiceFields& aInvoice, const std::string& aProc) {
  // Buyer and totals are looked up inside dest, because the event also carries its author's CNPJ
  // outside it.
  const std::string dest = TagText(aProc, "dest");
  const std::string buyer = TagText(dest, "CNPJ").empty() ? TagText(dest, "CPF") : TagText(dest, "CNPJ");
  // Totals are compared as numbers, so 10.0 agrees with 10.00, and a missing total counts as zero.
  const auto same = [](const std::string& a, const std::string& b) {
    return std::strtod(a.c_str(), nullptr) == std::strtod(b.c_str(), nullptr);
  };
  // The date of issue is compared as text: the same moment written with another offset does not
  // agree.
  return TagText(aProc, "dhEmi") == aInvoice.Emission &&
         buyer == (aInvoice.DestCnpj.empty() ? aInvoice.DestCpf : aInvoice.DestCnpj) &&
         same(TagText(dest, "vNF"), aInvoice.VNF) && same(TagText(dest, "vICMS"), aInvoice.VICMS);
}

// The kind of authority, for numbers: 1 a state, 2 the national one, 3 SVC-RS, 4 SVC-AN.
char KindOf(const Endpoint& aWhere) {
  // The contingency service is asked about first, so such an endpoint gets its own digit even
  // where National() holds as well.
  if (aWhere.Svc == "RS") return '3';
  if (aWhere.Svc == "AN") return '4';
  return aWhere.National() ? '2' : '1';
}

const std::string kSchemaFailure = "Rejeição: Falha no schema XML";
// MessageVerdict compares for equality with this text. If the two drift apart, a malformed message
// is answered with the schema code instead of 243.
const std::string kNotWellFormed = "XML mal formado";  // DocumentChecks::SchemaError's text

// Where the message has white space at its ends or a line break or tab between its tags, as
// "the start", "the end" or "after <tag"; empty when it has none.
std::string EditingCharacters(const std::string& aXml) {
  auto space = [](char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; };
  if (aXml.empty()) return {};
  if (space(aXml.front())) return "no início";
  if (space(aXml.back())) return "no fim";
  // Looks behind every '>' for a run of white space that leads straight to the next '<'. White
  // space followed by text belongs to a value and is let through.
  for (size_t gt = aXml.find('>'); gt != std::string::npos; gt = aXml.find('>', gt + 1)) {
    bool editing = false;
    size_t i = gt + 1;
    // Plain blanks alone do not count; the run must hold a line break or a tab.
    for (; i < aXml.size() && space(aXml[i]); ++i) editing = editing || aXml[i] != ' ';
    if (editing && i < aXml.size() && aXml[i] == '<') {
      // Goes back to the start of the tag to quote it. Attributes are dropped, so a long opening
      // tag appears by its name only.
      const size_t open = aXml.rfind('<', gt);
      const std::string tag = aXml.substr(open, std::min<size_t>(gt + 1 - open, 40));
      return "após " + tag.substr(0, tag.find(' ')) + (tag.find(' ') == std::string::npos ? "" : ">");
    }
  }
  return {};
}

}  // namespace

// The mutex is the caller's and has to outlive this object. File names are joined directly to
// aSchemasDir, so it must end with its separator.
Authority400::Authority400(DocumentChecks& aChecks, std::mutex& aLock, std::string aSchemasDir,
                           int aPendingQueries)
    : FChecks(aChecks), FLock(aLock), FSchemas(std::move(aSchemasDir)),
      FPendingQueries(aPendingQueries) {}

// The national endpoint proper offers distribution and events only. A contingency service does not
// count as national here and, like a state, offers everything except distribution. The operation's
// name itself is not validated.
bool Authority400::Offers(const std::string& aOperation, const Endpoint& aWhere) {
  const bool national = aWhere.National() && aWhere.Svc.empty();
  if (aOperation == "NFeDistribuicaoDFe") return national;
  if (aOperation == "NFeRecepcaoEvento4") return true;
  return !national;
}

// Returns the complete element, ready to be put into an answer, not just its text.
std::string Authority400::VerAplic(const Endpoint& aWhere) const {
  if (!aWhere.Svc.empty()) return Element("verAplic", "KELTESTE_SVC-" + aWhere.Svc + "_4.00");
  return Element("verAplic", aWhere.National() ? "KELTESTE_AN_4.00" : "KELTESTE_4.00");
}

// The order decides which code a message with several defects gets: prefix, editing characters,
// well-formedness, then schema. An empty Verdict means the message may go on. aCode chooses the
// code and wording of a schema failure.
Verdict Authority400::MessageVerdict(const std::string& aXml, const std::string& aFile,
                                     const std::string& aCode) const {
  if (RootName(aXml).find(':') != std::string::npos)
    return {"404", "Rejeição: Uso de prefixo de namespace não permitido"};
  if (const std::string where = EditingCharacters(aXml); !where.empty())
    return {"588", "Rejeição: Não é permitida a presença de caracteres de edição no início/fim da "
                   "mensagem ou entre as tags da mensagem [" + where + "]"};
  // The schema is checked before the declaration is looked at, but a message that opens with a
  // declaration gets 243 whatever the schema says.
  const std::string error = FChecks.SchemaError(aXml, FSchemas + aFile);
  if (aXml.rfind("<?", 0) == 0 || error == kNotWellFormed)
    return {"243", "Rejeição: XML Mal Formado"};
  if (error.empty()) return {};
  if (aCode == "225") return {aCode, "Rejeição: Falha no Schema XML do lote de NFe [" + error + "]"};
  return {aCode, kSchemaFailure + " [" + error + "]"};
}

// Each contingency service has its own state, while all state endpoints share one. An invoice
// authorised at an SVC is therefore unknown at the state's endpoint. The entry is created at its
// first use.
Authority400::State& Authority400::StateOf(const Endpoint& aWhere) {
  if (!aWhere.Svc.empty()) return FStates["SVC-" + aWhere.Svc];
  return FStates[aWhere.National() ? "AN" : "SEFAZ"];
}

std::string Authority400::Answer(const std::string& aOperation, const std::string& aData,
                                 const Endpoint& aWhere, const Asked400& aAsked, bool aZipped) {
  // Held for the whole request, since the handlers below change the shared states, the sequence
  // and the download lists without locking. The mutex is not recursive, so no handler may call
  // Answer again.
  std::lock_guard<std::mutex> guard(FLock);
  // Zipped data is always a lot, whatever the operation says: Base64 around gzip. Once unpacked it
  // takes the same path as a plain one; only the unpacking failure needs its own answer here.
  if (aZipped) {
    std::string lot;
    if (!Gunzip(Base64Decode(aData), lot))
      return Root("retEnviNFe", "4.00",
                  Element("tpAmb", aWhere.Environment()) + VerAplic(aWhere) + "<cStat>416</cStat>" +
                      Element("xMotivo", "Rejeição: Falha na descompactação da área de dados") +
                      Element("cUF", aWhere.Code.empty() ? "35" : aWhere.Code) +
                      Element("dhRecbto", DateTime(std::time(nullptr))));
    return Authorise(lot, aWhere, aAsked);
  }
  if (aOperation == "NFeStatusServico4") return Status(aData, aWhere, aAsked);
  if (aOperation == "NFeAutorizacao4") return Authorise(aData, aWhere, aAsked);
  if (aOperation == "NFeRetAutorizacao4") return Receipt(aData, aWhere);
  if (aOperation == "NFeConsultaProtocolo4") return Situation(aData, aWhere);
  if (aOperation == "NFeInutilizacao4") return Voiding(aData, aWhere);
  if (aOperation == "NFeRecepcaoEvento4") return Events(aData, aWhere);
  if (aOperation == "CadConsultaCadastro4") return Register(aData, aWhere);
  // Every name not matched above ends here, so a new operation needs its own line before this one.
  return Distribution(aData, aWhere, aAsked.NotGzip);
}

std::string Authority400::Status(const std::string& aData, const Endpoint& aWhere,
                                 const Asked400& aAsked) {
  const std::string cUF = TagText(aData, "cUF");
  // An endpoint without a code of its own echoes the state asked for. The message has not been
  // validated at this point, hence the length test and the fallback.
  const std::string own = aWhere.Code.empty() ? (cUF.size() == 2 ? cUF : "35") : aWhere.Code;
  auto answer = [&](const std::string& aCode, const std::string& aReason, const std::string& aMore) {
    return Root("retConsStatServ", "4.00",
                Element("tpAmb", aWhere.Environment()) + VerAplic(aWhere) + Element("cStat", aCode) +
                    Element("xMotivo", Motivo(aReason)) + Element("cUF", own) +
                    Element("dhRecbto", DateTime(std::time(nullptr))) + aMore);
  };
  if (const Verdict m = MessageVerdict(aData, "consStatServ_v4.00.xsd", "215"); m.Refused())
    return answer(m.Code, m.Reason, "");
  // Only the environment is handed over; the state is checked below, because this service has its
  // own codes for it.
  const Verdict env = EndpointVerdict(TagText(aData, "tpAmb"), "", "", aWhere);
  if (env.Refused()) return answer(env.Code, env.Reason, "");
  if (!aWhere.Svc.empty() && !aWhere.ServesState(cUF))
    return answer("582", "Rejeição: UF não atendida pela SVC-" + aWhere.Svc, "");
  if (!aWhere.National() && cUF != aWhere.Code)
    return answer("289", "Rejeição: Código da UF informada diverge da UF solicitada", "");
  // A simulated stoppage is reported only to a request that passed all checks; other values of
  // Status are ignored and give 107.
  if (aAsked.Status == "108") return answer("108", "Serviço Paralisado Momentaneamente (curto prazo)", "");
  if (aAsked.Status == "109") return answer("109", "Serviço Paralisado sem Previsão", "");
  return answer("107", "Serviço em Operação", "<tMed>1</tMed>");
}

std::string Authority400::Authorise(const std::string& aData, const Endpoint& aWhere,
                                    const Asked400& aAsked) {
  // A national endpoint serves every state: its answers carry the invoices' one.
  const size_t id = aData.find("Id=\"NFe");
  const std::string uf = !aWhere.National() ? aWhere.Code
                         : id != std::string::npos ? aData.substr(id + 7, 2)
                                                   : std::string("35");
  const std::string now = DateTime(std::time(nullptr));
  auto answer = [&](const std::string& aCode, const std::string& aReason, const std::string& aMore) {
    return Root("retEnviNFe", "4.00",
                Element("tpAmb", aWhere.Environment()) + VerAplic(aWhere) + Element("cStat", aCode) +
                    Element("xMotivo", Motivo(aReason)) + Element("cUF", uf) +
                    Element("dhRecbto", now) + aMore);
  };
  // Asked before the schema: a lot of another version would otherwise fail there and be answered
  // with 225.
  if (RootVersion(aData) != "4.00")
    return answer("239", "Rejeição: Cabeçalho - Versão do arquivo XML não suportada", "");
  if (const Verdict m = MessageVerdict(aData, "enviNFe_v4.00.xsd", "225"); m.Refused())
    return answer(m.Code, m.Reason, "");
  // The character after the name is tested so that longer element names starting with NFe are not
  // counted as invoices.
  size_t notes = 0;
  for (size_t p = 0; (p = aData.find("<NFe", p)) != std::string::npos; ++p)
    if (aData[p + 4] == ' ' || aData[p + 4] == '>') ++notes;
  const bool synchronous = TagText(aData, "indSinc") == "1";
  if (synchronous && notes > 1)
    return answer("764", "Rejeição: Solicitada resposta síncrona para Lote com mais de uma NF-e "
                         "(indSinc=1)", "");
  State& state = StateOf(aWhere);
  Lot lot;
  lot.UF = uf;
  lot.TpAmb = aWhere.Environment();
  lot.Received = now;
  lot.Data = aData;
  lot.Where = aWhere;
  // --pending holds asynchronous lots only: a synchronous one stays in processing only where
  // its path asks for it.
  lot.Pending = aAsked.Pending > 0 ? aAsked.Pending : synchronous ? 0 : FPendingQueries;
  lot.AgedMinutes = aAsked.AgedMinutes;
  // Two digits of state, one of authority and twelve of sequence make the 15 digits of a receipt:
  // with FSequence at 1, state 35 and authority 1 this is 351000400000001. Protocols draw on the
  // same counter.
  const std::string nRec = uf + KindOf(aWhere) + Digits(++FSequence + 400000000LL, 12);
  // The synchronous answer needs the lot processed now; one asked to stay in processing is
  // answered as the services answer where they do not process it at once: 103 and a receipt.
  if (synchronous && lot.Pending == 0) {
    // An invoice in an earlier lot must be on record before this lot is looked at, or its
    // duplicate here would be authorised instead of getting 204. Lots that still have pending
    // queries stay behind.
    ProcessWaiting(state);  // lots that came before are processed first
    const std::string protocols = ProcessLot(state, nRec, lot);
    lot.Processed = true;
    lot.Protocols = protocols;
    // The protocols answer later queries by receipt, and the authorised invoices keep their own
    // XML, so the lot's text can go.
    lot.Data.clear();
    state.Lots[nRec] = std::move(lot);
    return answer("104", "Lote processado", protocols);
  }
  state.Lots[nRec] = std::move(lot);
  // The lot only waits here. It is processed by a later request to the same state: a receipt or
  // situation query, an event lot, or a synchronous lot.
  state.Waiting.push_back(nRec);
  return answer("103", "Lote recebido com sucesso",
                "<infRec>" + Element("nRec", nRec) + "<tMed>1</tMed></infRec>");
}

void Authority400::ProcessWaiting(State& aState) {
  std::vector<std::string> still;
  // Runs in order of arrival, so that among duplicates the first one received wins. The count of a
  // held lot is not lowered here; only a query for its own receipt does that.
  for (const std::string& nRec : aState.Waiting) {
    Lot& lot = aState.Lots[nRec];
    if (lot.Pending > 0) {
      still.push_back(nRec);
      continue;
    }
    lot.Protocols = ProcessLot(aState, nRec, lot);
    lot.Processed = true;
    lot.Data.clear();
  }
  // Replaced after the loop, because the loop is still walking the old list.
  aState.Waiting = std::move(still);
}

std::string Authority400::ProcessLot(State& aState, const std::string& aReceipt, const Lot& aLot) {
  std::string protocols;
  std::string firstBase;
  // AgedMinutes moves the authorisation into the past, so the cancellation deadline can be passed
  // without waiting for it.
  const std::time_t authorised = std::time(nullptr) - aLot.AgedMinutes * 60;
  char year[8];
  {
    // The year in a protocol number follows the same three-hour shift as DateTime: at 01:00 UTC on
    // 1 January it is still the old year.
    const std::time_t local = authorised - 3 * 3600;
    std::tm parts{};
    gmtime_r(&local, &parts);
    std::strftime(year, sizeof year, "%y", &parts);
  }
  for (const SignedChild& nfe : FChecks.CheckSignedChildren(aLot.Data, "NFe", "infNFe")) {
    const InvoiceFields& f = nfe.Fields;
    const std::string& key = f.Key;
    const std::string issuer = f.Cnpj.empty() ? f.Cpf : f.Cnpj;
    // Taken from the first invoice even if that one is refused, since the rule compares the others
    // with the first of the lot, not the first accepted.
    if (firstBase.empty()) firstBase = issuer.substr(0, 8);
    Verdict v = nfe.Result;
    const Endpoint& where = aLot.Where;
    // A refusal from the signature and content checks stands. The chain gives each invoice the
    // first failing rule only, so the order of the branches decides the code.
    if (v.Refused()) {
    } else if (!where.Svc.empty() && !where.ServesState(f.CUF)) {
      v = {"582", "Rejeição: UF não atendida pela SVC-" + where.Svc};
    } else if (!where.Svc.empty() && f.TpEmis != (where.Svc == "AN" ? "6" : "7")) {
      v = {"584", "Rejeição: tpEmis informado é incompatível com a SVC-" + where.Svc};
    } else if (where.Svc.empty() && (f.TpEmis == "3" || f.TpEmis == "6" || f.TpEmis == "7")) {
      v = {"570", "Rejeição: Tipo de Emissão 3, 6 ou 7 só é válido nas contingências SCAN/SVC"};
    } else if (f.TpEmis != "1" && (f.DhCont.empty() || f.XJust.empty())) {
      // Any emission type but 1 is a contingency and needs both the time it began and the
      // justification; a missing one is enough to refuse.
      v = {"557", "Rejeição: A Justificativa de entrada em contingência deve ser informada."};
    } else if (f.TpEmis == "1" && !f.XJust.empty()) {
      v = {"556", "Rejeição: Justificativa de entrada em contingência não deve ser informada para "
                  "tipo de emissão normal"};
    } else if (issuer.substr(0, 8) != firstBase) {
      v = {"560", "Rejeição: CNPJ base do emitente difere do CNPJ base da primeira NF-e do lote "
                  "recebido"};
    }
    // From here on each step runs only while the invoice is still accepted, so the first refusal
    // is kept.
    if (!v.Refused()) v = CheckInvoiceRules(f, where);
    if (!v.Refused() && f.Mod == "65" && !f.HasSupl)
      v = {"394", "Nota Fiscal sem a informação do QR-Code"};
    if (!v.Refused() && f.TpEmis == "4") {
      // FEpec is common to all endpoints: an EPEC is registered at the national one, while its
      // invoice arrives at another.
      const auto epec = FEpec.find(key);
      if (epec == FEpec.end())
        v = {"468", "Rejeição: NF-e com Tipo Emissão = 4, sem EPEC correspondente"};
      else if (!AgreesWithEpec(f, epec->second))
        v = {"467", "Rejeição: Dados da NF-e divergentes do EPEC"};
    }
    if (!v.Refused()) {
      // Holds authorised invoices only, cancelled ones included. A refused invoice may thus be
      // sent again with the same key, but a cancelled one is still a duplicate.
      const auto known = aState.Invoices.find(key);
      if (known != aState.Invoices.end()) {
        v = {"204", "Duplicidade de NF-e [nRec:" + known->second.Receipt + "]"};
      } else {
        // Reached only when the key itself is new: looks through all invoices for the same number
        // under another key, for example with another random code.
        for (const auto& [other, invoice] : aState.Invoices)
          if (NumberOf(other) == NumberOf(key)) {
            v = {"539", "Duplicidade de NF-e com diferença na Chave de Acesso [chNFe: " + other +
                            "][nRec:" + invoice.Receipt + "]"};
            break;
          }
      }
    }
    std::string nProt;
    if (!v.Refused()) {
      // Authority (1), state (2), year (2) and sequence (10) make 15 digits: 1, 35, 24 and 12 give
      // 135240000000012.
      nProt = std::string(1, KindOf(where)) + (where.National() ? f.CUF : where.Code) + year +
              Digits(++FSequence, 10);
      // The verdict now carries an accepting code, so from here on an empty nProt is the sign of a
      // refusal.
      v = {"100", "Autorizado o uso da NF-e"};
    }
    // A refused invoice gets no Id and no nProt, and the lot's time of receipt instead of a time
    // of authorisation. An unusable key is replaced by zeros, because chNFe has to match its type.
    const std::string prot =
        "<protNFe versao=\"4.00\"><infProt" + (nProt.empty() ? std::string() : " Id=\"ID" + nProt + "\"") +
        ">" + Element("tpAmb", aLot.TpAmb) + VerAplic(where) +
        Element("chNFe", KeyShaped(key) ? key : std::string(44, '0')) +
        Element("dhRecbto", nProt.empty() ? aLot.Received : DateTime(authorised)) +
        (nProt.empty() ? "" : Element("nProt", nProt)) +
        (nfe.Digest.empty() ? "" : Element("digVal", nfe.Digest)) + Element("cStat", v.Code) +
        Element("xMotivo", Motivo(v.Reason)) + "</infProt></protNFe>";
    protocols += prot;
    // A refused invoice leaves nothing behind but its protocol in the lot's answer.
    if (nProt.empty()) continue;
    Invoice& invoice = aState.Invoices[key];
    invoice.Receipt = aReceipt;
    invoice.Nfe = nfe.Xml;
    invoice.Protocol = prot;
    invoice.Authorised = authorised;
    invoice.Fields = f;
    // The national base offers the processed invoice to its issuer and its summary to the
    // buyer named in it.
    Offer(issuer, "procNFe_v4.00.xsd", Root("nfeProc", "4.00", nfe.Xml + prot), key);
    const std::string buyer = f.DestCnpj.empty() ? f.DestCpf : f.DestCnpj;
    // An invoice issued to the issuer itself is not offered twice, and one without a buyer
    // produces no summary.
    if (!buyer.empty() && buyer != issuer)
      Offer(buyer, "resNFe_v1.01.xsd",
            Root("resNFe", "1.01",
                 Element("chNFe", key) +
                     (f.Cnpj.empty() ? Element("CPF", f.Cpf) : Element("CNPJ", f.Cnpj)) +
                     Element("xNome", Escape(f.Name)) + Element("IE", f.IE) +
                     Element("dhEmi", f.Emission) + Element("tpNF", f.TpNF) +
                     Element("vNF", f.VNF) +
                     (nfe.Digest.empty() ? "" : Element("digVal", nfe.Digest)) +
                     Element("dhRecbto", DateTime(authorised)) + Element("nProt", nProt) +
                     Element("cSitNFe", "1")),
            key);
  }
  return protocols;
}

void Authority400::Offer(const std::string& aParty, const std::string& aSchema,
                         const std::string& aXml, const std::string& aKey) {
  // The position in the list is the document's NSU minus one. Entries may only be appended:
  // removing or reordering them would change numbers already handed out.
  FDownloads[aParty].push_back({aSchema, aXml, aKey});
}

std::string Authority400::Receipt(const std::string& aData, const Endpoint& aWhere) {
  const std::string nRec = TagText(aData, "nRec");
  // The receipt begins with the state, so a national endpoint can tell from it which one to answer
  // for.
  const std::string uf = aWhere.National() ? (nRec.size() >= 2 ? nRec.substr(0, 2) : "35")
                                           : aWhere.Code;
  auto answer = [&](const std::string& aRec, const std::string& aCode, const std::string& aReason,
                    const std::string& aMore) {
    return Root("retConsReciNFe", "4.00",
                Element("tpAmb", aWhere.Environment()) + VerAplic(aWhere) + Element("nRec", aRec) +
                    Element("cStat", aCode) + Element("xMotivo", Motivo(aReason)) +
                    Element("cUF", uf) + Element("dhRecbto", DateTime(std::time(nullptr))) + aMore);
  };
  // The answer's nRec must be a receipt number: a request refused by the schema gets zeros.
  if (const Verdict m = MessageVerdict(aData, "consReciNFe_v4.00.xsd", "215"); m.Refused())
    return answer(std::string(15, '0'), m.Code, m.Reason, "");
  const Verdict env = EndpointVerdict(TagText(aData, "tpAmb"), "", "", aWhere);
  if (env.Refused()) return answer(nRec, env.Code, env.Reason, "");
  State& state = StateOf(aWhere);
  // Must come before the lookup, so that a lot whose count has run out is processed by this very
  // query.
  ProcessWaiting(state);
  const auto it = state.Lots.find(nRec);
  if (it == state.Lots.end()) return answer(nRec, "106", "Lote não localizado", "");
  if (!it->second.Processed) {
    // Lowered after ProcessWaiting has run, so a count of 2 gives exactly two answers of 105; the
    // third query finds 0, the lot is processed, and 104 follows.
    --it->second.Pending;
    return answer(nRec, "105", "Lote em processamento", "");
  }
  return answer(nRec, "104", "Lote processado", it->second.Protocols);
}

std::string Authority400::Situation(const std::string& aData, const Endpoint& aWhere) {
  const std::string key = TagText(aData, "chNFe");
  const std::string uf = aWhere.National() ? (key.size() >= 2 ? key.substr(0, 2) : "35") : aWhere.Code;
  const bool shaped = KeyShaped(key);
  auto answer = [&](const std::string& aCode, const std::string& aReason, const std::string& aMore) {
    return Root("retConsSitNFe", "4.00",
                Element("tpAmb", aWhere.Environment()) + VerAplic(aWhere) + Element("cStat", aCode) +
                    Element("xMotivo", Motivo(aReason)) + Element("cUF", uf) +
                    Element("dhRecbto", DateTime(std::time(nullptr))) +
                    Element("chNFe", shaped ? key : std::string(44, '0')) + aMore);
  };
  if (const Verdict m = MessageVerdict(aData, "consSitNFe_v4.00.xsd", "215"); m.Refused())
    return answer(m.Code, m.Reason, "");
  const Verdict env = EndpointVerdict(TagText(aData, "tpAmb"), "", "", aWhere);
  if (env.Refused()) return answer(env.Code, env.Reason, "");
  // The schema has settled the length of 44 by now, which the index 43 relies on. A mistyped key
  // is told apart here from an unknown one, which gets 217.
  if (KeyCheckDigit(key.substr(0, 43)) != key[43])
    return answer("236", "Rejeição: Chave de Acesso com dígito verificador inválido", "");
  State& state = StateOf(aWhere);
  // Without this an invoice whose lot is ready but was never queried by receipt would be answered
  // as unknown.
  ProcessWaiting(state);
  const auto known = state.Invoices.find(key);
  if (known == state.Invoices.end())
    return answer("217", "Rejeição: NF-e não consta na base de dados da SEFAZ", "");
  std::string events;
  for (const auto& [id, proc] : known->second.Events) events += proc;
  // A cancelled invoice still shows its original authorisation protocol; the cancellation itself
  // is among the events that follow it.
  if (known->second.Status == "101")
    return answer("101", "Cancelamento de NF-e homologado", known->second.Protocol + events);
  return answer("100", "Autorizado o uso da NF-e", known->second.Protocol + events);
}

std::string Authority400::Voiding(const std::string& aData, const Endpoint& aWhere) {
  const std::string now = DateTime(std::time(nullptr));
  bool whole = false;  // refused as a message: its fields are not echoed
  auto answer = [&](const Verdict& aV, const std::string& aProt) {
    std::string inner = Element("tpAmb", aWhere.Environment()) + VerAplic(aWhere) +
                        Element("cStat", aV.Code) + Element("xMotivo", Motivo(aV.Reason));
    const std::string cUF = TagText(aData, "cUF");
    // This also serves messages refused by the schema, whose cUF may be missing or misshapen; then
    // the endpoint's code is used, or 35 if it has none.
    inner += Element("cUF", cUF.size() == 2 ? cUF : aWhere.Code.empty() ? "35" : aWhere.Code);
    if (!whole)
      for (const char* t : {"ano", "CNPJ", "mod", "serie", "nNFIni", "nNFFin"})
        inner += Element(t, TagText(aData, t));
    inner += Element("dhRecbto", now) + (aProt.empty() ? "" : Element("nProt", aProt));
    return Root("retInutNFe", "4.00",
                (aProt.empty() ? std::string("<infInut>") : "<infInut Id=\"ID" + aProt + "\">") +
                    inner + "</infInut>");
  };
  if (const Verdict m = MessageVerdict(aData, "inutNFe_v4.00.xsd", "215"); m.Refused()) {
    // Set before the call because answer reads it by reference; the fields of an invalid message
    // could make the answer invalid as well.
    whole = true;
    return answer(m, "");
  }
  Verdict v = FChecks.CheckSigned(aData, "inutNFe", "infInut");
  if (!v.Refused())
    v = EndpointVerdict(TagText(aData, "tpAmb"), TagText(aData, "cUF"), TagText(aData, "CNPJ"), aWhere);
  const long long first = std::atoll(TagText(aData, "nNFIni").c_str());
  const long long last = std::atoll(TagText(aData, "nNFFin").c_str());
  const int year = std::atoi(TagText(aData, "ano").c_str());
  // The two digits after the century, comparable with ano: 2024 gives 24.
  const std::string today = now.substr(2, 2);
  if (!v.Refused() && year > std::atoi(today.c_str()))
    v = {"453", "Rejeição: Ano de inutilização não pode ser superior ao Ano atual"};
  // Both ends belong to the range: 1 to 10000 differs by 9999 and passes, 1 to 10001 differs by
  // 10000 and is refused.
  if (!v.Refused() && last - first >= 10000)
    v = {"201", "Rejeição: Número máximo de numeração a inutilizar ultrapassou o limite"};
  // Ranges collide only within the same state, year, issuer, model and series. The series goes
  // through a number, so 001 and 1 are the same.
  const std::string series = TagText(aData, "cUF") + "|" + TagText(aData, "ano") + "|" +
                             TagText(aData, "CNPJ") + "|" + TagText(aData, "mod") + "|" +
                             std::to_string(std::atoll(TagText(aData, "serie").c_str()));
  State& state = StateOf(aWhere);
  // Two ranges overlap when each begins no later than the other ends: 10 to 20 and 20 to 30 share
  // number 20 and are refused.
  for (const auto& [s, lo, hi] : state.Voided)
    if (!v.Refused() && s == series && first <= hi && lo <= last)
      v = {"256", "Rejeição: Uma NF-e da faixa já está inutilizada na Base de dados da SEFAZ"};
  if (v.Refused()) return answer(v, "");
  // Recorded only once every check has passed, so a refused request can be corrected and sent
  // again.
  state.Voided.emplace_back(series, first, last);
  return answer({"102", "Inutilização de número homologado"},
                std::string(1, KindOf(aWhere)) + TagText(aData, "cUF") + today +
                    Digits(++FSequence, 10));
}

std::string Authority400::Register(const std::string& aData, const Endpoint& aWhere) {
  const std::string now = DateTime(std::time(nullptr));
  const std::string uf = TagText(aData, "UF");
  std::string field;
  // Takes the first of the three that has text. The name is kept along with the value, as a
  // refusal has to repeat the same element.
  for (const char* t : {"CNPJ", "IE", "CPF"})
    if (field.empty() && !TagText(aData, t).empty()) field = t;
  auto refusal = [&](const std::string& aCode, const std::string& aReason) {
    // The answer names a taxpayer: the one asked for when the query is well formed.
    const std::string who = aCode == "215" || field.empty()
                                ? Element("CNPJ", std::string(14, '0'))
                                : Element(field, TagText(aData, field));
    return Root("retConsCad", "2.00",
                "<infCons>" + VerAplic(aWhere) + Element("cStat", aCode) +
                    Element("xMotivo", Motivo(aReason)) +
                    Element("UF", uf.size() == 2 ? uf : aWhere.UF.empty() ? "SP" : aWhere.UF) +
                    who + Element("dhCons", now) +
                    Element("cUF", StateCode(uf).empty() ? "35" : StateCode(uf)) + "</infCons>");
  };
  if (const Verdict m = MessageVerdict(aData, "consCad_v2.00.xsd", "215"); m.Refused())
    return refusal(m.Code, m.Reason);
  // Asked after the schema, so a malformed query to a contingency service gets the schema refusal,
  // not 586.
  if (!aWhere.Svc.empty()) return refusal("586", "Rejeição: Serviço não disponível na SVC");
  return Root("retConsCad", "2.00",
              TaxpayerAnswer(uf, field, field.empty() ? "" : TagText(aData, field), aWhere.UF,
                             VerAplic(aWhere), now));
}

std::string Authority400::Distribution(const std::string& aData, const Endpoint& aWhere,
                                      bool aNotGzip) {
  // Both are read by answer at the moment of the call, so each path below sets them first;
  // refusals before the lookup report zeros.
  std::string ultNSU(15, '0'), maxNSU(15, '0');
  auto answer = [&](const std::string& aCode, const std::string& aReason, const std::string& aDocs) {
    return Root("retDistDFeInt", "1.01",
                Element("tpAmb", aWhere.Environment()) + VerAplic(aWhere) +
                    Element("cStat", aCode) + Element("xMotivo", Motivo(aReason)) +
                    Element("dhResp", DateTime(std::time(nullptr))) + Element("ultNSU", ultNSU) +
                    Element("maxNSU", maxNSU) +
                    (aDocs.empty() ? "" : "<loteDistDFeInt>" + aDocs + "</loteDistDFeInt>"));
  };
  if (const Verdict m = MessageVerdict(aData, "distDFeInt_v1.01.xsd", "215"); m.Refused())
    return answer(m.Code, m.Reason, "");
  const Verdict env = EndpointVerdict(TagText(aData, "tpAmb"), "", "", aWhere);
  if (env.Refused()) return answer(env.Code, env.Reason, "");
  std::string party = TagText(aData, "CNPJ");
  if (party.empty()) party = TagText(aData, "CPF");
  // Documents go to the party the client certificate holds (an e-CNPJ: never to a CPF).
  if (party.size() != 14 || party.substr(0, 8) != aWhere.TransmitterCnpj.substr(0, 8))
    return answer("593", "Rejeição: CNPJ-Base consultado difere do CNPJ-Base do Certificado Digital", "");
  const std::vector<Download>& docs = FDownloads[party];
  auto nsu = [](size_t aN) { return Digits(static_cast<long long>(aN), 15); };
  maxNSU = nsu(docs.size());
  // NSUs count from 1 and indexes from 0. With aNotGzip the Base64 holds the plain XML, which
  // gives the client a document that does not unpack.
  auto zipped = [&](size_t aIndex) {
    const Download& d = docs[aIndex];
    return "<docZip NSU=\"" + nsu(aIndex + 1) + "\" schema=\"" + d.Schema + "\">" +
           Base64(aNotGzip ? d.Xml : Gzip(d.Xml)) + "</docZip>";
  };
  std::string found;
  const std::string dist = TagText(aData, "distNSU");
  const std::string cons = TagText(aData, "consNSU");
  if (!dist.empty()) {
    const size_t last = std::strtoull(TagText(dist, "ultNSU").c_str(), nullptr, 10);
    // Being level with the last document is allowed and finds nothing (137); only a number beyond
    // it is refused.
    if (last > docs.size()) {
      ultNSU = maxNSU;
      return answer("589", "Rejeição: Número do NSU informado superior ao maior NSU da base de "
                           "dados da SEFAZ", "");
    }
    // The last NSU seen is also the index of the next document. With 120 documents and ultNSU 50,
    // this sends NSU 51 to 100 and answers ultNSU 100 and maxNSU 120, and the next query gets the
    // remaining 20.
    size_t i = last;
    for (int n = 0; i < docs.size() && n < 50; ++i, ++n) found += zipped(i);
    ultNSU = nsu(found.empty() ? docs.size() : i);
  } else if (!cons.empty()) {
    const size_t wanted = std::strtoull(TagText(cons, "NSU").c_str(), nullptr, 10);
    // Zero or a number past the end finds nothing, and ultNSU is then zeros.
    if (wanted >= 1 && wanted <= docs.size()) found = zipped(wanted - 1);
    ultNSU = nsu(found.empty() ? 0 : wanted);
  } else {
    const std::string key = TagText(aData, "chNFe");
    // One key may match several documents, such as the invoice and its events. All are sent,
    // without the limit of 50, and ultNSU stays at zeros.
    for (size_t i = 0; i < docs.size(); ++i)
      if (docs[i].Key == key) found += zipped(i);
  }
  if (found.empty()) return answer("137", "Nenhum documento localizado para o Destinatário", "");
  return answer("138", "Documento localizado para o Destinatário", found);
}

std::string Authority400::Events(const std::string& aData, const Endpoint& aWhere) {
  const std::string now = DateTime(std::time(nullptr));
  // The national endpoint answers as 91. A contingency service has only its own code to give, and
  // where that is empty the refusals below fall back to 91.
  const std::string orgao = !aWhere.Svc.empty() || !aWhere.National() ? aWhere.Code : "91";
  const std::string idLote = TagText(aData, "idLote");
  auto lotAnswer = [&](const std::string& aOrgao, const std::string& aCode,
                       const std::string& aReason, const std::string& aEvents) {
    return Root("retEnvEvento", "1.00",
                Element("idLote", idLote.empty() ? "0" : idLote) +
                    Element("tpAmb", aWhere.Environment()) + VerAplic(aWhere) +
                    Element("cOrgao", aOrgao) + Element("cStat", aCode) +
                    Element("xMotivo", Motivo(aReason)) + aEvents);
  };
  if (const Verdict m = MessageVerdict(aData, "envEvento_v1.00.xsd", "215"); m.Refused())
    return lotAnswer(orgao.empty() ? "91" : orgao, m.Code, m.Reason, "");
  const std::vector<SignedChild> events = FChecks.CheckSignedChildren(aData, "evento", "infEvento");
  if (events.empty()) return lotAnswer(orgao.empty() ? "91" : orgao, "215", kSchemaFailure, "");
  const std::string firstOrgao = TagText(events.front().Xml, "cOrgao");
  // Checked over the whole lot before any event is recorded, so this refusal leaves nothing half
  // done.
  for (const SignedChild& e : events)
    if (TagText(e.Xml, "cOrgao") != firstOrgao)
      return lotAnswer(firstOrgao, "477", "Rejeição: Código do órgão diverge do órgão do primeiro "
                                          "evento do Lote", "");
  State& state = StateOf(aWhere);
  // An event may follow its invoice's lot without any receipt query in between; the invoice must
  // be on record before it is looked up.
  ProcessWaiting(state);
  std::string answers;
  for (const SignedChild& e : events) {
    const std::string& xml = e.Xml;
    const std::string cOrgao = TagText(xml, "cOrgao");
    const std::string key = TagText(xml, "chNFe");
    const std::string type = TagText(xml, "tpEvento");
    const std::string seq = TagText(xml, "nSeqEvento");
    const int nSeq = std::atoi(seq.c_str());
    const std::string author = TagText(xml, "CNPJ").empty() ? TagText(xml, "CPF") : TagText(xml, "CNPJ");
    const std::time_t when = MomentOf(TagText(xml, "dhEvento"));
    static const std::map<std::string, std::pair<std::string, std::string>> kTypes = {
        {"110111", {"envEventoCancNFe_v1.00.xsd", "Cancelamento registrado"}},
        {"110110", {"envCCe_v1.00.xsd", "Carta de Correção registrada"}},
        {"110140", {"envEPEC_v1.00.xsd", "EPEC registrado"}}};
    const auto kind = kTypes.find(type);
    // The event's own orgao: a state's endpoint (and an SVC) record the events of the state of
    // the key, the national one cOrgao 91.
    const std::string expected =
        aWhere.Svc.empty() ? orgao : (key.size() >= 2 ? key.substr(0, 2) : std::string());
    Verdict v;
    auto invoice = state.Invoices.find(key);
    const bool known = invoice != state.Invoices.end();
    // Only the correction letter may be repeated, up to sequence 20.
    const int max = type == "110110" ? 20 : 1;
    if (kind == kTypes.end()) {
      v = {"491", "Rejeição: O tpEvento informado inválido"};
    } else if (nSeq > max) {
      v = {"594", "Rejeição: O número de sequencia do evento informado é maior que o permitido"};
    } else if (std::string specific = FChecks.SchemaError(
                   Root("envEvento", "1.00", Element("idLote", idLote) + xml),
                   FSchemas + kind->second.first);
               !specific.empty()) {
      // The lot passed the general schema already. Here each event is wrapped alone in a new
      // envEvento and held against the schema of its own type, so one bad event does not refuse
      // its neighbours.
      v = {"493", "Rejeição: Evento não atende o Schema XML específico [" + specific + "]"};
    } else if (e.Result.Refused()) {
      v = e.Result;
    } else if (e.Id != "ID" + type + key + (nSeq < 10 ? "0" : "") + seq) {
      // The published text quotes "ID" with typographic quotes, which TMotivo does not admit.
      v = {"572", "Rejeição: Erro Atributo ID do evento não corresponde a concatenação dos campos "
                  "(\"ID\" + tpEvento + chNFe + nSeqEvento)"};
    } else if (Verdict env = EndpointVerdict(TagText(xml, "tpAmb"), "", "", aWhere); env.Refused()) {
      v = env;
    } else if (!aWhere.Svc.empty() && !aWhere.ServesState(cOrgao)) {
      v = {"582", "Rejeição: UF não atendida pela SVC-" + aWhere.Svc};
    } else if (cOrgao != expected) {
      v = {"250", "Rejeição: UF diverge da UF autorizadora"};
    } else if (KeyCheckDigit(key.substr(0, 43)) != key[43]) {
      // From the start of the key checks the branches index into the key directly, relying on the
      // schemas having fixed its length.
      v = {"236", "Rejeição: Chave de Acesso com dígito verificador inválido"};
    } else if (type != "110140" && key.substr(0, 2) != cOrgao) {
      v = {"249", "Rejeição: UF da Chave de Acesso diverge da UF autorizadora"};
    } else if ((type == "110140") != (cOrgao == "91")) {
      // An EPEC belongs to the national authority and the other types to the state's: type 110140
      // with another orgao, or another type with 91, is refused.
      v = {"491", "Rejeição: O tpEvento informado inválido"};
    } else if (author != key.substr(6, 14)) {
      v = {"574", "Rejeição: O autor do evento diverge do emissor da NF-e"};
    } else if (Verdict cert = EndpointVerdict("", "", author.size() == 14 ? author : "", aWhere);
               cert.Refused()) {
      v = cert;
    } else if (when < 0 || when > std::time(nullptr) + 300) {
      // The negative value covers a date that MomentOf could not read. Five minutes ahead are
      // tolerated for clocks that differ.
      v = {"578", "Rejeição: A data do evento não pode ser maior que a data do processamento"};
    } else if (type == "110140") {
      // An EPEC ends its checks here: it comes before its invoice, so the branches below, which
      // need an authorised one, must not apply.
      if (FEpec.count(key)) v = {"573", "Rejeição: Duplicidade de Evento"};
    } else if (!known) {
      // Has to precede the branches below, all of which read the invoice that was found.
      v = {"494", "Rejeição: Chave de Acesso inexistente"};
    } else if (invoice->second.Events.count(e.Id)) {
      v = {"573", "Rejeição: Duplicidade de Evento"};
    } else if (MomentOf(invoice->second.Fields.Emission) > when) {
      v = {"577", "Rejeição: A data do evento não pode ser menor que a data de emissão da NF-e"};
    } else if (invoice->second.Fields.TpEmis == "1" && when + 300 < invoice->second.Authorised) {
      // The same five minutes of tolerance apply backwards. Contingency invoices are exempt, since
      // they are issued before they are authorised and an event may carry a time in between.
      v = {"579", "Rejeição: A data do evento não pode ser menor que a data de autorização para "
                  "NF-e não emitida em contingência"};
    } else if (invoice->second.Status == "101") {
      v = type == "110111"
              ? Verdict{"218", "NF-e já está cancelada na base de dados da SEFAZ [nRec:" +
                                   invoice->second.Receipt + "]"}
              : Verdict{"580", "Rejeição: O evento exige uma NF-e autorizada"};
    } else if (type == "110110" && invoice->second.Fields.Mod == "65") {
      v = {"784", "Rejeição: NFC-e não permite o evento de Carta de Correção"};
    } else if (type == "110111" &&
               TagText(xml, "nProt") != TagText(invoice->second.Protocol, "nProt")) {
      // The cancellation must quote the protocol number given at authorisation, which is read back
      // from the stored protNFe.
      v = {"222", "Rejeição: Protocolo de Autorização de Uso difere do cadastrado"};
    } else if (type == "110111" &&
               std::time(nullptr) - invoice->second.Authorised >
                   (invoice->second.Fields.Mod == "65" ? 30 * 60 : 24 * 3600)) {
      // Counted from the authorisation: 1800 seconds for model 65, 86400 for the others. A model
      // 65 invoice aged by 31 minutes is 1860 seconds old and too late.
      v = {"501", "Rejeição: Prazo de Cancelamento Superior ao Previsto na Legislação"};
    }
    std::string nProt;
    if (!v.Refused()) {
      nProt = std::string(1, KindOf(aWhere)) + cOrgao + now.substr(2, 2) + Digits(++FSequence, 10);
      v = type == "110140" ? Verdict{"136", "Evento registrado, mas não vinculado a NF-e"}
                           : Verdict{"135", "Evento registrado e vinculado a NF-e"};
    }
    // kind may be dereferenced only when the type was found, so this flag also guards the
    // description in the answer.
    const bool typed = kind != kTypes.end() && type.size() == 6;
    // Echoed only when written plainly: 1 is repeated, 01 is left out because it differs from the
    // number's own text.
    const bool seqShaped = nSeq >= 1 && nSeq <= 99 && seq == std::to_string(nSeq);
    const std::string ret =
        "<retEvento versao=\"1.00\"><infEvento" +
        (nProt.empty() ? std::string() : " Id=\"ID" + nProt + "\"") + ">" +
        Element("tpAmb", aWhere.Environment()) + VerAplic(aWhere) +
        Element("cOrgao", cOrgao.size() == 2 ? cOrgao : orgao) + Element("cStat", v.Code) +
        Element("xMotivo", Motivo(v.Reason)) + (KeyShaped(key) ? Element("chNFe", key) : "") +
        (typed ? Element("tpEvento", type) + Element("xEvento", kind->second.second) : "") +
        (seqShaped ? Element("nSeqEvento", seq) : "") +
        (type == "110140" && !nProt.empty() ? Element("cOrgaoAutor", TagText(xml, "cOrgaoAutor")) : "") +
        Element("dhRegEvento", now) + (nProt.empty() ? "" : Element("nProt", nProt)) +
        "</infEvento></retEvento>";
    answers += ret;
    // A refused event is answered but neither stored nor offered, so it can be corrected and sent
    // again under the same Id.
    if (nProt.empty()) continue;
    const std::string proc = Root("procEventoNFe", "1.00", xml + ret);
    if (type == "110140") {
      // Kept by key for ProcessLot, which compares the invoice with it when that arrives with
      // emission type 4.
      FEpec[key] = proc;
    } else {
      // The checked Id consists of type, key and two-digit sequence, so it identifies the event
      // within its invoice; a resend is recognised by it, and Situation returns the stored text.
      invoice->second.Events[e.Id] = proc;
      // This status is what turns Situation's answer into 101 and closes the invoice to further
      // events.
      if (type == "110111") invoice->second.Status = "101";
    }
    // The national base offers the processed event to its author and its summary to the buyer.
    Offer(author, "procEventoNFe_v1.00.xsd", proc, key);
    // Without an invoice on record there is no buyer to inform, as with an EPEC that precedes its
    // invoice.
    const InvoiceFields* f = known ? &invoice->second.Fields : nullptr;
    const std::string buyer = !f ? "" : f->DestCnpj.empty() ? f->DestCpf : f->DestCnpj;
    if (!buyer.empty() && buyer != author)
      Offer(buyer, "resEvento_v1.01.xsd",
            Root("resEvento", "1.01",
                 Element("cOrgao", cOrgao) +
                     (author.size() == 14 ? Element("CNPJ", author) : Element("CPF", author)) +
                     Element("chNFe", key) + Element("dhEvento", TagText(xml, "dhEvento")) +
                     Element("tpEvento", type) + Element("nSeqEvento", seq) +
                     Element("xEvento", kind->second.second) + Element("dhRecbto", now) +
                     Element("nProt", nProt)),
            key);
  }
  // The lot counts as processed even if every event was refused; each outcome stands in its own
  // retEvento, so a client must read those.
  return lotAnswer(firstOrgao, "128", "Lote de Evento Processado", answers);
}

}  // namespace authority
