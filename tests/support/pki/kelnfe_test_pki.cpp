// Writes the test PKI into a folder for one ctest run: `kelnfe_test_pki FOLDER`. The PKI is
// made in a sibling folder and moved into place, so a folder named FOLDER is always whole.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "support/TestPki.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelnfe_test_pki FOLDER\n");
    return 2;
  }
  const fs::path folder = fs::absolute(argv[1]);
  const fs::path fresh = folder.string() + ".new-" + std::to_string(getpid());
  try {
    fs::remove_all(fresh);
    fs::create_directories(fresh);
    fs::permissions(fresh, fs::perms::owner_all, fs::perm_options::replace);
    kel::test::WritePkiFolder(fresh.string());
    fs::remove_all(folder);
    fs::rename(fresh, folder);
  } catch (const std::exception& e) {
    std::error_code ec;
    fs::remove_all(fresh, ec);
    std::fprintf(stderr, "kelnfe_test_pki: the test PKI could not be made in %s: %s\n",
                 folder.c_str(), e.what());
    return 1;
  }
  std::printf("test PKI written to %s\n", folder.c_str());
  return 0;
}
