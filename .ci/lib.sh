# shellcheck shell=bash
# The prelude every .ci script sources: strict mode, the repository as the
# working directory, CI=true (missing tools fail tests)
# and the installer of what a fresh machine lacks.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
export CI="${CI:-true}"
jobs=$(nproc)
export jobs

# need PACKAGE...: installs those of the Debian packages that are missing,
# after one apt-get update.
need() {
  local missing=() p
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ "${#missing[@]}" -gt 0 ] || return 0
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# The Windows cross build in build-win, with GoogleTest built by the same
# compiler, so that the portable tests are a target of it and ctest runs
# them under wine. Needs g++-mingw-w64-x86-64-posix, libgtest-dev (for its
# sources), groff-base and wine64.
windows_build() {
  local gtest=$PWD/build-win-gtest
  if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B build-win-gtest/build \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest"
    cmake --build build-win-gtest/build -j "$jobs"
    cmake --install build-win-gtest/build
  fi
  cmake -S . -B build-win -DNAVBLEND_WERROR=ON -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DGTest_DIR="$gtest/lib/cmake/GTest" -DNAVBLEND_BENCH=OFF -DNAVBLEND_FUZZ=OFF
  cmake --build build-win -j "$jobs"
}

# The Linux program alone in build-linux: what the packages hold and what
# the Windows runs are compared with.
linux_program_build() {
  cmake -S . -B build-linux -DNAVBLEND_WERROR=ON -DNAVBLEND_TESTS=OFF -DNAVBLEND_BENCH=OFF \
    -DNAVBLEND_FUZZ=OFF
  cmake --build build-linux -j "$jobs"
}

# The arm64 cross build in build-arm64, with GoogleTest built by the same
# compiler, so that the unit tests are a target of it and ctest runs them
# under qemu-user. Needs g++-aarch64-linux-gnu, libgtest-dev (for its
# sources) and qemu-user.
arm64_build() {
  local gtest=$PWD/build-arm64-gtest
  if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B build-arm64-gtest/build \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest"
    cmake --build build-arm64-gtest/build -j "$jobs"
    cmake --install build-arm64-gtest/build
  fi
  cmake -S . -B build-arm64 -DNAVBLEND_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
    -DGTest_DIR="$gtest/lib/cmake/GTest" -DNAVBLEND_BENCH=OFF -DNAVBLEND_FUZZ=OFF
  cmake --build build-arm64 -j "$jobs"
}
