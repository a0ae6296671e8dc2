#!/usr/bin/env bash
# The sanitizer runs: the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer
# (build-asan-ubsan), the worker suites under ThreadSanitizer (build-tsan), and every fuzz target
# for a while on its corpus (build-fuzz, clang).
#   scripts/test-sanitizers.sh [--only asan|tsan|fuzz] [--filter REGEX] [--fuzz-seconds N] [--jobs N]
#   scripts/test-sanitizers.sh --self-check [--tsan-suppressions FILE]
# --filter narrows the ctest runs to test names matching REGEX; --jobs bounds the compilers and tests
# run at once (default: every processor). --self-check shows that each run sees what it is there for:
# small programs with a known fault must make it fail, and the ThreadSanitizer suppressions hold no
# line that would hide races of ours reached through GLib, GObject or libvips; it needs no build.
# Suppressions: scripts/sanitizers/ (--tsan-suppressions names another file for the ThreadSanitizer
# run and the self-check).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

only=""
filter=""
fuzz_seconds=30
jobs=$(nproc)
self_check=0
tsan_supp=""
while [ $# -gt 0 ]; do
  case "$1" in
    --only) only=$2; shift 2 ;;
    --filter) filter=$2; shift 2 ;;
    --fuzz-seconds) fuzz_seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --self-check) self_check=1; shift ;;
    --tsan-suppressions) tsan_supp=$(realpath "$2"); shift 2 ;;
    *) echo "usage: scripts/test-sanitizers.sh [--only asan|tsan|fuzz] [--filter REGEX] [--fuzz-seconds N] [--jobs N] [--tsan-suppressions FILE] | --self-check [--tsan-suppressions FILE]" >&2; exit 2 ;;
  esac
done
case "$only" in ""|asan|tsan|fuzz) ;; *) echo "test-sanitizers: --only takes asan, tsan or fuzz" >&2; exit 2 ;; esac

supp="$root/scripts/sanitizers"
tsan_supp=${tsan_supp:-$supp/tsan.supp}

# GCC's -fsanitize=undefined leaves out float-cast-overflow (a NaN or out-of-range value converted
# to an integer): it is named on its own.
# The sanitizers' checks make GCC 12 see uninitialised reads inside libstdc++'s variant, function
# and regex at -O1 that the plain build does not (GCC's manual warns of these false positives). Left
# on, it warns only there: in std::regex's states (GCC bug 105616) and in a std::variant's move that
# the same file at -O1 without the sanitizers does not warn of.
asan_flags="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer -Wno-maybe-uninitialized"
tsan_flags="-fsanitize=thread -fno-omit-frame-pointer"

heading() { printf '\n==== %s ====\n' "$*"; }

# The worker suites: the task service, the copy, move, delete and restore workers, the ordered pool,
# the folder-size walk, search, compare, disk usage, remote transfers with their servers, extraction.
tsan_suites='^(TaskService|WorkerEvents|QueueCopyMove|CopyMoveWorker|CopySafety|HostileCopy|DeleteWorker|RestoreWorker|OrderedPool|PlainCopyWorker|Checksum|FolderSize|FolderSizeCacheTest|SearchWorker|CompareScan|CompareStateRun|CompareSyncPairs|DiskUsageScan|DiskUsageState|RemoteTransferJobs|SeveralUploadsAtOnce|TransferCancel|TransferReader|RemoteFtpServer|RemoteSftpServer|RemoteWebDavServer|TransfersOnHostileServers|Servers/TransfersOnServers|Servers/RemoteTransferQueue|ArchiveExtraction)\.'

# The libraries at -O1 (the tests are at -O0): under a sanitizer it compiles in about two thirds of
# the time -O2 takes, and keeps every frame of a report.
# The files of those suites and their fixtures: the TSan build compiles no other test.
tsan_files='(core/task_service_test|ops/(worker_events|copy_move_request)_test|quennelops/[a-z_]+|pane/(folder_size_test|pane_fixture)|tools/(search_worker|compare_scan|compare_state|disk_usage_scan|disk_usage_state)_test|remote/(remote_transfers|remote_transfer_servers|remote_file_system|ftp_backend|sftp_server|webdav_backend)_test|app/(remote_transfer_queue_test|app_fixture)|archive/(extract_workers_test|archive_fixtures))\.cpp'

# The compiler drops its default --as-needed under a sanitizer: given back, the program links the
# libraries the shipped one does (the About window's list is checked against them).
configure() {  # folder, flags, cmake arguments…
  cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENNEL_BUILD_TESTS=ON -DQUENNEL_WERROR=ON ${QUENNEL_DEPS_DIR:+-DQUENNEL_DEPS_DIR=$QUENNEL_DEPS_DIR} \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
    -DCMAKE_C_FLAGS="$2" -DCMAKE_CXX_FLAGS="$2" -DCMAKE_EXE_LINKER_FLAGS="$2 -Wl,--as-needed" "${@:3}" >/dev/null
}

