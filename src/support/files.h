// SPDX-License-Identifier: MIT
#pragma once

// File access for the whole program. Paths are DOS path texts
// ("C:\BBS\NODE1\DOOR.SYS"); the platform finds them on Linux without regard
// to case. Text files follow DOS rules: a line ends at CR, CR LF or LF, byte
// 26 ends the file, files are written with CR LF.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/record_file.h"
#include "platform/text_files.h"
#include "support/bounded_text.h"

/// No file is read beyond its first 16 MiB: what follows is taken as the
/// end of the file. A configuration, drop, caller-ID or list file, or a
/// screen file, that large is no longer one, and however big a file is, a
/// reader ends soon.
constexpr std::size_t inputFileLimit = 16 * 1024 * 1024;

/// A text file opened by openForReading or openForAppending.
struct TextFile {
  int handle = -1;
  std::string buffer;        // bytes read ahead, for reading
  std::size_t position = 0;  // next byte of |buffer| to read
  std::size_t bytesRead = 0; // bytes read from the file so far
  bool endSeen = false;      // the end of the file or a byte 26 was reached
  /// Set by the reporting forms: a read that fails then ends the file and
  /// leaves its DOS error in |dosError| instead of ending the program.
  bool reportsFailure = false;
  int dosError = 0;
  /// The DOS error of an open that failed for good (a refusal, a name that
  /// gives no regular file); 0 when it was only held by a lock.
  int openError = 0;
  /// The DOS path it was opened by, for messages.
  std::string path;
};

/// A text file whose bytes are already in memory: readLine and atEndOfFile
/// read it as they read a file, with no file behind it.
TextFile textFileOf(std::string bytes);

/// True when |dosPath| names a regular file (a link is followed). A
/// directory, FIFO, device or socket is never an input: it is reported as
/// a missing file is.
bool fileExists(std::string_view dosPath);

/// Opens an existing text file for reading. A lock another program holds is
/// tried again, 5001 times with a 1 ms pause after each of the first 5000
/// tries, and then ends the program with ExitCode::normal and "Error
/// accessing file!" on the local screen. Any other failure (a refused
/// permission, a name that gives no regular file now, a missing directory)
/// lasts, and ends the program at once as endOnFileError does.
void openForReading(TextFile& file, std::string_view dosPath);

/// The reporting form of openForReading, for a program that must go on
/// whatever a file does: |tries| tries, 1 ms apart, and false when every one
/// failed, or at once when the failure lasts (|openError| then says why). A read of the file opened never ends the program either (see
/// TextFile.reportsFailure); it is read as the door reads it, up to the same
/// inputFileLimit.
bool tryOpenForReading(TextFile& file, std::string_view dosPath, int tries);

/// Opens an existing text file for appending, with the retry of
/// openForReading: the file of that very name (a link, FIFO or device there
/// is a file that cannot be opened), under an exclusive lock until it is
/// closed. Writing starts at the first byte 26 of the last 128 bytes, which
/// is cut off, or at the end; only a file that begins with |ownStart| is
/// ever cut.
void openForAppending(TextFile& file, std::string_view dosPath,
                      std::string_view ownStart = {});

/// The reporting form of openForAppending: |tries| tries, and false when
/// every one failed (the log held by another node all along), or at once
/// when it cannot be opened at all (|openError| then says why).
bool tryOpenForAppending(TextFile& file, std::string_view dosPath,
                         std::string_view ownStart, int tries);

/// How the door gives up on a file another program held through every try:
/// "Error accessing file!" on the local screen and ExitCode::normal.
[[noreturn]] void endForHeldFile();

/// True when nothing is left to read before the end or a byte 26.
bool atEndOfFile(TextFile& file);

/// Reads the next line into |line|, at most |maxLength| characters; the rest
/// of a longer line is skipped. Past the end it gives an empty line.
void readLine(TextFile& file, std::string& line, std::size_t maxLength = 255);

