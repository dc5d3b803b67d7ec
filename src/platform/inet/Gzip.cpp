/*
 * Inflates and deflates gzip bytes held whole in memory, moving output through a 16 KiB stack
 * buffer. Both directions build a Stream, which owns the zlib state for a single member. Inflating
 * repeats that for each member and gathers their output in one string, so the size limit covers
 * their sum.
 */
#include "platform/inet/Gzip.h"

#include <zlib.h>

namespace kel::inet {

namespace {

// A z_stream set up for one direction and ended however the call ends.
class Stream {
 public:
  explicit Stream(bool aInflate) : FInflate(aInflate) {
    // 16 + MAX_WBITS: the gzip wrapper, not zlib's.
    FOk = aInflate ? inflateInit2(&FZ, 16 + MAX_WBITS) == Z_OK
                   : deflateInit2(&FZ, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                                  Z_DEFAULT_STRATEGY) == Z_OK;
  }
  // Ends zlib's state only when its init succeeded, and with the call that matches the direction.
  ~Stream() {
    if (!FOk) return;
    if (FInflate)
      inflateEnd(&FZ);
    else
      deflateEnd(&FZ);
  }
  // zlib's internal state belongs to one z_stream, so a copy would have it released twice.
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  bool Ok() const { return FOk; }
  z_stream& Z() { return FZ; }

 private:
  z_stream FZ{};
  bool FInflate;
  bool FOk = false;
};

std::optional<std::string> Falha(std::string* aMotivo, const std::string& aTexto) {
  if (aMotivo) *aMotivo = aTexto;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Descompactar(std::string_view aGzip, std::size_t aMaximo,
                                        std::string* aMotivo) {
  // Eighteen bytes is the least a gzip member takes: a 10-byte header and an 8-byte trailer.
  if (aGzip.size() < 18 || static_cast<unsigned char>(aGzip[0]) != 0x1f ||
      static_cast<unsigned char>(aGzip[1]) != 0x8b)
    return Falha(aMotivo, "não é um arquivo gzip");
  std::string out;
  std::size_t lido = 0;
  // One member after another: a file may hold several, each inflated in turn.
  while (lido < aGzip.size()) {
    Stream s(true);
    if (!s.Ok()) return Falha(aMotivo, "zlib não iniciou");
    z_stream& z = s.Z();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(aGzip.data() + lido));
    z.avail_in = static_cast<uInt>(aGzip.size() - lido);
    int rc = Z_OK;
    char buffer[16384];
    while (rc != Z_STREAM_END) {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END)
        return Falha(aMotivo, std::string("gzip inválido: ") + (z.msg ? z.msg : "dados truncados"));
      const std::size_t n = sizeof buffer - z.avail_out;
      // Checked before appending, so out never grows past aMaximo: at 90 bytes with a limit of
      // 100, a further 20 end the call.
      if (out.size() + n > aMaximo) return Falha(aMotivo, "o conteúdo excede o tamanho máximo");
      out.append(buffer, n);
      if (rc == Z_OK && n == 0 && z.avail_in == 0)
        return Falha(aMotivo, "gzip inválido: dados truncados");
    }
    // zlib leaves unread what follows the member: 40 bytes left of 100 put the next start at 60.
    lido = aGzip.size() - z.avail_in;
    // What follows a member is another member or nothing (padding of zeros is tolerated).
    if (lido < aGzip.size() && static_cast<unsigned char>(aGzip[lido]) != 0x1f) {
      for (std::size_t i = lido; i < aGzip.size(); ++i)
        if (aGzip[i] != '\0') return Falha(aMotivo, "gzip inválido: bytes após o fim do arquivo");
      break;
    }
  }
  return out;
}

std::string Compactar(std::string_view aBytes) {
  Stream s(false);
  if (!s.Ok()) return {};
  z_stream& z = s.Z();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(aBytes.data()));
  z.avail_in = static_cast<uInt>(aBytes.size());
  std::string out;
  char buffer[16384];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    // Z_FINISH is repeated with an emptied buffer until the trailer is out; Z_OK here only means
    // that the buffer filled up.
    rc = deflate(&z, Z_FINISH);
    if (rc == Z_STREAM_ERROR) return {};
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  return out;
}

}  // namespace kel::inet
