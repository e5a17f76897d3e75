// SPDX-License-Identifier: MIT
#include "testing/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

// Gives tests a terminal and a process to run on it. A test first makes a pty pair, sized and raw
// if asked, then hands the slave's name to the spawning code, which forks, starts a new session
// and opens that name again in the child. The test's own descriptors are close-on-exec, so the
// master stays with the test alone. Setup errors before the fork and a failed fork show in the
// return value, while the child can report trouble only through its exit code.
bool openPtyPair(PtyPair& pty, bool rawSlave, int columns, int rows) {
  pty = PtyPair{};
  // The close calls may change errno, so the first error is kept and put back for the caller.
  const auto fail = [&pty] {
    const int error = errno;
    if (pty.slave >= 0) close(pty.slave);
    if (pty.master >= 0) close(pty.master);
    pty = PtyPair{};
    errno = error;
    return false;
  };
  pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.master < 0) return fail();
  if (grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) return fail();
  // ptsname's buffer is shared by every thread; the tests start programs
  // from many threads at once.
  char name[64];
  if (ptsname_r(pty.master, name, sizeof name) != 0) return fail();
  pty.slaveName = name;
  pty.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.slave < 0) return fail();
  if (rawSlave) {
    termios tio;
    tcgetattr(pty.slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(pty.slave, TCSANOW, &tio);
  }
  winsize size = {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(pty.master, TIOCSWINSZ, &size);
  return true;
}

pid_t spawnChild(const ChildSetup& setup) {
  // Everything the child needs is made before the fork: from the fork to
  // the exec it makes only async-signal-safe calls.
  std::vector<std::string> words = setup.words;
  // These pointers lead into the strings of |words|, which must stay alive and unchanged until
  // execve. The local copy also gives the writable char* that execve's signature asks for.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = setup.environment;
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // Without a program argv[0] is run. execve does not search PATH, so either one has to be a
  // usable path.
  const char* program = setup.program.empty() ? argv[0] : setup.program.c_str();
  const char* tty = setup.controllingTty.empty() ? nullptr : setup.controllingTty.c_str();
  const char* directory = setup.directory.empty() ? nullptr : setup.directory.c_str();

  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Only a session leader can take a controlling terminal, so this comes before the tty is opened.
  setsid();
  const int nullFd = open("/dev/null", O_RDWR);
  int terminal = -1;
  if (tty != nullptr) {
    terminal = open(tty, O_RDWR);
    if (terminal < 0) _exit(126);
    ioctl(terminal, TIOCSCTTY, 0);
  }
  const int in = setup.in >= 0 ? setup.in : terminal >= 0 ? terminal : nullFd;
  const int out = setup.out >= 0 ? setup.out : terminal >= 0 ? terminal : nullFd;
  const int err = setup.err >= 0 ? setup.err : terminal >= 0 ? terminal : 2;
  // Duplicates above 3 first, so that no source is overwritten before it
  // is copied into place.
  const int moved[4] = {fcntl(in, F_DUPFD, 10), fcntl(out, F_DUPFD, 10),
                        fcntl(err, F_DUPFD, 10),
                        setup.fd3 >= 0 ? fcntl(setup.fd3, F_DUPFD, 10) : -1};
  // dup2 clears close-on-exec on the new descriptor, so 0 to 3 survive the exec even when their
  // sources were opened with it.
  dup2(moved[0], 0);
  dup2(moved[1], 1);
  dup2(moved[2], 2);
  if (moved[3] >= 0) dup2(moved[3], 3);
  if (setup.stdinControlling && tty == nullptr) ioctl(0, TIOCSCTTY, 0);
  // This also closes the copies made from 10 up, and the originals. It starts at 4 when descriptor
  // 3 was given, else at 3.
  close_range(moved[3] >= 0 ? 4 : 3, ~0U, 0);
  if (directory != nullptr && chdir(directory) != 0) _exit(126);
  signal(SIGPIPE, SIG_DFL);
  // A signal mask is inherited through fork and exec, so one set by the test would otherwise block
  // signals in the program.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(program, argv.data(), envp.data());
  _exit(127);
}

pid_t spawnOnPty(const std::string& slaveName,
                 const std::vector<std::string>& words,
                 const std::vector<std::string>& environment) {
  ChildSetup setup;
  setup.words = words;
  setup.environment = environment;
  setup.controllingTty = slaveName;
  return spawnChild(setup);
}
