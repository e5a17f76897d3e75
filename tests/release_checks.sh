#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a newcomer and a sysop meet: the demo command, the manual page and the
# Debian package.
#
#   release_checks.sh demo|manual|package
#
# ctest sets TOLVEN_DOOR, TOLVEN_CALLER_SCREEN, TOLVEN_BUILD_DIR and
# TOLVEN_VERSION. Exit status 0 passes, 1 fails, 77 skips (a tool or an
# input is missing; the reason is printed).
# A reader that stops early (grep -q, head) would make its writer fail under
# pipefail: such readers read here-strings or files, never pipes.
set -Eeuo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND"' ERR
repo=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tolven-release.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
skip() {
  echo "SKIP: $*"
  exit 77
}
need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
}
# The lines of file $1 from the heading $2 up to the next heading.
section() {
  awk -v heading="$2" '
    /^== / { inside = ($0 ~ "^== " heading) ; next }
    inside { print }' "$1"
}

# The exit numbers of the door's table (src/platform/exit_code.h), one a
# line, 128 written as 128+N.
exit_code_numbers() {
  sed -n '/exitCodeMeanings\[\] = {/,/^};/s/^ *{\([0-9]*\), ".*/\1/p' \
    "$repo/src/platform/exit_code.h" | sed 's/^128$/128+N/'
}

# The options of the door's table (src/door/command_line.cpp) as the manual
# page writes them, one a line.
option_names() {
  sed -n 's/^ *{"\([-/][^"]*\)",.*/\1/p' "$repo/src/door/command_line.cpp"
}

# The demo command with standard input from /dev/null ends by itself, plays
# one whole verification and reports it, and leaves the sample node alone.
check_demo() {
  [ -x "${TOLVEN_DOOR:-}" ] || skip "the door is not built (TOLVEN_DOOR)"
  [ -x "${TOLVEN_CALLER_SCREEN:-}" ] || skip "caller_screen is not built (needs libvterm)"
  [ -f "$repo/examples/node1/TOLVE1.CFG" ] || skip "examples/node1 is not there"
  need timeout sha256sum

  local node_sum out=$scratch/demo.out rc=0
  node_sum=$(cd "$repo/examples/node1" && find . -type f -exec sha256sum {} + | sort)
  mkdir "$scratch/tmp"
  # The door's attach socket in a directory of this check's own.
  mkdir -m 700 "$scratch/run"
  XDG_RUNTIME_DIR=$scratch/run TMPDIR=$scratch/tmp timeout 100 "$repo/scripts/demo.sh" </dev/null >"$out" 2>&1 || rc=$?
  cat "$out"
  echo "----"

  [ "$rc" -eq 0 ] || fail "the demo ended with exit code $rc"
  grep -q 'answers Y' "$out" || fail "the caller was not asked about the number"
  grep -q 'presses a key' "$out" || fail "the caller was not asked to press a key"

  local screen activity callers record
  screen=$(section "$out" "The caller's last screen")
  grep -q 'User Information Screen' <<<"$screen" ||
    fail "the last screen is not the user information screen"
  grep -q 'Access Status' <<<"$screen" || fail "the last screen shows no access status"
  grep -q 'Press Any Key' <<<"$screen" || fail "the last screen shows no key prompt"

  activity=$(section "$out" "ACTIVITY.LOG")
  grep -q 'TOL116  Processing Caller ID for ' <<<"$activity" ||
    fail "no activity log entry for the start of the run"
  grep -q 'TOL116  User Updated their \(Voice\|Data\) Number' <<<"$activity" ||
    fail "no activity log entry for the confirmed number"
  grep -q 'TOL116  Normal Program Termination' <<<"$activity" ||
    fail "no activity log entry for the end of the run"
  callers=$(section "$out" "CALLERS.LOG")
  grep -q '^  > [0-9][0-9]-[0-9][0-9]-[0-9][0-9] ..:..:.. TOL116  ' <<<"$callers" ||
    fail "no callers log entry"

  record=$(section "$out" "EXITINFO.BBS")
  grep -q '^  \(voice\|data\)-phone: ".*" -> ".*"$' <<<"$record" ||
    fail "the changed phone field of EXITINFO.BBS is not shown"

  [ "$node_sum" = "$(cd "$repo/examples/node1" && find . -type f -exec sha256sum {} + | sort)" ] ||
    fail "the demo changed the files of examples/node1"
  [ -z "$(ls -A "$scratch/tmp")" ] || fail "the demo left files behind: $(ls -A "$scratch/tmp")"
}

