#!/usr/bin/env bash
# Builds the Debian package of the suite in one step: the setup step (missing Debian
# packages, configure, build) as a release build for /usr in build-pkg/, then cpack.
# dpkg-shlibdeps computes the package's dependencies from the linked libraries.
# Usage: tools/package.sh        (prints the path of the .deb at the end)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$here/build-pkg
options=(-DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=Release -DTESK_BUILD_TESTS=OFF)

"$here/tools/setup.sh" "$build" "${options[@]}"
# A build folder configured earlier with other settings is brought back to these.
cmake -S "$here" -B "$build" "${options[@]}" >/dev/null
cmake --build "$build"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/*.deb)
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Depends
