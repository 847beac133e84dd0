#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   tools/kestrune.sh run [args...]   install what is missing, build, run the program
#   tools/kestrune.sh test            install what is missing, build, run every test
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTRUNE_BUILD_DIR:-$here/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

packages=(build-essential cmake ninja-build pkg-config cc65 libgtest-dev googletest
          libsdl2-dev libstb-dev libimgui-dev clang zlib1g-dev xvfb)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "[setup] installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

configure_and_build() {
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  ninja -C "$build" -j "$jobs"
}

run_fuzzers() {
  # libFuzzer targets, built with clang in their own tree, each for a bounded time.
  local fb="$build-fuzz" secs="${KESTRUNE_FUZZ_SECONDS:-60}"
  CC=clang CXX=clang++ cmake -S "$here" -B "$fb" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKESTRUNE_FUZZ=ON -DKESTRUNE_TESTS=OFF -DKESTRUNE_BENCH=OFF >/dev/null
  ninja -C "$fb" -j "$jobs"
  local rc=0
  for f in "$fb"/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    echo "[fuzz] $(basename "$f") for ${secs}s"
    mkdir -p "$fb/corpus/$(basename "$f")"
    if ! "$f" -max_total_time="$secs" -rss_limit_mb=4096 "$fb/corpus/$(basename "$f")" >"$fb/$(basename "$f").log" 2>&1; then
      echo "[fuzz] $(basename "$f") FAILED; see $fb/$(basename "$f").log"
      tail -40 "$fb/$(basename "$f").log"
      rc=1
    fi
  done
  return $rc
}

cmd="${1:-run}"
shift || true
case "$cmd" in
  run)
    install_missing
    configure_and_build
    rom="${1:-$build/roms/boot_lorom.sfc}"
    [ $# -gt 0 ] && shift
    echo "[run] the desktop window is not part of this build yet; running the game headless on $rom"
    exec "$build/game/orvandel" --rom "$rom" "$@"
    ;;
  test)
    install_missing
    fuzz_rc=0
    if grep -q 'add_subdirectory(fuzz)' "$here/CMakeLists.txt" && [ -d "$here/fuzz" ]; then
      run_fuzzers || fuzz_rc=1
    fi
    configure_and_build
    cd "$build"
    test_rc=0
    ctest --output-on-failure -j "$jobs" || test_rc=1
    [ $fuzz_rc -eq 0 ] && [ $test_rc -eq 0 ]
    ;;
  *)
    echo "usage: tools/kestrune.sh run [ROM] [args...] | test" >&2
    exit 2
    ;;
esac
