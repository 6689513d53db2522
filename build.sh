#!/usr/bin/env bash
# Torvanix SFX build driver, behind the README's two commands and CI.
#
#   ./build.sh              install what is missing, build both builds, run the demo
#   ./build.sh test         install what is missing, build, run every test of both builds
#                           (natively under ASan/UBSan, the Windows build under wine) and fuzz
#   ./build.sh test quick   the same for the unit and script tiers only (no gui, no large):
#                           the inner loop (HACKING.md, "Tests")
#   ./build.sh build        build both builds only
#   ./build.sh deps         install the Debian packages only
#   ./build.sh fuzz         a 30-second run of every fuzz target (also part of test)
#
# Build trees: build/native (Linux, sanitizers on), build/win32 (MinGW-w64 cross
# build) and build/release (tvsfx alone, optimised, for the large tests).
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# Debian packages the builds and the tests need.
PACKAGES=(
  cmake g++ make pkg-config liblzma-dev zlib1g-dev googletest python3 clang clang-format libclang-rt-14-dev
  g++-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686 libz-mingw-w64-dev
  dpkg-dev wine wine32:i386
  zip unzip 7zip libarchive-tools xz-utils
  xvfb xauth xdotool imagemagick x11-utils
  fonts-nanum  # Hangul for the windows under wine (the Korean screenshot)
  fonts-wine  # wine's own fonts: Marlett draws the caption's close box (not an "r")
  openssl osslsigncode
)

log() { printf '== %s\n' "$*" >&2; }

