#include "DanfeFiles.h"

#include <dirent.h>

#include <memory>
#include <vector>

#include "platform/rtl/Files.h"
#include "platform/rtl/ProgramDir.h"
#include "platform/rtl/SysUtils.h"

namespace kel::danfe {

namespace {

struct DirClose {
  void operator()(DIR* d) const { ::closedir(d); }
};

// The entry of aPasta whose name equals aNome without regard to letter case, or "".
std::string Entrada(const std::string& aPasta, const std::string& aNome) {
  std::unique_ptr<DIR, DirClose> d(::opendir(aPasta.empty() ? "." : aPasta.c_str()));
  if (!d) return {};
  while (const dirent* e = ::readdir(d.get()))
    if (rtl::SameText(e->d_name, aNome)) return e->d_name;
  return {};
}

// The path with each component matched without regard to letter case, or "" when a
// component is missing; aPasta: the path names a folder.
std::string SemCaixa(const std::string& aPath, bool aPasta = false) {
  auto existe = [aPasta](const std::string& p) {
    return aPasta ? rtl::DirectoryExists(p) : rtl::FileExists(p);
  };
  if (existe(aPath)) return aPath;
  std::string atual = aPath[0] == '/' ? "/" : "";
  const std::vector<std::string> partes = rtl::Split(aPath, '/');
  for (std::size_t i = 0; i < partes.size(); ++i) {
    const std::string& p = partes[i];
    if (p.empty() || p == ".") continue;
    std::string nome = p == ".." ? p : Entrada(atual, p);
    if (nome.empty()) return {};
    atual += nome;
    if (i + 1 < partes.size()) atual += "/";
  }
  return existe(atual) ? atual : std::string();
}

}  // namespace

std::string ArquivoLocal(const std::string& aNome) {
  if (!aNome.empty() && aNome[0] == '\\')
    return rtl::ProgramDirectory() + rtl::NormalizePath(aNome.substr(1));
  return rtl::NormalizePath(aNome);
}

std::string LocalizarArquivo(const std::string& aNome) {
  const std::string local = ArquivoLocal(aNome);
  if (local.empty()) return local;
  std::vector<std::string> candidatos = {local};
  if (local[0] != '/') candidatos.push_back(rtl::ProgramDirectory() + local);
  for (const std::string& c : candidatos)
    if (const std::string achado = SemCaixa(c); !achado.empty()) return achado;
  // A file still to be made (the model "Editar" writes): in the folder that exists, the
  // program directory's first for a relative name.
  for (auto c = candidatos.rbegin(); c != candidatos.rend(); ++c) {
    const std::string pasta = rtl::ExcludeTrailingPathDelimiter(rtl::ExtractFilePath(*c));
    if (pasta.empty()) continue;
    if (const std::string achada = SemCaixa(pasta, true); !achada.empty())
      return achada + "/" + rtl::ExtractFileName(*c);
  }
  return local;
}

}  // namespace kel::danfe
