// SPDX-License-Identifier: MIT
#pragma once

// Unix stream sockets on a path and the facts of the files around them:
// the few operating-system calls of the attach server and its client.
// Every socket is non-blocking unless said otherwise, and closed on exec.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct pollfd;

/// What lstat says of a path; |exists| false when it says nothing.
struct PathFacts {
  bool exists = false;
  bool directory = false;
  bool socket = false;
  bool link = false;
  unsigned uid = 0;
  unsigned gid = 0;
  /// The permission bits (07777), the sticky bit among them.
  unsigned mode = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  /// errno of a failed lstat.
  int error = 0;
};

/// The facts of |path| itself (a link is not followed).
PathFacts pathFacts(const std::string& path);
/// Makes directory |path| with |mode| unless it is there. False with
/// |error| set (errno) when it can be neither.
bool makeDirectory(const std::string& path, unsigned mode, int& error);
/// Removes the file |path|. False with |error| set; a missing file is
/// removed.
bool removeFile(const std::string& path, int& error);
/// Removes |path| from a signal handler: |path| is a C string.
void removeFileFromSignal(const char* path);
/// True when this process may make files in directory |path|.
bool mayWriteDirectory(const std::string& path);
/// The names in directory |path|, "." and ".." left out. False with
/// |error| set when it cannot be read.
bool directoryNames(const std::string& path, std::vector<std::string>& names,
                    int& error);

/// The process's effective and real user.
unsigned effectiveUser();
unsigned realUser();
/// The text of errno value |error|.
std::string errorText(int error);

/// The largest path a socket can have, in bytes.
std::size_t maxSocketPath();

/// Makes a socket listening on |path| for |backlog| peers, its file made
/// with |mode| and never more open. Returns the descriptor, or -1 with
/// |error| set. |facts| are those of the file it made.
int listenOnPath(const std::string& path, unsigned mode, int backlog,
                 PathFacts& facts, int& error);
/// Takes the next waiting peer of |listenFd|, or -1 when none waits.
int acceptPeer(int listenFd);
/// True when something listens on |path| (a live socket), false when the
/// socket answers nobody.
bool socketAnswers(const std::string& path);
/// Connects to the socket at |path| (a blocking socket), giving up after
/// |timeoutMs| (-1: without limit) when its listener has no room. Returns
/// the descriptor, or -1 with errno set (ETIMEDOUT when the time ran out).
int connectToPath(const std::string& path, int timeoutMs);
/// Gives the file |path| (not followed) to group |gid|. False with |error|.
bool giveToGroup(const std::string& path, unsigned gid, int& error);

/// Who is at the other end of socket |fd|: its user, group and further
/// groups, as the kernel recorded them when it connected.
struct PeerIdentity {
  unsigned uid = 0;
  unsigned gid = 0;
  std::vector<unsigned> groups;
};
bool peerIdentity(int fd, PeerIdentity& identity);

/// Sends |size| bytes without waiting and without SIGPIPE. The count
/// sent, 0 when the socket has no room now, -1 when the peer is gone.
long sendSome(int fd, const char* bytes, std::size_t size);
/// Sends all of |bytes|, waiting for room; false when the peer is gone.
bool sendAll(int fd, const std::string& bytes);
/// Receives at most |size| bytes; |wait| false: without waiting. The
/// count, 0 at the end of the stream, -1 when nothing came (errno EAGAIN
/// without waiting, EINTR when a signal came) or on an error.
long receiveSome(int fd, char* bytes, std::size_t size, bool wait);
/// True when errno says only that nothing is there now.
bool nothingNow();
/// Ends the writing side of |fd| (closeDescriptor of system.h closes it).
void shutDownWriting(int fd);

/// Waits at most |timeoutMs| (-1: without limit) for input on |fd|. True
/// when some came.
bool waitReadable(int fd, int timeoutMs);

/// Writes |pending| from |taken| on without waiting, moving |taken| and, on
/// progress, |progressMs|. False when the other end is gone. Sockets are
/// written with MSG_NOSIGNAL.
bool writeWithoutWaiting(int fd, bool socket, const std::string& pending,
                         std::size_t& taken, int64_t& progressMs);

/// Milliseconds of the monotonic clock, for the deadlines of the socket
/// code that no test clock moves.
int64_t monotonicMs();
