#!/usr/bin/env bash
# Installs what the build, the tests and the Windows cross build need on Debian 12.
set -euo pipefail
packages=(cmake ninja-build g++ clang clang-format libgtest-dev libgmock-dev libbenchmark-dev valgrind
          g++-mingw-w64-x86-64 mingw-w64-x86-64-dev wine wine64 xvfb xauth librsvg2-bin zlib1g-dev
          emscripten chromium nodejs)
# ImageMagick takes and checks the Windows tests' screenshots under Xvfb.
packages+=(imagemagick)
# The Windows package's setup program (NSIS), its test signing (OpenSSL, osslsigncode) and the
# catalog generator, which the build compiles for the build machine against OpenSSL.
packages+=(nsis osslsigncode openssl libssl-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The playground's browser test drives Chromium through playwright-core, pinned in its lock file.
web_test_dir="$(cd "$(dirname "$0")/.." && pwd)/tests/web"
install_web_test() {
    if [ ! -d "$web_test_dir/node_modules/playwright-core" ]; then
        if ! command -v npm >/dev/null; then
            local as=()
            if [ "$(id -u)" -ne 0 ]; then as=(sudo); fi
            "${as[@]}" apt-get install -y -qq --no-install-recommends npm >/dev/null
        fi
        (cd "$web_test_dir" && npm ci --no-audit --no-fund --loglevel=error)
    fi
}
if [ "${#missing[@]}" -eq 0 ] && [ "${CI:-}" != "true" ]; then
    install_web_test
    exit 0
fi
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
install_web_test
