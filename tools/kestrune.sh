#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   tools/kestrune.sh run [args...]   install what is missing, build, run the program
#   tools/kestrune.sh test            install what is missing, build, run every test
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTRUNE_BUILD_DIR:-$here/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

packages=(build-essential cmake ninja-build pkg-config cc65 libgtest-dev googletest
          libsdl2-dev libstb-dev libimgui-dev clang zlib1g-dev xvfb x11-utils imagemagick xdotool zenity
          python3 curl gzip
          libfreetype-dev fonts-lato fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji)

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
  # libFuzzer targets, built with clang in their own tree (optimised lightly
  # with line tables, as the sanitizer trees are), each for a bounded time.
  local fb="$build-fuzz"
  CC=clang CXX=clang++ cmake -S "$here" -B "$fb" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
      -DKESTRUNE_FUZZ=ON -DKESTRUNE_TESTS=OFF -DKESTRUNE_BENCH=OFF >/dev/null || return 1
  ninja -C "$fb" -j "$jobs" fuzz_targets || return 1
  # Each target's time: KESTRUNE_FUZZ_SECONDS, else an even share of a
  # three-minute stage over the cores (at least 8 s, at most 20 s a target),
  # so that a machine with few cores is not kept fuzzing for a quarter hour.
  local targets secs
  targets="$(find "$fb/fuzz" -maxdepth 1 -name 'fuzz_*' -type f -perm -u+x | wc -l)"
  secs=$(( targets > 0 ? 180 * jobs / targets : 20 ))
  secs="${KESTRUNE_FUZZ_SECONDS:-$(( secs < 8 ? 8 : secs > 20 ? 20 : secs ))}"
  # One target per core at a time; each reports when its time is up.
  local rc=0 ran=0 f n
  local -A pid_of=()
  for f in "$fb"/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    n="$(basename "$f")"
    echo "[fuzz] $n for ${secs}s"
    ran=$((ran + 1))
    mkdir -p "$fb/corpus/$n"
    "$f" -max_total_time="$secs" -timeout=10 -rss_limit_mb=4096 "$fb/corpus/$n" >"$fb/$n.log" 2>&1 &
    pid_of[$n]=$!
  done
  for n in "${!pid_of[@]}"; do
    if ! wait "${pid_of[$n]}"; then
      echo "[fuzz] $n FAILED; see $fb/$n.log"
      tail -40 "$fb/$n.log"
      rc=1
    fi
  done
  [ $ran -gt 0 ] || { echo "[fuzz] no fuzz target was built"; rc=1; }
  return $rc
}

# A clang build of the given target, with the given sanitizers and extra
# cmake options, in its own tree, then the selected tests (ctest arguments
# after the first four), bounded in time. Optimised lightly with line tables:
# readable reports at a modest build cost.
sanitized_tests() {
  local name="$1" sanitizers="$2" target="$3" options="$4"
  shift 4
  # The tests' bound guards against a hang, not a slow machine: 15 minutes
  # on eight cores or more, longer in proportion on fewer (an hour on two).
  local sb="$build-$name" start=$SECONDS
  local secs="${KESTRUNE_SANITIZE_TEST_SECONDS:-$(( jobs >= 8 ? 900 : 7200 / jobs ))}"
  echo "[sanitize] $name: -DSANITIZE=$sanitizers"
  CC=clang CXX=clang++ cmake -S "$here" -B "$sb" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
      -DSANITIZE="$sanitizers" -DKESTRUNE_BENCH=OFF $options >/dev/null || return 1
  # Everything the stage prints is kept as well, so that the end of the log
  # can say what failed (stage_digest).
  local log="$sb/stage.log"
  : >"$log"
  ninja -C "$sb" -j "$jobs" $target 2>&1 | tee -a "$log" || return 1
  # TSan's shadow memory needs the fixed layout that address randomisation
  # with many random bits can break on newer kernels; without randomisation
  # the run is the same and cannot trip over it.
  local wrap=()
  [ "$sanitizers" = thread ] && setarch "$(uname -m)" -R true 2>/dev/null && wrap=(setarch "$(uname -m)" -R)
  local rc=0
  (cd "$sb" && timeout --kill-after=30 "$secs" "${wrap[@]}" ctest --output-on-failure -j "$jobs" "$@") 2>&1 |
    tee -a "$log" && rc=0 || rc="${PIPESTATUS[0]}"
  [ "$rc" -eq 124 ] && echo "[sanitize] $name: tests still running after ${secs}s; stopped" | tee -a "$log"
  echo "[sanitize] $name: built and tested in $((SECONDS - start)) s"
  return "$rc"
}

