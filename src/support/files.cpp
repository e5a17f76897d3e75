// SPDX-License-Identifier: MIT
#include "support/files.h"

#include <utility>

#include "platform/devices.h"
#include "platform/program.h"
#include "platform/record_file.h"
#include "platform/startup_report.h"
#include "platform/text_files.h"
#include "terminal/control_chars.h"

namespace {

// A file another node holds is tried again after 1 ms, up to 5001 tries in
// all (about five seconds), before the program gives up.
constexpr int retriesBeforeGivingUp = 5000;

constexpr std::size_t readAheadSize = 4096;


// A file that a lock of another program kept from every try, named for the
// sysop.
[[noreturn]] void giveUp(std::string_view dosPath) {
  reportFailure(hostPathForMessages(dosPath) +
                " stayed locked by another program through every retry");
  endForHeldFile();
}

// On DOS each of these opens also picks the sharing mode of later record
// opens. Linux has no sharing modes: other processes may always open the
// same files, so there is nothing to set.
//
// Tries |openOnce| up to |tries| times, pausing 1 ms after each try. Only
// a lock another program holds is tried again: a refusal or any other
// lasting cause ends the tries at once, with its DOS error in
// |file.openError|. False when the file was not opened.
template <typename OpenOnce>
bool openTrying(TextFile& file, std::string_view dosPath, int tries,
                OpenOnce openOnce) {
  file = TextFile{};
  for (int attempt = 1;; attempt++) {
    int fd = -1;
    OpenFailure why;
    const bool opened = openOnce(fd, why);
    if (!opened && !why.busy) {
      file.openError = why.dosError;
      return false;
    }
    if (!opened && attempt >= tries) return false;
    devices.clock.waitMs(1);
    if (opened) {
      file.handle = fd;
      file.path = std::string(dosPath);
      return true;
    }
  }
}

// The door's form: a lasting failure ends the run at once, naming the file;
// a lock held through every try ends it with "Error accessing file!" and 0.
template <typename OpenOnce>
void openRetrying(TextFile& file, std::string_view dosPath,
                  std::string_view doing, OpenOnce openOnce) {
  if (openTrying(file, dosPath, retriesBeforeGivingUp + 1, openOnce)) return;
  if (file.openError != 0) endOnFileError(dosPath, doing, file.openError);
  giveUp(dosPath);
}

// A failed operation on |file|: named when the file has a name.
[[noreturn]] void endOnTextFileError(const TextFile& file,
                                     std::string_view doing, int dosError) {
  if (file.path.empty()) endWithRuntimeError(dosError);
  endOnFileError(file.path, doing, dosError);
}

// The next byte without taking it; -1 at the end of the file or at a byte 26.
int peekByte(TextFile& file) {
  if (file.endSeen) return -1;
  if (file.position >= file.buffer.size()) {
    if (file.handle < 0) return -1;
    const std::size_t left = inputFileLimit - file.bytesRead;
    const std::size_t want = left < readAheadSize ? left : readAheadSize;
    file.buffer.resize(want);
    std::size_t count = 0;
    int dosError = 0;
    if (want > 0 &&
        !hostRead(file.handle, reinterpret_cast<uint8_t*>(file.buffer.data()),
                  want, count, dosError)) {
      if (!file.reportsFailure) endOnTextFileError(file, "read", dosError);
      file.dosError = dosError;
      file.buffer.clear();
      file.endSeen = true;
      return -1;
    }
    file.buffer.resize(count);
    file.bytesRead += count;
    file.position = 0;
  }
  if (file.position >= file.buffer.size() ||
      static_cast<uint8_t>(file.buffer[file.position]) == ascii::sub) {
    file.endSeen = true;
    return -1;
  }
  return static_cast<uint8_t>(file.buffer[file.position]);
}

}  // namespace

TextFile textFileOf(std::string bytes) {
  TextFile file;
  file.buffer = std::move(bytes);
  return file;
}

bool fileExists(std::string_view dosPath) { return hostFileExists(dosPath); }

void openForReading(TextFile& file, std::string_view dosPath) {
  openRetrying(file, dosPath, "read", [&](int& fd, OpenFailure& why) {
    return hostOpenRead(dosPath, fd, &why);
  });
}

bool tryOpenForReading(TextFile& file, std::string_view dosPath, int tries) {
  const bool opened =
      openTrying(file, dosPath, tries, [&](int& fd, OpenFailure& why) {
        return hostOpenRead(dosPath, fd, &why);
      });
  file.reportsFailure = true;
  return opened;
}

void openForAppending(TextFile& file, std::string_view dosPath,
                      std::string_view ownStart) {
  openRetrying(file, dosPath, "write to", [&](int& fd, OpenFailure& why) {
    return hostOpenAppend(dosPath, fd, ownStart, &why);
  });
}

bool tryOpenForAppending(TextFile& file, std::string_view dosPath,
                         std::string_view ownStart, int tries) {
  const bool opened =
      openTrying(file, dosPath, tries, [&](int& fd, OpenFailure& why) {
        return hostOpenAppend(dosPath, fd, ownStart, &why);
      });
  file.reportsFailure = true;
  return opened;
}

