#pragma once

// File access for the whole program. Paths are DOS path texts
// ("C:\BBS\NODE1\DOOR.SYS"); the platform finds them on Linux without regard
// to case. Text files follow DOS rules: a line ends at CR, CR LF or LF, byte
// 26 ends the file, files are written with CR LF.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/bounded_text.h"

/// A text file opened by openForReading or openForAppending.
struct TextFile {
  int handle = -1;
  std::string buffer;        // bytes read ahead, for reading
  std::size_t position = 0;  // next byte of |buffer| to read
  bool endSeen = false;      // the end of the file or a byte 26 was reached
};

/// True when |dosPath| names an existing entry that is not a directory.
bool fileExists(std::string_view dosPath);

/// Opens an existing text file for reading, trying 5001 times with a 1 ms
/// pause after each of the first 5000 tries. Ends the program with
/// ExitCode::normal and "Error accessing file!" on the local screen when every try fails.
void openForReading(TextFile& file, std::string_view dosPath);

/// Opens an existing text file for appending, with the retry of
/// openForReading. Writing starts at the first byte 26 of the last 128
/// bytes, which is cut off, or at the end.
void openForAppending(TextFile& file, std::string_view dosPath);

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

void closeFile(TextFile& file);

/// Creates |dosPath| holding |content| unless it exists. True when this call
/// created it, so that of several nodes starting a new log at once exactly one
/// writes its header, and no entry ever lands before the header. Any other
/// failure ends the program with its error number.
bool createNewFile(std::string_view dosPath, std::string_view content = {});

/// A file read as raw bytes (screen files).
struct BinaryFile {
  int handle = -1;
};

/// Opens an existing file for reading raw bytes. False when it cannot.
bool openBinary(BinaryFile& file, std::string_view dosPath);

/// Reads up to |size| bytes; returns the count, 0 at the end, -1 on error.
long readBinary(BinaryFile& file, uint8_t* buffer, std::size_t size);

void closeBinary(BinaryFile& file);

/// Reads the first |size| bytes of |dosPath| in one read, the file opened
/// for reading and writing. Any failure (no file, no directory, no access
/// for either, a shorter file) ends the program with the DOS error number:
/// 2, 3, 4, 5, or 100 for a short read.
void readRecord(std::string_view dosPath, uint8_t* buffer, std::size_t size);

/// Replaces the first |size| bytes of |dosPath| atomically: the new bytes, and
/// whatever the old file held after them, go to a temporary file in the same
/// directory, which is flushed and renamed over the old one with its
/// permissions; a missing file is created. A failure ends the program with
/// the DOS error number (101 for a short or failed write) and leaves the old
/// file whole.
void replaceRecord(std::string_view dosPath, const uint8_t* bytes,
                   std::size_t size);
