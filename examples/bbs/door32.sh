#!/bin/sh
# SPDX-License-Identifier: MIT
# Door entry for a BBS that writes DOOR32.SYS (drop file type 4 on line 1 of
# TOLVE<node>.CFG):
#
#   door32.sh NODE DROP-DIRECTORY [OPTION...]
#
# DOOR32.SYS line 1 chooses the link (0 local, 1 serial, 2 telnet socket)
# and line 2 names the inherited descriptor, so no link option is needed.
# The user record still comes from EXITINFO.BBS.
set -eu
node=$1
drop=$2
shift 2
cd "/home/bbs/node$node"
exec tolven "/N$node" "/P$drop" --hangup-exit=40 "$@"
