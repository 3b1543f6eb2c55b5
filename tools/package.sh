#!/usr/bin/env bash
# Builds the Debian package of the suite in one step, the way Debian builds its own: the
# setup step (missing Debian packages, configure, build) for /usr in build-pkg/ with the
# compiler and linker flags of dpkg-buildflags (all hardening on) and no CMake build
# type of its own, then cpack, then lintian, which must report no error and no warning.
# dpkg-shlibdeps computes the package's dependencies from the linked libraries.
# Usage: tools/package.sh        (prints the path of the .deb and lintian's report)
# The maintainer and the home page are the CMake settings TESK_MAINTAINER and
# TESK_PROJECT_URL, e.g. tools/package.sh -DTESK_MAINTAINER="Name <name@example.org>".
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$here/build-pkg

# The flags are needed before the setup step, and lintian only here: dpkg-dev and
# lintian where they are missing.
missing=()
command -v dpkg-buildflags >/dev/null || missing+=(dpkg-dev)
command -v lintian >/dev/null || missing+=(lintian)
if ((${#missing[@]})); then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
cd "$here"
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
options=(-DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=None -DTESK_BUILD_TESTS=OFF
         "-DCMAKE_C_FLAGS=$CPPFLAGS $CFLAGS" "-DCMAKE_CXX_FLAGS=$CPPFLAGS $CXXFLAGS"
         "-DCMAKE_EXE_LINKER_FLAGS=$LDFLAGS" "$@")

"$here/tools/setup.sh" "$build" "${options[@]}"
# A build folder configured earlier with other settings is brought back to these.
cmake -S "$here" -B "$build" "${options[@]}" >/dev/null
cmake --build "$build"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/*.deb)
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Maintainer Depends
# Every tag shown, the informational and pedantic ones too; only errors and warnings fail.
lintian --info --display-info --pedantic --fail-on error,warning "$deb"
echo "lintian: no errors, no warnings"
