#!/bin/sh
# The example merge of examples/ under valgrind's memcheck: no memory error,
# no definite leak, and the reviewed results byte for byte.
#
#   tests/valgrind-example.sh VALGRIND NAVBLEND EXAMPLES_DIR
set -eu
valgrind=$1
navblend=$2
examples=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$examples/oxts.txt" "$examples/egi.txt" "$work/"
cd "$work"

status=0
"$valgrind" --tool=memcheck --error-exitcode=99 --leak-check=full \
  --errors-for-leak-kinds=definite --track-origins=yes --log-file=memcheck.log \
  "$navblend" < "$examples/dialogue.txt" > console.txt 2> errors.txt || status=$?

fail=0
if [ "$status" -ne 0 ]; then
  echo "exit status $status (99: memcheck found errors)"
  fail=1
fi
if grep -q 'ERROR SUMMARY: [1-9]' memcheck.log; then
  echo "memcheck reports errors"
  fail=1
fi
for f in console.txt navblend.dif navblend.coo; do
  if ! cmp -s "$f" "$examples/expected/$f"; then
    echo "$f differs from examples/expected/$f"
    fail=1
  fi
done
if [ -s errors.txt ]; then
  echo "standard error is not empty:"
  cat errors.txt
  fail=1
fi
[ "$fail" -eq 0 ] || cat memcheck.log
grep 'ERROR SUMMARY' memcheck.log
exit "$fail"
