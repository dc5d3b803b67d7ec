// Gzip members decompressed with zlib: the documents the national distribution service hands
// over (docZip) are gzip files in Base64. Stateless; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kel::inet {

// The bytes of a gzip file (one member or several in a row). nullopt when the bytes are no
// gzip (magic, header, data or check sum) or would decompress beyond aMaximo bytes, with the
// reason in aMotivo when given.
std::optional<std::string> Descompactar(std::string_view aGzip, std::size_t aMaximo,
                                        std::string* aMotivo = nullptr);
// The bytes compressed as one gzip member (for the tests' answers).
std::string Compactar(std::string_view aBytes);

}  // namespace kel::inet