# The manual page renders without warnings, has the sections a sysop looks
# for, names every exit code and carries the project's version.
check_manual() {
  need groff
  local page=$repo/docs/tolven.1 warnings
  warnings=$(groff -ww -mandoc -z "$page" 2>&1) || fail "groff failed"
  [ -z "$warnings" ] || fail "groff warns: $warnings"

  local text=$scratch/page.txt
  if command -v man >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>&1 >"$text") || fail "man -l failed"
    [ -z "$warnings" ] || fail "man -l warns: $warnings"
  else
    echo "man is not installed; rendering with groff alone"
    groff -mandoc -Tutf8 -P-cbou "$page" >"$text"
  fi

  local heading
  for heading in NAME SYNOPSIS DESCRIPTION OPTIONS CONFIGURATION "DROP FILES" \
    "CALLER ID FILE" "USER RECORD" LISTS SCREENS LOGS "EXIT STATUS" EXAMPLES \
    FILES "SEE ALSO"; do
    grep -q "^$heading\$" "$text" || fail "no section $heading"
  done

  # EXIT STATUS has a tag for each number of the door's table of exit
  # codes, and no other (128 there stands for 128+N).
  local codes code tags table
  codes=$(awk '/^[A-Z]/ { inside = ($0 == "EXIT STATUS"); next } inside' "$text")
  table=$(exit_code_numbers)
  [ -n "$table" ] || fail "no exit codes read from src/platform/exit_code.h"
  for code in $table; do
    grep -Eq "^ +${code//+/\\+}( |\$)" <<<"$codes" || fail "EXIT STATUS does not name code $code"
  done
  tags=$(sed -n 's/^ \{1,8\}\([0-9][0-9+N]*\)\( .*\)\{0,1\}$/\1/p' <<<"$codes")
  for code in $tags; do
    grep -Fxq -- "$code" <<<"$table" || fail "EXIT STATUS names code $code, which the door's table lacks"
  done

  # ATTACH has a tag for each code of the attach client's own table.
  local attach_codes
  attach_codes=$(awk '/^[A-Z]/ { inside = ($0 == "ATTACH"); next } inside' "$text")
  for code in $(sed -n '/attachExitMeanings\[\] = {/,/^};/s/^ *{\([0-9]*\), ".*/\1/p' \
    "$repo/src/platform/exit_code.h"); do
    grep -Eq "^ +$code( |\$)" <<<"$attach_codes" || fail "ATTACH does not name the client's code $code"
  done
  [ -n "$attach_codes" ] || fail "no section ATTACH"

  # Every option of the door's table is on the page, and OPTIONS describes
  # no option the table lacks.
  local option start tag known
  local -a options
  mapfile -t options < <(option_names)
  [ "${#options[@]}" -gt 0 ] || fail "no options read from src/door/command_line.cpp"
  for option in "${options[@]}"; do
    grep -qF -- "$option" "$text" || fail "the page does not describe $option"
  done
  local -a option_tags
  mapfile -t option_tags < <(awk '/^[A-Z]/ { inside = ($0 == "OPTIONS"); next }
                           inside && /^       [-\/]/ { print $1 }' "$text")
  for tag in "${option_tags[@]}"; do
    known=0
    for option in "${options[@]}"; do
      start=${option%%=*}
      if [ "$start" != "$option" ]; then
        [[ $tag == "$start="* ]] && known=1
      else
        [ "$tag" = "$option" ] && known=1
      fi
    done
    [ "$known" -eq 1 ] || fail "OPTIONS describes $tag, which the door's table of options lacks"
  done

  if [ -n "${TOLVEN_VERSION:-}" ]; then
    grep -q "^\.TH TOLVEN 1 .* \"tolven $TOLVEN_VERSION\"" "$page" ||
      fail "the page's .TH line does not carry version $TOLVEN_VERSION"
  fi

  # tolven-cid's page renders cleanly and tells the sysop the mgetty lines.
  page=$repo/docs/tolven-cid.1
  warnings=$(groff -ww -mandoc -z "$page" 2>&1) || fail "groff failed on tolven-cid.1"
  [ -z "$warnings" ] || fail "groff warns on tolven-cid.1: $warnings"
  groff -mandoc -Tutf8 -P-cbou "$page" >"$scratch/cid.txt"
  for heading in NAME SYNOPSIS DESCRIPTION OPTIONS CONFIGURATION MGETTY SECURITY \
    "EXIT STATUS" FILES "SEE ALSO"; do
    grep -q "^$heading\$" "$scratch/cid.txt" || fail "tolven-cid.1 has no section $heading"
  done
  for option in "cnd-program /usr/bin/tolven-cid" "tolven /N1 --stdio" --from-env \
    --config=FILE reject-bad-numbers reject-withheld; do
    grep -qF -- "$option" "$scratch/cid.txt" || fail "tolven-cid.1 does not name $option"
  done
}

