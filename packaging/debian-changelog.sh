#!/bin/sh
# SPDX-License-Identifier: MIT
# Writes the Debian changelog of the package, gzip-compressed, from the
# project's CHANGELOG.md:
#
#   debian-changelog.sh CHANGELOG.md VERSION "NAME <ADDRESS>" OUT.gz
#
# CHANGELOG.md holds one section per release, newest first, each headed
# "## VERSION - YYYY-MM-DD" and followed by "- " items (continued on lines
# indented by two blanks). The newest section must be VERSION: a release
# whose changelog was not written fails here, not in the package.
set -eu
changelog=$1 version=$2 maintainer=$3 out=$4

newest=$(sed -n 's/^## \([^ ]*\) - .*/\1/p' "$changelog" | head -n 1)
if [ "$newest" != "$version" ]; then
  echo "$changelog: the newest release is '$newest', the build is $version" >&2
  exit 1
fi

tmp=$out.tmp
awk -v maintainer="$maintainer" '
  function close_entry() {
    if (open) {
      printf "\n -- %s  %s\n\n", maintainer, stamp
      open = 0
    }
  }
  /^## / {
    close_entry()
    release = $2
    day = $4
    cmd = "date -u -R -d " day
    cmd | getline stamp
    close(cmd)
    printf "tolven (%s) unstable; urgency=medium\n\n", release
    open = 1
    next
  }
  open && /^- / { printf "  * %s\n", substr($0, 3); next }
  open && /^  [^ ]/ { printf "    %s\n", substr($0, 3); next }
  END { close_entry() }
' "$changelog" | sed '$d' | gzip -9n >"$tmp"
mv "$tmp" "$out"
