#!/bin/sh
# SPDX-License-Identifier: MIT
# TOLVEN as a Synchronet external program on the caller's standard input and
# output. In SCFG, External Programs, the program's settings:
#
#   Command Line                door-stdio.sh %# %N %I
#                               (the path of this script in front; the whole
#                               line must stay under 100 characters:
#                               Synchronet cuts it there, silently)
#   Native Executable/Script    Yes
#   I/O Method                  Standard I/O (not Binary)
#   Drop File Type              DOOR.SYS
#   Program Can Modify User Data  Yes (Synchronet then reads the level the
#                               door wrote back into DOOR.SYS)
#
# %# is the node number, %N the node directory (with its trailing slash;
# Synchronet writes DOOR.SYS there and also gives it as SBBSNODE, where the
# door leaves hangup.now when it hangs up, and Synchronet ends the call),
# %I the caller ID of a modem caller (through SEXPOTS) and the IP address
# of a telnet caller. An IP address is no caller ID: the door hangs up on
# it as on a missing number, so offer the door to modem callers only (the
# manual page's --cid shows the menu item's condition that does it).
#
#   door-stdio.sh NODE NODE-DIRECTORY CALLER-ID [OPTION...]
#
# Further options are passed on to the door. The node's directory holds
# TOLVE<node>.CFG, the lists and the screens; its line 12, the restricted
# level, must be a level Synchronet lets log on (its default 10 does not).
# DOOR.SYS line 14 holds the caller's password in clear text: keep the node
# directories to the BBS's user.
set -eu
node=$1
drop=$2
cid=$3
shift 3
cd "/home/bbs/node$node"
exec tolven "/N$node" "/P$drop" --stdio "--cid=$cid" --hangup-exit=40 "$@"
