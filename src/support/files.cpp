// SPDX-License-Identifier: MIT
#include "support/files.h"

#include <utility>

#include "platform/devices.h"
#include "platform/program.h"
#include "platform/record_file.h"
#include "platform/text_files.h"
#include "terminal/control_chars.h"

namespace {

// A file another node holds is tried again after 1 ms, up to 5001 tries in
// all (about five seconds), before the program gives up.
constexpr int retriesBeforeGivingUp = 5000;

constexpr std::size_t readAheadSize = 4096;


// On DOS each of these opens also picks the sharing mode of later record
// opens. Linux has no sharing modes: other processes may always open the
// same files, so there is nothing to set.
void giveUp() { endForHeldFile(); }

// Tries |openOnce| up to |tries| times, pausing 1 ms after each try. False
// when every try failed.
template <typename OpenOnce>
bool openTrying(TextFile& file, int tries, OpenOnce openOnce) {
  file = TextFile{};
  for (int attempt = 1;; attempt++) {
    int fd = -1;
    const bool opened = openOnce(fd);
    if (!opened && attempt >= tries) return false;
    devices.clock.waitMs(1);
    if (opened) {
      file.handle = fd;
      return true;
    }
  }
}

template <typename OpenOnce>
void openRetrying(TextFile& file, OpenOnce openOnce) {
  if (!openTrying(file, retriesBeforeGivingUp + 1, openOnce)) giveUp();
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
      if (!file.reportsFailure) endWithRuntimeError(dosError);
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
  openRetrying(file, [&](int& fd) { return hostOpenRead(dosPath, fd); });
}

bool tryOpenForReading(TextFile& file, std::string_view dosPath, int tries) {
  const bool opened = openTrying(
      file, tries, [&](int& fd) { return hostOpenRead(dosPath, fd); });
  file.reportsFailure = true;
  return opened;
}

void openForAppending(TextFile& file, std::string_view dosPath,
                      std::string_view ownStart) {
  if (!tryOpenForAppending(file, dosPath, ownStart, retriesBeforeGivingUp + 1))
    giveUp();
  file.reportsFailure = false;
}

bool tryOpenForAppending(TextFile& file, std::string_view dosPath,
                         std::string_view ownStart, int tries) {
  const bool opened = openTrying(file, tries, [&](int& fd) {
    return hostOpenAppend(dosPath, fd, ownStart);
  });
  file.reportsFailure = true;
  return opened;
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
  if (!tryAppendText(file, bytes, dosError)) endWithRuntimeError(dosError);
}

bool tryAppendText(TextFile& file, std::string_view bytes, int& dosError) {
  return hostAppend(file.handle,
                    reinterpret_cast<const uint8_t*>(bytes.data()),
                    bytes.size(), dosError);
}

void closeFile(TextFile& file) {
  int dosError = 0;
  if (!tryCloseFile(file, dosError)) endWithRuntimeError(dosError);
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
  endWithRuntimeError(dosError);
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
      endWithRuntimeError(dosError);
    }
    // Unlike a text file's open, a record opened at once costs no pause: a
    // pause is where a signal ends the run, and none comes between the
    // decision to write and the write.
    if (result == RecordOpen::opened) return true;
    if (retries == retriesBeforeGivingUp) giveUp();
    devices.clock.waitMs(1);
  }
}

void readRecordHead(RecordFile& file, uint8_t* buffer, std::size_t size) {
  int dosError = 0;
  if (!hostReadRecordHead(file.host, buffer, size, dosError)) {
    endWithRuntimeError(dosError);
  }
}

uint64_t recordSize(RecordFile& file) {
  int dosError = 0;
  uint64_t size = 0;
  if (!hostRecordSize(file.host, size, dosError)) endWithRuntimeError(dosError);
  return size;
}

void replaceRecord(RecordFile& file, const uint8_t* bytes, std::size_t size) {
  int dosError = 0;
  if (!hostReplaceRecord(file.host, bytes, size, dosError)) {
    endWithRuntimeError(dosError);
  }
}

void closeRecord(RecordFile& file) { hostCloseRecord(file.host); }

void readRecord(std::string_view dosPath, uint8_t* buffer, std::size_t size) {
  RecordFile file;
  openRecord(file, dosPath);
  readRecordHead(file, buffer, size);
  closeRecord(file);
}
