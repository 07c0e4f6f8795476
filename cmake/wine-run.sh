#!/bin/sh
# Runs a Windows test program under Wine for CTest and checks its full exit code.
#
#   wine-run.sh [--wine=<wine>] --runner=<exitcode-runner.exe> --prefix=<dir> [--report] <program.exe> [args...]
#   wine-run.sh [--wine=<wine>] --prefix=<dir> --init      create the prefix and keep wineserver up
#   wine-run.sh [--wine=<wine>] --prefix=<dir> --shutdown  stop the prefix's wineserver
#
# --wine names the Wine program (the x86-64 tree uses Debian's wine64, the x86
# tree a Wine that runs 32-bit programs); its wineserver is the one beside it.
#
# The expected exit code comes from KELB_EXPECT_EXIT (default 0). On a mismatch
# the script prints a line with KELB-EXIT-MISMATCH and exits 1, so that tests
# which also match their output with a regular expression still fail. With
# --report the exit code is printed instead of checked.
set -u
runner=
prefix=
report=
wine=
while [ $# -gt 0 ]; do
  case "$1" in
    --wine=*) wine=${1#--wine=}; shift ;;
    --runner=*) runner=${1#--runner=}; shift ;;
    --prefix=*) prefix=${1#--prefix=}; shift ;;
    --report) report=1; shift ;;
    *) break ;;
  esac
done
[ -n "$prefix" ] || { echo "wine-run: --prefix is required" >&2; exit 2; }

if [ -z "$wine" ]; then
  if [ -x /usr/lib/wine/wine64 ]; then wine=/usr/lib/wine/wine64
  elif command -v wine64 >/dev/null 2>&1; then wine=$(command -v wine64)
  else echo "wine-run: wine64 is not installed" >&2; exit 2
  fi
fi
[ -x "$wine" ] || { echo "wine-run: $wine is not an executable Wine program" >&2; exit 2; }
# Each Wine has its own server; a prefix belongs to the Wine that made it.
if [ -x "$(dirname "$wine")/wineserver" ]; then wineserver=$(dirname "$wine")/wineserver
elif command -v wineserver >/dev/null 2>&1; then wineserver=wineserver
else wineserver=/usr/lib/wine/wineserver
fi

WINEPREFIX=$prefix
WINEARCH=win64
WINEDEBUG=${WINEDEBUG:--all}
export WINEPREFIX WINEARCH WINEDEBUG

# Unix path to the Z: drive path Wine maps the root directory to.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

case "${1:-}" in
  --init)
    # A prefix made by another Wine (another version, or the other kind of
    # build) must not be reused: start it afresh.
    if [ -d "$prefix" ] && [ "$(cat "$prefix/.kelb-wine" 2>/dev/null)" != "$wine" ]; then
      "$wineserver" -k 2>/dev/null
      "$wineserver" -w 2>/dev/null
      rm -rf "$prefix"
    fi
    mkdir -p "$prefix"
    printf '%s\n' "$wine" >"$prefix/.kelb-wine"
    # Keep the server alive between the tests of this run. It must not hold
    # on to our output: CTest waits until every writer of the pipe is gone.
    "$wineserver" -p </dev/null >/dev/null 2>&1
    "$wine" wineboot --init </dev/null >/dev/null 2>&1
    # Tests read message boxes from the relay trace; tracing every other call
    # as well makes such a run 10 to 50 times slower. On a loaded machine the
    # first start of a new prefix may not take the setting at once: check it
    # (through a file: a pipe could be held open by Wine's own processes).
    check=$(mktemp "${TMPDIR:-/tmp}/wine-init.XXXXXX")
    for attempt in 1 2 3 4 5; do
      "$wine" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ \
        /d 'user32.MessageBoxW;user32.MessageBoxA' /f </dev/null >/dev/null 2>&1
      "$wine" reg query 'HKCU\Software\Wine\Debug' /v RelayInclude </dev/null >"$check" 2>&1
      grep -q 'MessageBoxW' "$check" && break
      [ $attempt -lt 5 ] && sleep 2
    done
    grep -q 'MessageBoxW' "$check" ||
      echo "wine-run: could not limit the relay trace to message boxes; traced tests will be slow" >&2
    rm -f "$check"
    # Wine ends the desktop (explorer.exe /desktop) a second after the last
    # program using it, and the next program that needs one starts it again
    # and may wait 10 s for it; on a loaded machine that made a box or an
    # installation take 10 to 30 s. A program that waits on a pipe nobody
    # writes keeps the desktop for the run; --shutdown ends it with the rest.
    # It is started before we return and we wait until it runs: a first
    # test starting while that program is still coming up in a new prefix
    # was seen to end with status 1 and no word.
    keep=$(mktemp -u "${TMPDIR:-/tmp}/wine-desktop.XXXXXX")
    ready=$(mktemp -u "${TMPDIR:-/tmp}/wine-desktop-ready.XXXXXX")
    if mkfifo "$keep"; then
      exec 9<>"$keep"
      rm -f "$keep"
      "$wine" cmd /c "echo ready>$(winpath "$ready")& set /p keep=" <&9 >/dev/null 2>&1 &
      exec 9<&-
      waited=0
      while [ ! -s "$ready" ] && [ $waited -lt 600 ]; do sleep 0.1; waited=$((waited + 1)); done
      [ -s "$ready" ] || echo "wine-run: the program that keeps the desktop did not start" >&2
      rm -f "$ready"
    fi
    exit 0 ;;
  --shutdown)
    # Wait until the server has ended (about 0.8 s), so that an --init
    # right after starts a new one instead of meeting the old one on its
    # way out, with the desktop's keeper started in it.
    "$wineserver" -k 2>/dev/null
    "$wineserver" -w 2>/dev/null
    exit 0 ;;
esac

[ -n "$runner" ] || { echo "wine-run: --runner is required" >&2; exit 2; }
[ $# -ge 1 ] || { echo "wine-run: no program given" >&2; exit 2; }


result=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$result"' EXIT
prog=$1; shift
case "$prog" in /*) ;; *) prog=$(pwd)/$prog ;; esac
"$wine" "$runner" "$(winpath "$result")" "$(winpath "$prog")" "$@"
rc=$?
if [ $rc -ne 0 ]; then
  echo "wine-run: the runner failed with status $rc (KELB-EXIT-MISMATCH)" >&2
  exit 1
fi
code=$(tr -d '\r\n' < "$result")
if [ -n "$report" ]; then
  echo "exit code: $code"
  exit 0
fi
expect=${KELB_EXPECT_EXIT:-0}
if [ "$code" != "$expect" ]; then
  echo "wine-run: exit code $code, expected $expect (KELB-EXIT-MISMATCH)" >&2
  exit 1
fi
exit 0