void checkFileUse(std::string_view dosPath, FileUse use) {
  int dosError = 0;
  if (hostMayUse(dosPath, use, dosError)) return;
  const char* doing = use == FileUse::read     ? "read"
                      : use == FileUse::update ? "open"
                                               : "write to";
  endOnFileError(dosPath, doing, dosError);
}

void endOnFileError(std::string_view dosPath, std::string_view doing,
                    int dosError) {
  const std::string text = describeFileFailure(dosPath, doing, dosError);
  reportFailure(text);
  writeLocal(text + "\r\n");
  endWithRuntimeError(dosError);
}

bool atEndOfFile(TextFile& file) { return peekByte(file) < 0; }

void readLine(TextFile& file, std::string& line, std::size_t maxLength) {
  line.clear();
  for (;;) {
    int c = peekByte(file);
    if (c < 0) return;
    file.position++;
    if (c == '\r') {
      if (peekByte(file) == '\n') file.position++;
      return;
    }
    if (c == '\n') return;
    if (line.size() < maxLength) line.push_back(static_cast<char>(c));
  }
}

void appendText(TextFile& file, std::string_view bytes) {
  int dosError = 0;
  if (!tryAppendText(file, bytes, dosError)) {
    endOnTextFileError(file, "write to", dosError);
  }
}

bool tryAppendText(TextFile& file, std::string_view bytes, int& dosError) {
  return hostAppend(file.handle,
                    reinterpret_cast<const uint8_t*>(bytes.data()),
                    bytes.size(), dosError);
}

void closeFile(TextFile& file) {
  int dosError = 0;
  const std::string path = file.path;
  if (!tryCloseFile(file, dosError)) {
    if (path.empty()) endWithRuntimeError(dosError);
    endOnFileError(path, "close", dosError);
  }
}

bool tryCloseFile(TextFile& file, int& dosError) {
  if (file.handle < 0) return true;
  const bool closed = hostClose(file.handle, dosError);
  file = TextFile{};
  return closed;
}

bool createNewFile(std::string_view dosPath, std::string_view content) {
  int dosError = 0;
  switch (hostCreateNew(dosPath, content, dosError)) {
    case CreateResult::created:
      return true;
    case CreateResult::alreadyThere:
      return false;
    case CreateResult::failed:
      break;
  }
  endOnFileError(dosPath, "create", dosError);
}

void endForHeldFile() {
  writeLocal("Error accessing file!\r\n");
  endProgram(ExitCode::normal, EndCause::error);
}

bool openBinary(BinaryFile& file, std::string_view dosPath) {
  file = BinaryFile{};
  return hostOpenRead(dosPath, file.handle);
}

long readBinary(BinaryFile& file, uint8_t* buffer, std::size_t size) {
  const std::size_t left = inputFileLimit - file.bytesRead;
  if (size > left) size = left;
  if (size == 0) return 0;
  int dosError = 0;
  std::size_t count = 0;
  if (!hostRead(file.handle, buffer, size, count, dosError)) return -1;
  file.bytesRead += count;
  return static_cast<long>(count);
}

void closeBinary(BinaryFile& file) {
  // Nothing was written: a failed close loses nothing.
  int dosError = 0;
  if (file.handle >= 0) hostClose(file.handle, dosError);
  file.handle = -1;
}

bool openRecord(RecordFile& file, std::string_view dosPath,
                bool mayBeMissing) {
  for (int retries = 0;; retries++) {
    int dosError = 0;
    const RecordOpen result = hostOpenRecord(dosPath, file.host, dosError);
    if (result == RecordOpen::failed) {
      if (mayBeMissing && dosError == exitNumber(ExitCode::fileNotFound)) {
        return false;
      }
      endOnFileError(dosPath, "open", dosError);
    }
    // Unlike a text file's open, a record opened at once costs no pause: a
    // pause is where a signal ends the run, and none comes between the
    // decision to write and the write.
    if (result == RecordOpen::opened) return true;
    if (retries == retriesBeforeGivingUp) giveUp(dosPath);
    devices.clock.waitMs(1);
  }
}

void readRecordHead(RecordFile& file, uint8_t* buffer, std::size_t size) {
  int dosError = 0;
  if (!hostReadRecordHead(file.host, buffer, size, dosError)) {
    endOnFileError(file.host.path, "read", dosError);
  }
}

uint64_t recordSize(RecordFile& file) {
  int dosError = 0;
  uint64_t size = 0;
  if (!hostRecordSize(file.host, size, dosError)) {
    endOnFileError(file.host.path, "read", dosError);
  }
  return size;
}

void replaceRecord(RecordFile& file, const uint8_t* bytes, std::size_t size) {
  int dosError = 0;
  if (!hostReplaceRecord(file.host, bytes, size, dosError)) {
    endOnFileError(file.host.path, "replace", dosError);
  }
}

void closeRecord(RecordFile& file) { hostCloseRecord(file.host); }

void readRecord(std::string_view dosPath, uint8_t* buffer, std::size_t size) {
  RecordFile file;
  openRecord(file, dosPath);
  readRecordHead(file, buffer, size);
  closeRecord(file);
}
