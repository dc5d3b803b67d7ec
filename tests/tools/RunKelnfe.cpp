/*
 * Starts the program under test as a child process, waits for it and hands back its exit status
 * and captured output. KelnfeHome builds on this: its constructor links the print driver and
 * writes a default configuration, which Configure can replace before Run points the program at
 * that directory.
 */
#include "tools/RunKelnfe.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace kel::test {

Ran RunKelnfe(const std::vector<std::string>& aArgs, const RunOptions& aOptions) {
  TempDir dir;
  std::vector<std::string> args = {KELNFE_PROGRAM};
  args.insert(args.end(), aArgs.begin(), aArgs.end());
  // argv holds pointers into the strings of args, so args must not grow or change from here until
  // the spawn.
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  // The first entry of a name wins in getenv.
  std::vector<std::string> envText(aOptions.Env);
  // An Env entry naming KELNFE_HOME comes earlier still, so it overrides Home.
  if (!aOptions.Home.empty()) envText.push_back("KELNFE_HOME=" + aOptions.Home);
  for (char** e = environ; *e; ++e) envText.push_back(*e);
  std::vector<char*> envp;
  for (auto& s : envText) envp.push_back(s.data());
  envp.push_back(nullptr);

  const std::string out = aOptions.Stdout.empty() ? dir.File("out") : aOptions.Stdout;
  const std::string err = dir.File("err");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, aOptions.Stdin.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added: relative Stdin and Stdout paths are opened
  // before this change of directory, so they resolve against the test's own.
  if (!aOptions.Cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, aOptions.Cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  Ran r;
  if (posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data()) == 0) {
    int status = 0;
    // Output goes to files, not pipes, so waiting before reading cannot deadlock on a full pipe.
    waitpid(pid, &status, 0);
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (aOptions.Stdout.empty()) r.Out = dir.Read("out");
  r.Err = dir.Read("err");
  return r;
}

std::string Installation() {
  const char* home = std::getenv("KELNFE_HOME");
  return home ? std::string(home) + "/" : std::string();
}

KelnfeHome::KelnfeHome() {
  std::filesystem::create_symlink(Installation() + "DanfeKelDriver.so", Path() + "DanfeKelDriver.so");
  Configure({});
}

void KelnfeHome::Configure(const std::map<std::string, std::string>& aKeys,
                           const std::string& aSections) const {
  // Each call starts again from these defaults, so keys given to an earlier call are lost unless
  // passed again.
  std::map<std::string, std::string> keys = {
      {"CNPJ", "12345678000195"},
      {"UF", "SP"},
      {"Ambiente", "2"},
      {"VersaoManual", "4.0"},
      {"DiretorioTemplates", Installation() + "Templates/"},
      {"DiretorioEsquemas", Installation() + "Esquemas/"},
      {"DiretorioLog", Path() + "logs/"},
      {"DiretorioXmlDestinatario", Path() + "dest/"},
  };
  for (const auto& [k, v] : aKeys) keys[k] = v;
  // The SCAN and DPEC components read the same keys from sections of their own.
  std::string text;
  for (const char* section : {"NFE", "SCAN", "DPEC"}) {
    text += std::string("[") + section + "]\r\n";
    // An override such as UF="" replaces "SP" in the map and is then skipped here, in all three
    // sections.
    for (const auto& [k, v] : keys)
      if (!v.empty()) text += k + "=" + v + "\r\n";
  }
  std::filesystem::create_directories(Path() + "logs");
  std::filesystem::create_directories(Path() + "dest");
  Write("nfeConfig.ini", text + aSections);
}

Ran KelnfeHome::Run(const std::vector<std::string>& aArgs, RunOptions aOptions) const {
  // aOptions is a copy, so filling in Home leaves the caller's options unchanged.
  if (aOptions.Home.empty()) aOptions.Home = Path();
  return RunKelnfe(aArgs, aOptions);
}

}  // namespace kel::test
