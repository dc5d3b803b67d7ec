#include "recipient/kelRecipientFiles.h"

#include <cerrno>
#include <cstring>

#include "foundation/kelException.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"

namespace kel {

bool NomeSimples(const std::string& aNome) {
  return !aNome.empty() && aNome.front() != '.' && aNome.find_first_of("/\\") == std::string::npos;
}

void GravarArquivoDestinatario(std::string_view aTexto, const std::string& aArquivo) {
  rtl::StringList lines;
  lines.SetText(aTexto);
  // Written beside and renamed into place: a failed write leaves the file that was there.
  if (!rtl::ReplaceFileBytes(aArquivo, lines.Text()))
    throw CreateFmt<EkelFileNotFoundException>("Não foi possível gravar o arquivo: %s: %s",
                                               {aArquivo, std::strerror(errno)});
}

}  // namespace kel
