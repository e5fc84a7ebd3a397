#!/usr/bin/env bash
# Whole runs of navblend.exe under wine, each beside the same run of the
# Linux build: standard output, standard error, exit status and every file
# the run leaves must be byte for byte the same, except the platform's own
# words in error 22, which each row gives for both platforms. The example
# journey is also compared with examples/expected.
#
#   tests/windows-runs.sh NAVBLEND_EXE LINUX_NAVBLEND
#
# WINE names the wine program (default /usr/lib/wine/wine64); WINEPREFIX a
# private prefix (default: wineprefix beside NAVBLEND_EXE, made on the first
# run, which takes about 20 s).
set -euo pipefail

if [ "$#" -ne 2 ]; then
  echo "usage: $0 NAVBLEND_EXE LINUX_NAVBLEND" >&2
  exit 2
fi
exe=$(realpath "$1")
linux=$(realpath "$2")
source_dir=$(realpath "$(dirname "$0")/..")
examples=$source_dir/examples
wine=${WINE:-/usr/lib/wine/wine64}
# Debian keeps the server beside wine64, off the PATH.
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
export WINEPREFIX=${WINEPREFIX:-$(dirname "$exe")/wineprefix}
export WINEDEBUG=-all

work=$(mktemp -d)
cleanup() {
  # The wine server of this prefix would otherwise linger after the runs.
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Keeps one wine server for all runs instead of one start per run.
if [ ! -d "$WINEPREFIX" ]; then
  echo "making the wine prefix $WINEPREFIX"
fi
"$wine" cmd /c exit 0 >/dev/null 2>&1
"$wineserver" -p 2>/dev/null || true

failures=0
fail() {
  echo "FAIL $row: $*"
  failures=$((failures + 1))
}

# --- the rows ---------------------------------------------------------------
# Each row_NAME makes its fixture in the directory $1 and sets:
#   status      the exit status both runs must give
#   err_head    the first line of standard error (no line end); for error 22
#   err_windows and err_posix instead: how that line ends on each platform
#   check_expected  1 when the results must equal examples/expected
#   keep_file   a file the run must leave exactly as the fixture made it
#   streams     pipe: the dialogue comes through a pipe; closed_output:
#               standard output is closed

copy_example() {
  cp "$examples/dialogue.txt" "$examples/oxts.txt" "$examples/egi.txt" "$1"
}

row_example() {
  copy_example "$1"
  status=0 err_head="" check_expected=1
}

row_dialogue_with_cr_lf() {
  copy_example "$1"
  sed -i 's/$/\r/' "$1/dialogue.txt"
  status=0 err_head="" check_expected=1
}

row_longer_old_results() {
  copy_example "$1"
  # Old results far longer than the new ones: only the new records remain.
  awk 'BEGIN { for (i = 0; i < 20000; i++) print " an old record, longer than the new ones" }' \
    >"$1/navblend.coo"
  cp "$1/navblend.coo" "$1/navblend.dif"
  status=0 err_head="" check_expected=1
}

row_dialogue_through_a_pipe() {
  copy_example "$1"
  status=0 err_head="" check_expected=1 streams=pipe
}

row_standard_output_closed() {
  copy_example "$1"
  # The results are written; only the console's final flush fails.
  status=12 err_head="An I/O error was detected (system call=fflush, unit= 6)." streams=closed_output
}

row_name_at_the_prompt() {
  copy_example "$1"
  printf 'egi.txt\n\n0 0 T 10\noxts.txt\n' >"$1/dialogue.txt"
  status=0 err_head=""
}

row_missing_oxts_log() {
  copy_example "$1"
  printf 'egi.txt\nno-such-log.txt\n0 0 T 10\n' >"$1/dialogue.txt"
  status=8
  err_head="The value of the STATUS specifier in an OPEN statement does not match the file status (unit=10)."
}

row_time_inversion() {
  copy_example "$1"
  printf ' 14.0 1 2 3 4 5 6\n 13.9 1 2 3 4 5 6\n 14.1 1 2 3 4 5 6\n' >"$1/oxts.txt"
  printf ' an old result\r\n' >"$1/navblend.coo"
  status=1 err_head=" *** time inversion" keep_file=navblend.coo
}

row_bad_value_in_a_log() {
  copy_example "$1"
  printf ' 14.0 1 2 3 4 5 6\n 14.1 1 2x 3 4 5 6\n' >"$1/oxts.txt"
  status=4 err_head="Invalid decimal character x was detected (unit=10)."
}

row_result_is_a_folder() {
  copy_example "$1"
  mkdir "$1/navblend.coo"
  status=8 err_head="An I/O statement cannot be executed for a directory (unit=20)."
}

row_log_is_a_folder() {
  copy_example "$1"
  rm "$1/oxts.txt"
  mkdir "$1/oxts.txt"
  status=8 err_head="An I/O statement cannot be executed for a directory (unit=10)."
}

row_result_marked_read_only() {
  copy_example "$1"
  printf ' an old result\r\n' >"$1/navblend.dif"
  chmod a-w "$1/navblend.dif"
  # Opened for reading only, as its mark asks; the first block write is
  # refused, by the handle's access on Windows and by the descriptor's mode
  # on POSIX.
  status=12 err_head=""
  err_windows="(WriteFile, errno=5, unit=21)."
  err_posix="(write, errno=9, unit=21)."
  keep_file=navblend.dif
}

rows=(example dialogue_with_cr_lf dialogue_through_a_pipe standard_output_closed
  longer_old_results name_at_the_prompt missing_oxts_log
  time_inversion bad_value_in_a_log log_is_a_folder result_is_a_folder result_marked_read_only)

# --- running a row -------------------------------------------------------------

# Runs one program in dir on its dialogue; out, err and status land beside
# dir. The row's streams: the dialogue from a file or through a pipe,
# standard output to a file or closed.
run_in() {
  local dir=$1
  shift
  local code=0
  case "$streams" in
    pipe) (cd "$dir" && "$@" < <(cat dialogue.txt) >"$dir.out" 2>"$dir.err") || code=$? ;;
    closed_output) (cd "$dir" && "$@" <dialogue.txt >&- 2>"$dir.err") || code=$? ;;
    *) (cd "$dir" && "$@" <dialogue.txt >"$dir.out" 2>"$dir.err") || code=$? ;;
  esac
  touch "$dir.out"
  echo "$code" >"$dir.status"
}

