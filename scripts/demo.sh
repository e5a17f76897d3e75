#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs TOLVEN on a copy of the sample node examples/node1; the repository's
# files stay as they are.
#
# In a terminal the door runs in local mode (/L) and you are the caller, at
# the keyboard. Anywhere else (an editor's task runner, a CI log, a pipe) the
# script plays the caller itself over --stdio through one whole verification:
# it answers the question about the number with Y and presses a key at the
# end. Either way it then prints what happened: the log entries the door
# wrote and the user record field that changed, and without a terminal the
# caller's last screen first.
#
# With TOLVEN_DOOR (and TOLVEN_CALLER_SCREEN) naming programs already built,
# nothing is installed or built. TOLVEN_DEMO_TIMEOUT bounds the played call
# in seconds (60).
set -Eeuo pipefail
trap 'echo "demo: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
repo=$(cd "$(dirname "$0")/.." && pwd)
node=$repo/examples/node1
door=${TOLVEN_DOOR:-}
screen_tool=${TOLVEN_CALLER_SCREEN:-}
timeout_s=${TOLVEN_DEMO_TIMEOUT:-60}

interactive=0
[ -t 0 ] && [ -t 1 ] && interactive=1

if [ -z "$door" ]; then
  "$repo/scripts/install-deps.sh" --build-only
  build=$repo/build
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j "$(nproc)" --target tolven caller_screen
  door=$build/tolven
  screen_tool=$build/caller_screen
fi
if [ ! -f "$node/TOLVE1.CFG" ]; then
  echo "demo: the sample node $node is not there" >&2
  exit 1
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tolven-demo.XXXXXX")
work=$tmp/node1
door_pid=
cleanup() {
  if [ -n "$door_pid" ] && kill -0 "$door_pid" 2>/dev/null; then
    kill "$door_pid" 2>/dev/null || true
    wait "$door_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir "$work"
cp -r "$node/." "$work/"
# The node as it was before the run, to tell what the door wrote.
cp -r "$work" "$tmp/before"

# How often the text $1 occurs in the file $2.
occurrences() {
  { LC_ALL=C grep -a -o -F -- "$1" "$2" || true; } | wc -l
}

# Plays the caller: answers each question about the number with Y and each
# key prompt with a blank, until the door ends or the time is up.
play_caller() {
  local out=$tmp/caller.out fifo=$tmp/caller.in
  mkfifo "$fifo"
  # Held open read-write here, so the door never sees the end of its input
  # (which it would take for the caller hanging up).
  exec 3<>"$fifo"
  (cd "$work" && exec "$door" --stdio) <"$fifo" >"$out" 2>"$tmp/door.err" 3>&- &
  door_pid=$!
  local asked=0 prompted=0 n deadline=$((SECONDS + timeout_s))
  while kill -0 "$door_pid" 2>/dev/null; do
    if ((SECONDS >= deadline)); then
      echo "demo: the door did not finish within ${timeout_s} s; ending it" >&2
      kill "$door_pid" 2>/dev/null || true
      break
    fi
    n=$(occurrences 'the number you usually call from?' "$out")
    if ((n > asked)); then
      printf 'Y' >&3
      asked=$n
      echo "The caller is asked whether the number is the one they usually call from, and answers Y."
    fi
    n=$(occurrences 'Press Any Key' "$out")
    if ((n > prompted)); then
      printf ' ' >&3
      prompted=$n
      echo "The caller presses a key at the prompt."
    fi
    sleep 0.1
  done
  door_rc=0
  wait "$door_pid" || door_rc=$?
  door_pid=
  exec 3>&-
}

# A string field of a user record file as UTF-8 text, and a number field.
record_string() {  # file offset
  local len
  len=$(od -An -tu1 -j"$2" -N1 "$1" | tr -d ' ')
  dd if="$1" bs=1 skip=$(($2 + 1)) count="${len:-0}" status=none |
    tr -d '\0' | iconv -f CP437 -t UTF-8
}
record_number() {  # file offset
  od -An -tu2 --endian=little -j"$2" -N2 "$1" | tr -d ' '
}
show_record_changes() {  # old new
  local changed=0 field kind offset old new
  while read -r field kind offset; do
    if [ "$kind" = s ]; then
      old=$(record_string "$1" "$offset")
      new=$(record_string "$2" "$offset")
    else
      old=$(record_number "$1" "$offset")
      new=$(record_number "$2" "$offset")
    fi
    if [ "$old" != "$new" ]; then
      printf '  %s: "%s" -> "%s"\n' "$field" "$old" "$new"
      changed=1
    fi
  done <<'FIELDS'
name s 241
location s 277
alias s 507
comment s 543
data-phone s 628
voice-phone s 644
security-level n 691
calls n 697
FIELDS
  if ((changed == 0)); then
    if cmp -s "$1" "$2"; then
      echo "  (unchanged)"
    else
      echo "  (bytes outside the door's fields changed)"
    fi
  fi
}

# The part of a log that this run appended, as UTF-8 without CRs.
show_log() {  # name
  local found rel old=0
  found=$(find "$work" -iname "$1" -type f -print -quit)
  echo
  echo "== $1 (what this run wrote) =="
  if [ -z "$found" ]; then
    echo "  (no such file)"
    return
  fi
  rel=${found#"$work"/}
  [ -f "$tmp/before/$rel" ] && old=$(stat -c %s "$tmp/before/$rel")
  tail -c +$((old + 1)) "$found" | iconv -f CP437 -t UTF-8 | tr -d '\r' | sed 's/^./  &/'
}

if ((interactive)); then
  echo "TOLVEN in local mode on a copy of examples/node1: you are the caller."
  door_rc=0
  (cd "$work" && "$door" /L) || door_rc=$?
  # The door leaves its last screen behind; the report starts on a clean one.
  printf '\033[H\033[2J'
else
  echo "TOLVEN on a copy of examples/node1; this script plays the caller over --stdio."
  play_caller
  echo
  echo "== The caller's last screen =="
  if [ -n "$screen_tool" ] && [ -x "$screen_tool" ]; then
    "$screen_tool" "$tmp/caller.out" >"$tmp/screen.txt"
    if [ -s "$tmp/screen.txt" ]; then
      sed 's/^./  &/' "$tmp/screen.txt"
    else
      echo "  (blank: the door sent the caller nothing to see)"
    fi
  else
    echo "  (caller_screen was not built: the bytes the caller received)"
    LC_ALL=C tr -c '[:print:]\n' ' ' <"$tmp/caller.out" | sed 's/^./  &/'
  fi
  if [ -s "$tmp/door.err" ]; then
    echo
    echo "== The door's standard error =="
    sed 's/^./  &/' "$tmp/door.err"
  fi
fi

show_log ACTIVITY.LOG
show_log CALLERS.LOG

echo
echo "== EXITINFO.BBS (fields that changed, old -> new) =="
record=$(find "$work" -iname EXITINFO.BBS -type f -print -quit)
if [ -n "$record" ] && [ -f "$tmp/before/${record#"$work"/}" ]; then
  show_record_changes "$tmp/before/${record#"$work"/}" "$record"
else
  echo "  (no EXITINFO.BBS in the sample node)"
fi

echo
echo "The door ended with exit code $door_rc (see EXIT STATUS in docs/tolven.1)."
exit "$door_rc"
