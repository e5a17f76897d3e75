#!/bin/sh
# SPDX-License-Identifier: MIT
# TOLVEN as a Synchronet external program on Synchronet's own socket, with
# DOOR32.SYS (TOLVE<node>.CFG line 1 is 4). In SCFG, External Programs:
#
#   Command Line                door32-socket.sh %# %N %I
#                               (under 100 characters in all)
#   Native Executable/Script    Yes
#   I/O Method                  Socket (not Standard I/O)
#   Drop File Type              DOOR32.SYS
#   Program Can Modify User Data  Yes (Synchronet then reads MODUSER.DAT,
#                               which the door writes in the node directory)
#
# DOOR32.SYS line 1 is 2 and line 2 the socket Synchronet passes: a stream
# Synchronet already serves as telnet, which the door takes as it is. A
# hang-up leaves hangup.now in SBBSNODE, and Synchronet ends the call.
#
# CALLER-ID is %I: a modem caller's number, a telnet caller's IP address,
# which is no caller ID (the door hangs up on it as on a missing number), so
# offer the door to modem callers only (the manual page's --cid).
#
#   door32-socket.sh NODE NODE-DIRECTORY CALLER-ID [OPTION...]
set -eu
node=$1
drop=$2
cid=$3
shift 3
cd "/home/bbs/node$node"
exec tolven "/N$node" "/P$drop" "--cid=$cid" --hangup-exit=40 "$@"