# The first line of a file without its CR LF.
first_line() { head -n 1 "$1" | tr -d '\r'; }

# Replaces the first line of a stderr file by a mark, for the comparison of
# the rest; the line itself is checked against each platform's form.
drop_first_line() { { echo "<error 22>"; tail -n +2 "$1"; } >"$1.rest"; }

check_row() {
  local win=$work/$row.windows posix=$work/$row.posix
  mkdir "$win"
  status="" err_head="" err_windows="" err_posix="" check_expected=0 keep_file="" streams=""
  "row_$row" "$win"
  cp -a "$win" "$posix"
  local kept=""
  if [ -n "$keep_file" ]; then kept=$(od -c "$win/$keep_file"); fi

  run_in "$win" "$wine" "$exe"
  run_in "$posix" "$linux"

  [ "$(cat "$win.status")" = "$status" ] || fail "windows exit status $(cat "$win.status"), want $status"
  [ "$(cat "$posix.status")" = "$status" ] || fail "linux exit status $(cat "$posix.status"), want $status"
  cmp -s "$win.out" "$posix.out" || fail "standard output differs"
  if [ -n "$err_windows" ]; then
    local w p
    w=$(first_line "$win.err")
    p=$(first_line "$posix.err")
    # The platform's description, a blank, then the operation and number.
    [[ "$w" =~ ^[A-Z][^\(]*\ "$err_windows"$ ]] || fail "windows error line: $w"
    [[ "$p" =~ ^[A-Z][^\(]*\ "$err_posix"$ ]] || fail "linux error line: $p"
    drop_first_line "$win.err"
    drop_first_line "$posix.err"
    cmp -s "$win.err.rest" "$posix.err.rest" || fail "standard error differs after the first line"
  else
    # The folder where a missing log was looked for is each run's own.
    sed -E 's/(; looked for in ).*/\1@dir/' "$win.err" >"$win.err.rest"
    sed -E 's/(; looked for in ).*/\1@dir/' "$posix.err" >"$posix.err.rest"
    cmp -s "$win.err.rest" "$posix.err.rest" || fail "standard error differs"
    [ "$(first_line "$win.err")" = "$err_head" ] || fail "standard error: $(first_line "$win.err")"
  fi
  # Every file each run left, the results and the untouched logs alike.
  diff -r "$win" "$posix" >/dev/null || fail "the files left differ: $(diff -rq "$win" "$posix" | head -3)"
  if [ -n "$keep_file" ] && [ "$(od -c "$win/$keep_file")" != "$kept" ]; then
    fail "$keep_file changed"
  fi
  if [ "$check_expected" = 1 ]; then
    cmp -s "$win.out" "$examples/expected/console.txt" || fail "console differs from the expected"
    cmp -s "$win/navblend.coo" "$examples/expected/navblend.coo" || fail "navblend.coo differs"
    cmp -s "$win/navblend.dif" "$examples/expected/navblend.dif" || fail "navblend.dif differs"
  fi
  echo "ran $row: exit $(cat "$win.status")"
}

for row in "${rows[@]}"; do check_row; done

# --- Windows only: Ctrl-C and a second run in the same folder ------------------
# Both need a run that lasts: a journey of the full capacity takes a few
# seconds under wine (and a fraction of one on Linux, whose suite has these
# cases of its own).

big_journey() {
  awk 'BEGIN { for (i = 0; i < 250000; i++)
    printf " %.9f 52.%09d 4.%09d 100.000 1.000 2.000 90.0000\n", 10 + i / 360000, i, i }' \
    >"$1/oxts.txt"
  awk 'BEGIN { for (i = 0; i < 250000; i += 10)
    printf " %.9f 52.%09d 4.%09d 100.500 1.000 2.000 90.0000 99.0\n", 10 + i / 360000, i, i }' \
    >"$1/egi.txt"
  printf 'egi.txt\noxts.txt\n0 0 T 10\n' >"$1/dialogue.txt"
}

