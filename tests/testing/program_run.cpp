// SPDX-License-Identifier: MIT
#include "testing/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "testing/door_process.h"

// Runs a child program with both outputs captured, and changes the owner of a directory tree. The
// parent drains the two pipes together until both reach end of file or the deadline passes, so the
// child cannot stall on a full pipe, and then reaps it. The result counts as exited only if both
// pipes closed in time and no signal ended the child.
ProgramRun runProgram(const std::string& program,
                      const std::vector<std::string>& arguments,
                      const std::vector<std::string>& env, int timeoutMs) {
  ProgramRun run;
  int out[2], err[2];
  // Close-on-exec drops these descriptors in the program; the dup2 copies do not inherit the flag
  // and stay open.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // putenv keeps the pointer it is given, hence the copy.
    for (const std::string& variable : env) putenv(strdup(variable.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& word : arguments) {
      argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails; _exit skips the exit handlers inherited from the test.
    _exit(127);
  }
  // While the parent held a write end, its reads would never see end of file.
  close(out[1]);
  close(err[1]);
  const long long deadline = monotonicNowMs() + timeoutMs;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0 && monotonicNowMs() < deadline) {
    if (poll(fds, 2, static_cast<int>(deadline - monotonicNowMs())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(count));
      } else {
        close(fds[i].fd);
        // poll ignores entries with a negative descriptor.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  if (open > 0) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  if (open == 0 && WIFEXITED(status)) {
    run.exited = true;
    run.exitCode = WEXITSTATUS(status);
  }
  return run;
}

bool chownTree(const std::string& path, uid_t uid, gid_t gid) {
  namespace fs = std::filesystem;
  // lchown changes a symbolic link itself, not its target.
  if (lchown(path.c_str(), uid, gid) != 0) return false;
  std::error_code error;
  for (fs::recursive_directory_iterator it(path, error), end; it != end;
       it.increment(error)) {
    if (error || lchown(it->path().c_str(), uid, gid) != 0) return false;
  }
  return !error;
}