# The lines of a failed stage's log that say why: failed tests, sanitizer
# reports and build errors, a few of each, for the end of a long log.
stage_digest() {
  local log="$build-$1/stage.log"
  [ -f "$log" ] || return 0
  echo "[test] $1, from $log:"
  grep -E "(\[  FAILED  \]|\*\*\*Failed|\*\*\*Exception|\*\*\*Timeout|Failed  |Not Run|ERROR: |WARNING: ThreadSanitizer|FATAL|SUMMARY: |error: |still running)" "$log" |
    grep -v "Passed" | head -20 || true
}

# The benchmarks that carry floors, printed with their verdicts. Figures
# depend on the machine and its load, so they inform the log and fail
# nothing; speed is never a test.
run_benches() {
  local b
  for b in bench_world_capture bench_world_render bench_inflate bench_launcher_rom bench_launcher_binds bench_launcher_loop bench_launcher_ui bench_launcher_browser bench_launcher_mods bench_netplay_lobby_list bench_rom_patch; do
    [ -x "$build/bench/$b" ] || continue
    echo "[bench] $b"
    "$build/bench/$b" || echo "[bench] $b did not finish"
  done
}

# UBSan stops at the first report (the build also makes every check fatal);
# ASan reports leaks at exit; TSan stops at the first race.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"

cmd="${1:-run}"
shift || true
case "$cmd" in
  run)
    install_missing
    configure_and_build
    # The ROM is the first argument unless that is already an option
    # ("run --launcher" opens the launcher on the default ROM).
    rom="$build/roms/ppu_scene_mode1.sfc"
    if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
      rom="$1"
      shift
    fi
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${SDL_VIDEODRIVER:-}" ]; then
      # No window can open: run on SDL's dummy drivers, for a bounded time
      # unless the arguments give an exit frame.
      echo "[run] no display (DISPLAY and WAYLAND_DISPLAY are unset); running headless on $rom"
      export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
      case " $* " in *" --exit-at-frame"*) ;; *) set -- "$@" --exit-at-frame 600 ;; esac
    fi
    exec "$build/game/orvandel" --rom "$rom" "$@"
    ;;
  test)
    install_missing
    failed=()
    if grep -q 'add_subdirectory(fuzz)' "$here/CMakeLists.txt" && [ -d "$here/fuzz" ]; then
      run_fuzzers || failed+=(fuzz)
    fi
    # Every test under ASan+UBSan; under TSan the tests that start threads
    # (labelled "threads"), built alone.
    sanitized_tests asan address,undefined all "" || failed+=(asan)
    sanitized_tests tsan thread kestrune_threaded_tests -DKESTRUNE_TESTS_THREADED_ONLY=ON -L threads || failed+=(tsan)
    configure_and_build
    run_benches
    [ ${#failed[@]} -eq 0 ] || echo "[test] FAILED before the main tests: ${failed[*]}"
    # The main tests' summary closes the output.
    test_rc=0
    (cd "$build" && ctest --output-on-failure -j "$jobs") || test_rc=1
    # A stage that failed earlier is named once more, so that the end of a
    # long log still says why the run failed.
    if [ ${#failed[@]} -gt 0 ]; then
      for f in "${failed[@]}"; do stage_digest "$f"; done
      echo "[test] FAILED before the main tests: ${failed[*]} (their output is above)"
    fi
    [ ${#failed[@]} -eq 0 ] && [ $test_rc -eq 0 ]
    ;;
  *)
    echo "usage: tools/kestrune.sh run [ROM] [args...] | test" >&2
    exit 2
    ;;
esac