# Waits until the run's new file for the result $2 in folder $1 holds
# something: the run is writing it (the result takes its name at the end,
# and a result already there means the run was quicker than the wait).
wait_for_records() {
  local _ f
  for _ in $(seq 1500); do
    for f in "$1"/."$2".*.new "$1/$2"; do
      [ -s "$f" ] && return 0
    done
    sleep 0.02
  done
  return 1
}

# Waits until the run has made its new file for the result $2 in folder $1:
# it has passed its opens and holds the folder from then to its end.
wait_for_opens() {
  local _ f
  for _ in $(seq 300); do
    for f in "$1"/."$2".*.new; do
      [ -e "$f" ] && return 0
    done
    sleep 0.1
  done
  return 1
}

# The names in a folder, hidden ones too, sorted, on one line.
names_in() {
  find "$1" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort | tr '\n' ' '
}

# Nothing but the journey, its dialogue and the two result files is left.
nothing_else_left() {
  [ "$(names_in "$1")" = "dialogue.txt egi.txt navblend.coo navblend.dif oxts.txt " ]
}

# Every line one record of 71 characters and CR LF, the last one whole.
whole_records() {
  [ $(($(stat -c %s "$1") % 73)) = 0 ] && ! awk 'length($0) != 72 || substr($0, 72) != "\r"' "$1" | grep -q .
}

# Wine turns SIGINT into the console's Ctrl-C event.
check_ctrl_c() {
  row=ctrl_c
  local dir=$work/ctrl_c code pid _
  mkdir "$dir"
  big_journey "$dir"
  for _ in 1 2 3; do
    rm -f "$dir/navblend.dif" "$dir/navblend.coo"
    (cd "$dir" && exec "$wine" "$exe" <dialogue.txt >"$dir.out" 2>"$dir.err") &
    pid=$!
    # Once the first block of differences is out, the rest of them and all
    # the corrected records are still to come: time enough for the signal
    # on a busy machine.
    wait_for_records "$dir" navblend.dif || fail "the run never wrote navblend.dif"
    kill -INT "$pid" 2>/dev/null || true
    code=0
    wait "$pid" || code=$?
    [ "$code" = 0 ] && continue  # done before the interrupt came
    [ "$code" = 130 ] || fail "exit status $code, want 130"
    [ "$(cat "$dir.err")" = $'navblend: interrupted by SIGINT; the result files hold only the records written before it\r' ] ||
      fail "standard error: $(cat "$dir.err")"
    whole_records "$dir/navblend.dif" || fail "navblend.dif holds a part of a record"
    whole_records "$dir/navblend.coo" || fail "navblend.coo holds a part of a record"
    [ -s "$dir/navblend.dif" ] || fail "no record reached navblend.dif"
    nothing_else_left "$dir" || fail "the run left: $(names_in "$dir")"
    echo "ran $row: exit $code"
    return
  done
  fail "the run never ran into the interrupt"
}