run_ctest() {  # folder, name pattern (empty: every test), extra ctest arguments…
  local dir=$1 pattern=$2; shift 2
  local args=(--test-dir "$dir" --output-on-failure -j "$jobs" --timeout 900)
  [ -n "$pattern" ] && args+=(-R "$pattern")
  ctest "${args[@]}" "$@"
}

# GCC 12's runtime may record a block of dynamic TLS (__tls_get_addr) under glibc 2.36 with a bogus
# range, which a leak check then scans: its tracer crashes ("Tracer caught signal 11" right after
# "DTLS 23 at 0x000000000b53-0x001800001c55"). Unrecorded, those blocks are not scanned for
# pointers: that could only report more leaks, never hide one.
asan_env() {
  export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=0:check_initialization_order=1:intercept_tls_get_addr=0"
  export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
}
tsan_env() {
  export TSAN_OPTIONS="suppressions=$tsan_supp:halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0"
}

# Each program of scripts/sanitizers/self-check has a fault its run is there to see: built with that
# run's flags and run with its options and suppressions, it must stop with the report named here.
if [ $self_check -eq 1 ]; then
  heading "Self-check: each sanitizer run sees the fault it is there for"
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  failed=0
  # A "race:" (or "race_top:") line that names GLib, GObject or libvips, or a pattern on their
  # function names, or one that matches everything (see tsan.supp).
  wide='^[[:space:]]*race(_top)?:[[:space:]]*([*^]*[[:space:]]*$|.*(glib|gobject|libgio|gthread|gmodule|vips)|[*^]*_?g_)'
  if grep -n -i -E "$wide" "$tsan_supp" > "$out/wide.txt"; then
    echo "self-check tsan suppressions: FAILED, these lines would hide our races reached through GLib, GObject or libvips ($tsan_supp):"
    sed 's/^/  line /' "$out/wide.txt"
    failed=1
  else
    echo "self-check tsan suppressions: no line hides a library that calls our code ($tsan_supp)"
  fi
  check() {  # name, expected report text, run (asan_env or tsan_env), compiler arguments…
    local name=$1 expected=$2 env=$3; shift 3
    g++ -std=c++20 -O1 -g "$@" "$supp/self-check/$name.cpp" -o "$out/$name"
    if ( $env; "$out/$name" ) > "$out/$name.log" 2>&1; then
      echo "self-check $name: FAILED, the run passed over the fault"; failed=1
    elif ! grep -q "$expected" "$out/$name.log"; then
      echo "self-check $name: FAILED, stopped without the report \"$expected\":"; tail -n 20 "$out/$name.log"; failed=1
    else
      echo "self-check $name: the run stops on it ($expected)"
    fi
  }
  # shellcheck disable=SC2086
  check float_to_int "outside the range of representable values" asan_env $asan_flags
  # shellcheck disable=SC2086,SC2046
  check race_through_glib "ThreadSanitizer: data race" tsan_env $tsan_flags $(pkg-config --cflags --libs glib-2.0)
  exit $failed
fi

if [ -z "$only" ] || [ "$only" = asan ]; then
  heading "AddressSanitizer + UndefinedBehaviorSanitizer (leak checks on): the whole suite, build-asan-ubsan"
  configure build-asan-ubsan "$asan_flags"
  cmake --build build-asan-ubsan -j "$jobs"
  asan_env
  run_ctest build-asan-ubsan "$filter"
  unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
fi

if [ -z "$only" ] || [ "$only" = tsan ]; then
  heading "ThreadSanitizer: the worker suites, build-tsan"
  configure build-tsan "$tsan_flags" -DQUENNEL_UNIT_TEST_FILES="$tsan_files"
  cmake --build build-tsan -j "$jobs" --target test_units quennel
  tsan_env
  run_ctest build-tsan "${filter:-$tsan_suites}" -L units
  unset TSAN_OPTIONS
fi

if [ -z "$only" ] || [ "$only" = fuzz ]; then
  heading "libFuzzer with AddressSanitizer + UndefinedBehaviorSanitizer: every target ${fuzz_seconds} s, build-fuzz"
  names=()
  for name in $(bash fuzz/run list); do
    if [ -n "$filter" ] && ! [[ $name =~ $filter ]]; then continue; fi
    names+=("$name")
  done
  CMAKE_BUILD_PARALLEL_LEVEL=$jobs bash fuzz/run build "${names[@]}"
  # One target per processor at a time; each writes its log, printed when it finds something.
  export fuzz_seconds
  printf '%s\n' "${names[@]}" | xargs -P "$jobs" -I{} bash -c '
    log="build-fuzz/{}.log"
    if bash fuzz/run --no-build {} "$fuzz_seconds" > "$log" 2>&1; then
      echo "-- fuzz target {}: $(awk "/^stat::number_of_executed_units/ {print \$2}" "$log") runs, no finding"
    else
      tail -n 60 "$log"; echo "test-sanitizers: fuzz target {} found a fault (log: $log)" >&2; exit 255
    fi' 
fi