install_deps() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  # The liblzma cross build takes its sources with apt-get source.
  local need_src=0
  if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    need_src=1
  fi
  if [ ${#missing[@]} -eq 0 ] && [ $need_src -eq 0 ]; then
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    log "missing packages: ${missing[*]} (run as root to install them)"
    exit 1
  fi
  log "installing: ${missing[*]}"
  dpkg --add-architecture i386
  if [ $need_src -eq 1 ]; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed -i 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
    elif [ -f /etc/apt/sources.list ]; then
      sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > /etc/apt/sources.list.d/tvx-deb-src.list
    fi
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

configure_and_build() {
  log "native build (build/native)"
  cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Debug -DTVX_SANITIZE=ON -DTVX_WERROR=ON \
    -DTVX_WIN32_BIN="$ROOT/build/win32/bin" -DTVX_RELEASE_BIN="$ROOT/build/release/bin" >/dev/null
  cmake --build build/native -j "$JOBS"
  log "win32 build (build/win32)"
  cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw32.cmake \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DTVX_WERROR=ON >/dev/null
  cmake --build build/win32 -j "$JOBS"
  log "release build of tvsfx (build/release, for the large tests)"
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTVX_TESTS=OFF -DTVX_WERROR=ON >/dev/null
  cmake --build build/release -j "$JOBS" --target tvsfx
}

demo() {
  local out=build/demo
  rm -rf "$out"
  mkdir -p "$out/payload/docs"
  printf 'Hello from the Torvanix SFX demo.\n' > "$out/payload/readme.txt"
  printf '토르바닉스 SFX 데모입니다.\n' > "$out/payload/docs/안내.txt"
  # The example settings, extracting unattended into a fresh temporary folder.
  local dest
  dest=$(mktemp -d /tmp/torvanix-demo.XXXXXX)
  build/native/bin/tvsfx make --stub build/win32/bin/torvanix-sfx.exe --settings examples/demo-settings.txt \
    --target "Z:${dest//\//\\}" --autoclose=1 -o "$out/demo-sfx.exe" "$out/payload/."
  log "$out/demo-sfx.exe: $(stat -c %s build/win32/bin/torvanix-sfx.exe) bytes of stub, $(stat -c %s "$out/demo-sfx.exe") in all"
  log "wine $out/demo-sfx.exe /auto (on a virtual X display), into $dest"
  local rc=0
  sh tests/support/tvx_wine.sh run "$ROOT/build/win32/wine/demo" --display \
    timeout 120 wine "$out/demo-sfx.exe" /auto || rc=$?
  log "exit code $rc; what it wrote:"
  (cd "$dest" && find . -mindepth 1 -printf '  %y %6s  %TY-%Tm-%Td %TH:%TM  %P\n' | sort -k5)
  log "tvsfx info $out/demo-sfx.exe"
  build/native/bin/tvsfx info "$out/demo-sfx.exe"
  return "$rc"
}

# Every test of both builds: ctest alone in each tree (tests/CMakeLists.txt
# gives the tests their fixtures, binaries and wine prefixes), the two trees
# side by side; the native tree's output follows the Windows one's. A
# Windows case that wine crashes on its way out after it passed gets a
# second run (tests/support/tvx_wine.sh); the count is shown here.
run_tests() {
  local labels=${1:-}
  local select=()
  [ -z "$labels" ] || select=(-L "$labels")
  local native_log=build/native/test-output.log crashes=build/win32/wine/exit-crashes.log
  rm -f "$crashes"
  log "native tests${labels:+ ($labels)}, output in $native_log, and beside them"
  ctest --test-dir build/native --output-on-failure -j "$(( JOBS > 1 ? JOBS / 2 : 1 ))" "${select[@]}" \
    >"$native_log" 2>&1 &
  local native=$!
  log "Windows tests under wine${labels:+ ($labels)}"
  local rc=0
  ctest --test-dir build/win32 --output-on-failure -j "$(( JOBS < 8 ? JOBS : 8 ))" "${select[@]}" || rc=$?
  if [ -s "$crashes" ]; then
    log "wine crashed $(wc -l <"$crashes") passed case(s) on the way out; each passed its second run:"
    cat "$crashes" >&2
  fi
  local native_rc=0
  wait "$native" || native_rc=$?
  log "native tests${labels:+ ($labels)} ($native_log):"
  if [ $native_rc -eq 0 ]; then
    sed -n '/tests passed/,$p' "$native_log"
  else
    cat "$native_log"
  fi
  [ $rc -eq 0 ] && [ $native_rc -eq 0 ]
}

# A short run of every libFuzzer target (clang, sanitizers on), from the
# committed seeds and regression inputs; the long campaigns are run by hand
# (tests/fuzz/README.md). A find fails the test command.
# The targets: tests/fuzz/fuzz_target_list.h, one TVX_FUZZ(name, Function) a line.
mapfile -t FUZZ_TARGETS < <(sed -n 's/^TVX_FUZZ(\([a-z_]*\),.*/\1/p' tests/fuzz/fuzz_target_list.h)
fuzz_smoke() {
  local seconds=${TVX_FUZZ_SECONDS:-30}
  log "fuzz build (build/fuzz)"
  cmake -S . -B build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTVX_FUZZ=ON \
    -DTVX_TESTS=OFF -DTVX_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/fuzz -j "$JOBS" --target "${FUZZ_TARGETS[@]/#/tvx_fuzz_}"
  log "fuzzing each target for ${seconds} s"
  local pids=() t rc=0
  for t in "${FUZZ_TARGETS[@]}"; do
    local work=build/fuzz/smoke/$t
    rm -rf "$work" && mkdir -p "$work/corpus"
    cp tests/fuzz/seeds/"$t"/* "$work/corpus/" 2>/dev/null || true
    cp tests/fuzz/regressions/"$t"/* "$work/corpus/" 2>/dev/null || true
    rm -f "$work/corpus/README.md"
    build/fuzz/bin/tvx_fuzz_"$t" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=25 \
      -artifact_prefix="$work/" -print_final_stats=1 "$work/corpus" >"$work/log" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    t=${FUZZ_TARGETS[$i]}
    if wait "${pids[$i]}"; then
      log "fuzz $t: $(grep -o 'number_of_executed_units: *[0-9]*' build/fuzz/smoke/$t/log | tr -s ' ') ok"
    else
      log "fuzz $t FAILED (build/fuzz/smoke/$t/log):"; tail -40 build/fuzz/smoke/$t/log >&2; rc=1
    fi
  done
  return $rc
}

cmd=${1:-demo}
case "$cmd" in
  deps) install_deps ;;
  build) install_deps; configure_and_build ;;
  test)
    case "${2:-}" in
      "") install_deps; configure_and_build; run_tests; fuzz_smoke ;;
      quick) install_deps; configure_and_build; run_tests 'unit|script' ;;
      *) echo "usage: $0 test [quick]" >&2; exit 2 ;;
    esac
    ;;
  fuzz) install_deps; fuzz_smoke ;;
  demo) install_deps; configure_and_build; demo ;;
  *) echo "usage: $0 [demo | test [quick] | build | deps | fuzz]" >&2; exit 2 ;;
esac