# While a run writes the result files, a second one in the same folder
# stops before it writes a byte; the first goes on to its end. The second
# is started first and waits for its dialogue, so that wine's own start
# (seconds on a busy machine) cannot outlast the first run.
check_second_run() {
  row=second_run
  local dir=$work/second_run first second_pid first_pid second _
  mkdir "$dir"
  big_journey "$dir"
  for _ in 1 2 3; do
    rm -f "$dir/navblend.dif" "$dir/navblend.coo" "$dir.go"
    {
      while [ ! -e "$dir.go" ]; do sleep 0.05; done
      cat "$dir/dialogue.txt"
    } | (cd "$dir" && exec "$wine" "$exe" >"$dir.second.out" 2>"$dir.second.err") &
    second_pid=$!
    (cd "$dir" && exec "$wine" "$exe" <dialogue.txt >"$dir.out" 2>"$dir.err") &
    first_pid=$!
    wait_for_opens "$dir" navblend.coo || fail "the first run never opened navblend.coo"
    touch "$dir.go"
    second=0
    wait "$second_pid" || second=$?
    first=0
    wait "$first_pid" || first=$?
    [ "$second" = 0 ] && continue  # the first was done before the second came
    [ "$second" = 1 ] || fail "the second run's exit status $second, want 1"
    [ "$(cat "$dir.second.err")" = $'navblend: another run is writing navblend.coo in this directory; nothing was written\r' ] ||
      fail "the second run's standard error: $(cat "$dir.second.err")"
    [ "$first" = 0 ] || fail "the first run's exit status $first, want 0"
    local records
    records=$(sed -n 's/^Draped oxts recs output: *\([0-9]*\) on navblend.coo\r$/\1/p' "$dir.out")
    if ! whole_records "$dir/navblend.coo" ||
      [ "$(stat -c %s "$dir/navblend.coo")" != $((records * 73)) ]; then
      fail "navblend.coo does not hold the first run's $records records"
    fi
    nothing_else_left "$dir" || fail "the runs left: $(names_in "$dir")"
    echo "ran $row: exit $first, the second $second"
    return
  done
  fail "the first run always ended before the second began"
}

# The console kept as users keep it: both streams into one file, between
# the lines of a script, a loop of runs into one log, appended. Every byte
# of both programs lands after what was there, as on Linux.
check_console_kept() {
  local how dir
  for how in both_streams script loop append; do
    row=console_$how
    for dir in "$work/$row.win" "$work/$row.posix"; do
      mkdir "$dir"
      copy_example "$dir"
    done
    console_run "$how" "$work/$row.win" "$wine" "$exe"
    console_run "$how" "$work/$row.posix" "$linux"
    cmp -s "$work/$row.win/log" "$work/$row.posix/log" || fail "the logs differ"
    grep -q "Draped oxts recs output" "$work/$row.win/log" || fail "no console in the log"
    echo "ran $row"
  done
}

# console_run HOW DIR PROGRAM...: the example in DIR, its console kept in DIR/log.
console_run() {
  local how=$1 dir=$2
  shift 2
  (
    cd "$dir"
    case $how in
      both_streams) "$@" dialogue.txt >log 2>&1 ;;
      script) {
        echo header
        "$@" dialogue.txt
        echo footer
      } >log ;;
      loop) for _ in 1 2 3; do "$@" dialogue.txt; done >log ;;
      append)
        echo before >log
        "$@" dialogue.txt >>log 2>&1
        ;;
    esac
  ) || true
}

check_ctrl_c
check_second_run
check_console_kept

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "all ${#rows[@]} rows alike on Windows and Linux; Ctrl-C and a second run as they should"
