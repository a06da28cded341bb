#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent and non-interactive: apt-get runs only when a package is missing.
set -euo pipefail

# One package per line; adding a dependency is adding a line here.
packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git lld
  # Qt 5 (Core, Gui, Widgets, OpenGL, Network, UiTools)
  qtbase5-dev qtbase5-dev-tools libqt5opengl5-dev qttools5-dev libqt5svg5-dev
  # OpenGL and GLU
  libgl-dev libglu1-mesa-dev libgl1-mesa-dri
  # parallelism, XML, compression
  libtbb-dev libtinyxml-dev libtinyxml2-dev zlib1g-dev
  # geometry and numerics
  libeigen3-dev libopenmesh-dev libopenvdb-dev libboost-dev libboost-iostreams-dev
  libblosc-dev libimath-dev libnanoflann-dev libgmm++-dev liblpsolve55-dev
  # sparse Cholesky with an optimised BLAS, serial: the solves run side by side on the program's threads
  libsuitesparse-dev libopenblas0-serial
  coinor-libcbc-dev coinor-libclp-dev coinor-libcgl-dev coinor-libosi-dev coinor-libcoinutils-dev
  # images and meshes
  libtiff-dev libassimp-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libembree-dev libmeshoptimizer-dev libcgal-dev
  libosd-dev
  # the benchmarks' smoke run (bench/smoke.py)
  python3
  # headless display for OpenGL and widget tests
  xvfb xauth
  # a decimal-comma language setting for the number-format tests
  locales
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The number-format tests run under a decimal-comma setting: generate one when the system has none.
ensure_comma_locale() {
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
  fi
}

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

if [ ${#missing[@]} -eq 0 ]; then
  ensure_comma_locale
  exit 0
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
ensure_comma_locale
