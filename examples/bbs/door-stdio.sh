#!/bin/sh
# SPDX-License-Identifier: MIT
# Door entry for a BBS that runs native doors on the caller's standard input
# and output (a pty it pumps, or the modem line mgetty handed over), and
# writes DOOR.SYS for the node in a directory of its own:
#
#   door-stdio.sh NODE DROP-DIRECTORY [OPTION...]
#
# The node's directory holds TOLVE<node>.CFG, the lists and the screens. On
# a pty the door cannot end the call itself: --hangup-exit=40 makes a
# hang-up end with exit status 40, a code the door uses for nothing else,
# which the BBS's door entry turns into dropping the caller. On a modem line
# the door lowers DTR itself. Further options are passed on to the door.
set -eu
node=$1
drop=$2
shift 2
cd "/home/bbs/node$node"
exec tolven "/N$node" "/P$drop" --stdio --hangup-exit=40 "$@"
