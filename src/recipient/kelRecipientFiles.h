// Writing the files of the recipient directory: the whole text lands or nothing does, so a
// reader of that directory never sees half a file.
#pragma once

#include <string>
#include <string_view>

namespace kel {

// Writes the text as lines (CR LF line breaks, one after the last line) in UTF-8 without
// byte-order mark, replacing the file: it is written beside it under a temporary name and
// renamed into place. A failure raises EkelFileNotFoundException naming the file.
void GravarArquivoDestinatario(std::string_view aTexto, const std::string& aArquivo);

// Keys and receipt numbers name files of the recipient and working folders, and some come
// from outside (the authority's answers, the host's arguments): a name that could reach
// another folder (a separator, or a leading dot) is not one.
bool NomeSimples(const std::string& aNome);

}  // namespace kel
