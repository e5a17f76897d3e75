#!/bin/sh
# SPDX-License-Identifier: MIT
# Door entry for a BBS that hands the caller's telnet socket to a native
# door as an inherited descriptor:
#
#   door-socket.sh NODE DROP-DIRECTORY SOCKET-FD [OPTION...]
#
# The door negotiates character mode with the caller's telnet client and, on
# a hang-up, shuts the socket down and ends with 40. The caller reaches the
# door directly, so the door asks the caller's terminal for its character
# set (--charset=auto). Add --telnet-quiet when the BBS has already
# negotiated; further options are passed on to the door.
set -eu
node=$1
drop=$2
fd=$3
shift 3
cd "/home/bbs/node$node"
exec tolven "/N$node" "/P$drop" "--socket=$fd" --charset=auto --hangup-exit=40 "$@"
