/*
 * Puts a text in place of a file by way of a dot-named sibling, and tests whether a name stays
 * inside its folder.
 */
#include "recipient/kelRecipientFiles.h"

#include <unistd.h>

#include <cstdio>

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
  const std::string name = rtl::NormalizePath(aArquivo);
  // A dot name in the same folder: rename() then replaces the file in one step.
  const std::string temp = rtl::ExtractFilePath(name) + "." + rtl::ExtractFileName(name) + "." +
                           std::to_string(getpid()) + ".tmp";
  // The rename runs only after a full write. If either step fails, the target keeps its earlier
  // content, and the temporary file goes before the exception leaves.
  if (!rtl::WriteFileBytes(temp, lines.Text()) || std::rename(temp.c_str(), name.c_str()) != 0) {
    rtl::DeleteFile(temp);
    throw CreateFmt<EkelFileNotFoundException>("Não foi possível gravar o arquivo: %s", {aArquivo});
  }
}

}  // namespace kel
