#!/bin/sh
# SPDX-License-Identifier: MIT
# TOLVEN for a BBS that hands a native door the caller's own connection and
# names it in DOOR32.SYS (Mystic, Talisman: from their documentation; this
# entry was not run under either). TOLVE<node>.CFG line 1 is 4, line 2 the
# directory the BBS writes door32.sys in. In the BBS's door entry the
# command is this script with the node and that directory, for example
# Mystic's "D3" (DOOR32.SYS) command type with "%N %P" as its data, or
# Talisman's door32 door with its node and drop path.
#
#   door32.sh NODE DROP-DIRECTORY [OPTION...]
#
# Line 1 of DOOR32.SYS chooses the line: 2 the connected socket of line 2,
# 1 a serial line. A BBS that hands over the caller's own telnet connection
# has negotiated already: --telnet-quiet takes telnet commands out of the
# input and doubles byte 255, negotiating nothing. The caller's terminal is
# asked for its character set (--charset=auto), as the caller reaches the
# door's socket directly.
set -eu
node=$1
drop=$2
shift 2
cd "/home/bbs/node$node"
exec tolven "/N$node" "/P$drop" --telnet-quiet --charset=auto --hangup-exit=40 "$@"
