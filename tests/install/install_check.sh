#!/usr/bin/env bash
# Checks of an installed program directory, one per ctest test:
#   install_check.sh install   PREFIX BUILD             cmake --install of the build into PREFIX
#   install_check.sh layout    PREFIX SOURCE            files, SONAME, run paths, no build paths
#   install_check.sh cmake     PREFIX WORK GENERATOR    the consumer project with find_package
#   install_check.sh pkgconfig PREFIX WORK              the consumer sources with pkg-config
#   install_check.sh python    PREFIX SOURCE PYTHON     the Python example on the installed .so
# Hosts whose executable lies outside the program directory find its data through KELNFE_HOME.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
step="$1"
prefix="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs one consumer program with the installed program directory and nothing of the build.
run_host() {
  env -u LD_LIBRARY_PATH KELNFE_HOME="$prefix" "$@" || fail "$* exited with $?"
}

case "$step" in
install)
  build="$3"
  rm -rf "$prefix"
  cmake --install "$build" --prefix "$prefix" >/dev/null
  ;;

layout)
  source_dir="$3"
  version="$(sed -n 's/^Version: //p' "$prefix/lib/pkgconfig/kelNFeLib.pc")"
  major="${version%%.*}"
  for f in kelnfe DanfeKelDriver.so "libkelNFELib.so.$version" nfeConfig.ini \
           nfeServidoresHom.ini nfeServidoresProd.ini nfceEnderecos.ini Templates/vm40/SP/signature_info.xml \
           Templates/vm40/Conversor/NFeDataSets.xml Esquemas/vm40/Mapping.txt \
           include/kelNFELib.h include/kelNFELib.hpp \
           lib/cmake/kelNFeLib/kelNFeLibConfig.cmake lib/cmake/kelNFeLib/kelNFeLibConfigVersion.cmake \
           lib/cmake/kelNFeLib/kelNFeLibTargets.cmake lib/pkgconfig/kelNFeLib.pc; do
    [ -f "$prefix/$f" ] || fail "not installed: $f"
  done
  # The link-time name and the SONAME are links to the one real file.
  [ "$(readlink "$prefix/libkelNFELib.so")" = "libkelNFELib.so.$major" ] || fail "libkelNFELib.so link"
  [ "$(readlink "$prefix/libkelNFELib.so.$major")" = "libkelNFELib.so.$version" ] ||
    fail "libkelNFELib.so.$major link"
  soname="$(readelf -d "$prefix/libkelNFELib.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
  [ "$soname" = "libkelNFELib.so.$major" ] || fail "SONAME is '$soname'"
  # Every installed binary looks for libraries beside itself only, never in the build folder.
  for f in kelnfe DanfeKelDriver.so "libkelNFELib.so.$version"; do
    paths="$(readelf -d "$prefix/$f" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')"
    [ -z "$paths" ] || [ "$paths" = '$ORIGIN' ] || fail "$f has run path '$paths'"
  done
  # ldd's output is read whole first: under pipefail, `ldd | grep -q` fails when grep's early
  # exit kills ldd with SIGPIPE before its last line.
  linked="$(ldd "$prefix/kelnfe")"
  if grep -q "libkelNFELib.so" <<<"$linked"; then
    grep -q "=> $prefix/libkelNFELib.so.$major " <<<"$linked" ||
      fail "kelnfe does not load the library beside it: $(grep kelNFELib <<<"$linked")"
  fi
  # No absolute path of the sources, the build or the prefix itself in any installed file: the
  # folder can be moved as a whole.
  for p in "$source_dir" "$prefix"; do
    if leaks="$(grep -rlF -- "$p" "$prefix")"; then fail "'$p' found in: $leaks"; fi
  done
  # The installed program finds its data in its own folder, from anywhere.
  key="$(cd / && env -u KELNFE_HOME -u LD_LIBRARY_PATH "$prefix/kelnfe" chave --data 2011-04-15 \
         --uf 35 --cnpj 12345678000195 --serie 1 --numero 123 --codigo 1234)"
  [ "$key" = "35110412345678000195550010000001231000012343" ] || fail "kelnfe chave gave '$key'"
  ;;

cmake)
  work="$3"
  rm -rf "$work"
  cmake -S "$here/consumer" -B "$work" -G "$4" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$work" >/dev/null
  run_host "$work/consumer_c"
  run_host "$work/consumer_cxx"
  ;;

pkgconfig)
  work="$3"
  rm -rf "$work"
  mkdir -p "$work"
  export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
  [ "$(pkg-config --modversion kelNFeLib)" != "" ] || fail "pkg-config finds no kelNFeLib"
  libdir="$(pkg-config --variable=libdir kelNFeLib)"
  cc -std=c99 -Wall -Wextra -Werror $(pkg-config --cflags kelNFeLib) \
     "$here/consumer/consumer.c" -o "$work/consumer_c" $(pkg-config --libs kelNFeLib) \
     -Wl,-rpath,"$libdir"
  c++ -std=c++17 -Wall -Wextra -Werror $(pkg-config --cflags kelNFeLib) \
      "$here/consumer/consumer.cpp" -o "$work/consumer_cxx" $(pkg-config --libs kelNFeLib) \
      -Wl,-rpath,"$libdir"
  run_host "$work/consumer_c"
  run_host "$work/consumer_cxx"
  ;;

python)
  # The SONAME a host built against 0.x asks for, from the installed folder only.
  run_host "$4" "$3/examples/python/kelnfe_example.py" "$prefix/libkelNFELib.so.0"
  ;;

*)
  fail "unknown step $step"
  ;;
esac
echo "install $step: ok"
