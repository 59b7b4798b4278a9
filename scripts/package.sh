#!/usr/bin/env bash
# Builds the Debian packages radirivo, radirivo-service, libtarvesh and libtarvesh-dev
# into build-package/packages/ and checks each with lintian:
#  1. installs the Debian packages the build and the check need (only missing ones),
#  2. builds in Release with Debian's hardening flags (dpkg-buildflags) into build-package/,
#  3. runs `cpack -G DEB` there, then lintian on every package; lintian's errors fail it.
# Extra arguments go to the CMake configuration.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== package: checking Debian packages"
scripts/deps.sh package

jobs=$(nproc 2>/dev/null || echo 2)
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS=$(dpkg-buildflags --get CFLAGS) CXXFLAGS=$(dpkg-buildflags --get CXXFLAGS) \
  LDFLAGS=$(dpkg-buildflags --get LDFLAGS) CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
echo "== package: configuring and building (Release, build-package/)"
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DRADIRIVO_BUILD_TESTS=OFF -DRADIRIVO_BUILD_BENCH=OFF -DRADIRIVO_SANITIZE=OFF \
      "-DCMAKE_C_FLAGS=$CFLAGS $CPPFLAGS" "-DCMAKE_CXX_FLAGS=$CXXFLAGS $CPPFLAGS" \
      "-DCMAKE_EXE_LINKER_FLAGS=$LDFLAGS" "-DCMAKE_SHARED_LINKER_FLAGS=$LDFLAGS" "$@" >/dev/null
cmake --build build-package -j "$jobs"

echo "== package: cpack -G DEB"
rm -rf build-package/packages
(cd build-package && cpack -G DEB >cpack.log 2>&1) || { cat build-package/cpack.log >&2; exit 1; }
ls -1 build-package/packages/*.deb

echo "== package: lintian"
# Errors fail the build; warnings are shown. The packages are built without a
# Debian source package, so lintian's checks of one do not apply.
lintian --fail-on error \
  build-package/packages/*.deb
echo "package: done, in build-package/packages/"