template <std::size_t N>
void readLine(TextFile& file, BoundedText<N>& line) {
  std::string text;
  readLine(file, text, N);
  line = text;
}

/// Writes |bytes| to a file opened for appending in one write, so nodes that
/// share the file never tear each other's lines. A failed write ends the
/// program with its error number.
void appendText(TextFile& file, std::string_view bytes);

/// The reporting form of appendText: false with the DOS error instead of the
/// end of the program.
bool tryAppendText(TextFile& file, std::string_view bytes, int& dosError);

void closeFile(TextFile& file);

/// The reporting form of closeFile.
bool tryCloseFile(TextFile& file, int& dosError);

/// Ends the program as endOnFileError does when the open that |use| needs
/// of |dosPath| would be refused (hostMayUse); returns when it would work or
/// there is nothing to try.
void checkFileUse(std::string_view dosPath, FileUse use);

/// Ends the program after an operation on |dosPath| failed with
/// |dosError|: a line that names the file, its owner and mode and the
/// door's user (describeFileFailure) on the local screen, on standard error
/// unless that is the caller's line, and in the system log; then "Runtime
/// error N" and the end with code N (5 for a refused permission).
[[noreturn]] void endOnFileError(std::string_view dosPath,
                                 std::string_view doing, int dosError);

/// Creates |dosPath| holding |content| unless it exists. True when this call
/// created it, so that of several nodes starting a new log at once exactly one
/// writes its header, and no entry ever lands before the header. Any other
/// failure ends the program with its error number.
bool createNewFile(std::string_view dosPath, std::string_view content = {});

/// A file read as raw bytes (screen files).
struct BinaryFile {
  int handle = -1;
  std::size_t bytesRead = 0;
};

/// Opens an existing file for reading raw bytes. False when it cannot.
bool openBinary(BinaryFile& file, std::string_view dosPath);

/// Reads up to |size| bytes; returns the count, 0 at the end (or at
/// inputFileLimit), -1 on error.
long readBinary(BinaryFile& file, uint8_t* buffer, std::size_t size);

void closeBinary(BinaryFile& file);

/// A user record held open from its read to its replacement, under an
/// advisory write lock (fcntl), so that two runs on one record take turns
/// and each one's change lands on the other's.
struct RecordFile {
  HostRecord host;
};

/// Opens the user record |dosPath| for reading and writing and takes its
/// lock, trying again while another process holds it as openForReading
/// does (and giving up as it does, "Error accessing file!" and code 0). A
/// name that gives anything but a regular file (a device, FIFO, socket or
/// directory, or a link to one) ends the program with 5; any other failure
/// with its DOS error (2, 3, 4, 5). False, only with |mayBeMissing|, when
/// the file does not exist.
bool openRecord(RecordFile& file, std::string_view dosPath,
                bool mayBeMissing = false);

/// Reads the first |size| bytes of the open record. A failure ends the
/// program with the DOS error (100 for a shorter file).
void readRecordHead(RecordFile& file, uint8_t* buffer, std::size_t size);

/// The size of the open record in bytes. A failure ends the program with
/// the DOS error.
uint64_t recordSize(RecordFile& file);

/// Replaces the first |size| bytes of the record atomically: the new bytes,
/// and whatever the old file held after them (copied a block at a time, its
/// holes kept), go to a temporary file in the same directory, which is
/// flushed and renamed over the old one with its permissions, while the
/// name still gives the file that was opened; a record that did not exist
/// is created. A failure ends the program with the DOS error (101 for a
/// short or failed write, 5 when the name gives another file now) and
/// leaves the old file whole.
void replaceRecord(RecordFile& file, const uint8_t* bytes, std::size_t size);

/// Closes the record and gives up its lock.
void closeRecord(RecordFile& file);

/// Reads the first |size| bytes of |dosPath| as openRecord and
/// readRecordHead do, and closes it again.
void readRecord(std::string_view dosPath, uint8_t* buffer, std::size_t size);