# The package that installed the file $1, or nothing. With /usr merged, a
# library may be known to dpkg under /lib or under /usr/lib.
package_of() {
  local candidate real
  real=$(readlink -f "$1")
  for candidate in "$1" "$real" "/usr${1#/usr}" "${1#/usr}" "/usr${real#/usr}" "${real#/usr}"; do
    if dpkg -S "$candidate" >/dev/null 2>&1; then
      dpkg -S "$candidate" 2>/dev/null | sed -n '1s/:.*//p'
      return
    fi
  done
}

# cpack builds a package that installs the door and its manual page under
# /usr, with control fields filled and a dependency for every shared library
# the door needs; the packaged door runs.
check_package() {
  need cpack dpkg-deb dpkg readelf
  [ -f "${TOLVEN_BUILD_DIR:-}/CPackConfig.cmake" ] || skip "no CPackConfig.cmake in TOLVEN_BUILD_DIR"
  (cd "$scratch" && cpack -G DEB -B "$scratch/out" --config "$TOLVEN_BUILD_DIR/CPackConfig.cmake") \
    >"$scratch/cpack.log" 2>&1 || {
    cat "$scratch/cpack.log"
    fail "cpack failed"
    return
  }
  local deb
  deb=$(find "$scratch/out" -maxdepth 1 -name '*.deb')
  [ "$(wc -l <<<"$deb")" -eq 1 ] && [ -n "$deb" ] || {
    fail "cpack made no single .deb: $deb"
    return
  }
  echo "package: $(basename "$deb")"

  local files
  files=$(dpkg-deb -c "$deb")
  echo "$files"
  # Every program with its manual page, gzip-compressed; the licence, the
  # changelog, the sample node and the integration examples.
  local program path
  for program in tolven tolven-cid; do
    grep -Eq "^-rwxr-xr-x root/root .* \./usr/bin/$program\$" <<<"$files" ||
      fail "no executable ./usr/bin/$program owned by root"
    grep -Eq "^-rw-r--r-- root/root .* \./usr/share/man/man1/$program\.1\.gz\$" <<<"$files" ||
      fail "no compressed manual page ./usr/share/man/man1/$program.1.gz"
  done
  for path in copyright changelog.gz \
    examples/node1/TOLVE1.CFG examples/node1/DOOR.SYS examples/node1/CALLERID.TXT \
    examples/node1/EXITINFO.BBS examples/node1/VIPUSER.LST examples/node1/BADNAMES.LST \
    examples/node1/NUMBERS.BAD examples/node1/PRIVATE.ANS examples/node1/NOCID.ANS \
    examples/node1/CIDNOTOK.ANS examples/node1/BADNUMB.ANS examples/node1/BADNAME.ANS \
    examples/mgetty/mgetty.config examples/mgetty/login.config examples/mgetty/cid.conf \
    examples/mgetty/start-node1 \
    examples/bbs/door-stdio.sh examples/bbs/door-socket.sh examples/bbs/door32.sh; do
    grep -Eq "^-rw[-x]r-[-x]r-[-x] root/root .* \./usr/share/doc/tolven/$path\$" <<<"$files" ||
      fail "no ./usr/share/doc/tolven/$path"
  done
  # Every example script is installed with its run bit, as a BBS runs it.
  local script
  for script in $(cd "$repo/examples" && find . -name '*.sh' | sed 's|^\./||'); do
    grep -Eq "^-rwxr-xr-x root/root .* \./usr/share/doc/tolven/examples/$script\$" <<<"$files" ||
      fail "examples/$script is not installed with its run bit"
  done
  grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/tolven-mkrecord$' <<<"$files" ||
    fail "no executable ./usr/bin/tolven-mkrecord"
  grep -Eq '^-rw-r--r-- root/root .* \./usr/lib/tmpfiles\.d/tolven\.conf$' <<<"$files" ||
    fail "no ./usr/lib/tmpfiles.d/tolven.conf"

  # The copyright file is in the machine-readable format and names the
  # licence of the repository; the changelog is Debian's, for this version.
  local root=$scratch/root
  dpkg-deb -x "$deb" "$root"
  local copyright=$root/usr/share/doc/tolven/copyright
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$copyright" ||
    fail "the copyright file is not in the machine-readable format"
  grep -q '^License: Expat$' "$copyright" || fail "the copyright file names no Expat (MIT) licence"
  if [ -n "${TOLVEN_VERSION:-}" ]; then
    [ "$(zcat "$root/usr/share/doc/tolven/changelog.gz" | sed -n 1p)" = \
      "tolven ($TOLVEN_VERSION) unstable; urgency=medium" ] ||
      fail "the changelog does not start with version $TOLVEN_VERSION"
  fi

  if command -v lintian >/dev/null; then
    local tags
    tags=$(lintian --tag-display-limit 0 -E "$deb" 2>&1 | grep -v '^running with root privileges' || true)
    echo "lintian:"
    echo "$tags"
    ! grep -q '^E: ' <<<"$tags" || fail "lintian reports errors"
  else
    echo "lintian is not installed; the package was not linted"
  fi

  dpkg-deb -f "$deb"
  local field value
  [ "$(dpkg-deb -f "$deb" Package)" = tolven ] || fail "Package is not tolven"
  if [ -n "${TOLVEN_VERSION:-}" ]; then
    [ "$(dpkg-deb -f "$deb" Version)" = "$TOLVEN_VERSION" ] || fail "Version is not $TOLVEN_VERSION"
  fi
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] ||
    fail "Architecture is not $(dpkg --print-architecture)"
  [ "$(dpkg-deb -f "$deb" Section)" = comm ] || fail "Section is not comm"
  value=$(dpkg-deb -f "$deb" Maintainer)
  grep -Eq '^TOLVEN developers <[^@ ]+@[^> ]+>$' <<<"$value" ||
    fail "Maintainer is not the TOLVEN developers with an address"
  ! grep -Eq '@(example\.(org|com|net)|localhost)>' <<<"$value" || fail "Maintainer is a placeholder: $value"
  grep -qF "${value#*<}" "$repo/README.md" || fail "the Maintainer's address is not the one README.md gives"
  for field in Description Depends; do
    value=$(dpkg-deb -f "$deb" "$field")
    [ -n "$value" ] || fail "no $field"
  done

  # Every shared library the packaged door needs comes from a package that
  # Depends names.
  local depends library owner
  depends=$(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed 's/(.*//; s/[[:space:]]//g')
  for library in $(readelf -d "$root/usr/bin/tolven" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
    path=$(ldconfig -p | awk -v lib="$library" '$1 == lib && !found { print $NF; found = 1 }')
    [ -n "$path" ] || {
      fail "the door needs $library, which is not on this system"
      continue
    }
    owner=$(package_of "$path")
    [ -n "$owner" ] || {
      echo "no package owns $path; not checked"
      continue
    }
    grep -Fxq "$owner" <<<"$depends" || fail "Depends lacks $owner (for $library)"
  done

  # The installed programs run from the scratch root.
  local rc=0
  "$root/usr/bin/tolven" '/?' </dev/null >"$scratch/help.out" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || fail "the packaged door ends /? with code $rc"
  rc=0
  "$root/usr/bin/tolven" --version </dev/null >"$scratch/version.out" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || fail "the packaged door ends --version with code $rc"
  if [ -n "${TOLVEN_VERSION:-}" ]; then
    [ "$(cat "$scratch/version.out")" = "tolven $TOLVEN_VERSION" ] ||
      fail "tolven --version says '$(cat "$scratch/version.out")', not 'tolven $TOLVEN_VERSION'"
  fi
  rc=0
  "$root/usr/bin/tolven-cid" --help </dev/null >"$scratch/cid-help.out" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || fail "the packaged tolven-cid ends --help with code $rc"
  grep -q 'cnd-program' "$scratch/cid-help.out" || fail "tolven-cid --help does not say how mgetty runs it"
}

case "${1:-}" in
  demo) check_demo ;;
  manual) check_manual ;;
  package) check_package ;;
  *)
    echo "usage: $0 demo|manual|package" >&2
    exit 2
    ;;
esac
if ((failures > 0)); then
  exit 1
fi
echo "PASS: $1"
