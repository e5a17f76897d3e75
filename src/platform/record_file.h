// SPDX-License-Identifier: MIT
#pragma once

// The user record file (EXITINFO.BBS) on the host: held open and locked
// through a run, its head read and written back by replacing the whole file.
// Paths are DOS path texts, found by hostPath; failures give DOS error
// numbers as in platform/text_files.h.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// A user record held open, and locked, from hostOpenRecord to
/// hostCloseRecord.
struct HostRecord {
  int fd = -1;  // -1 for a record that does not exist
  /// Where the record lies on the host, links followed: the name that
  /// hostReplaceRecord renames the new record to.
  std::string path;
};

enum class RecordOpen {
  opened,  // open and locked
  busy,    // another process holds a lock on it, or the name was given to a
           // new file meanwhile: try again
  failed,  // |dosError| says why
};

/// One try at opening the user record |dosPath| for reading and writing and
/// taking an advisory write lock (fcntl) on it without waiting. A link is
/// followed. On `failed`, |dosError| is 2 or 3 when it is missing
/// (|record.path| then names where a new record goes), 5 when the name is
/// anything but a regular file or the file may not be written. Nothing but
/// a regular file is ever opened.
RecordOpen hostOpenRecord(std::string_view dosPath, HostRecord& record,
                          int& dosError);

/// Reads the first |size| bytes of an open record (100 when the file is
/// shorter).
bool hostReadRecordHead(const HostRecord& record, uint8_t* buffer,
                        std::size_t size, int& dosError);

/// The size in bytes of an open record; 0 for one that does not exist.
bool hostRecordSize(const HostRecord& record, uint64_t& size, int& dosError);

/// Replaces the record with a new file holding |bytes| and then the open
/// record's bytes after the first |size|, copied in blocks with their holes
/// kept, so the file's size costs no memory. The new file is written in the
/// record's directory, flushed to disk and, with the old one's owner and
/// permissions, renamed over |record.path|, but only while that name still
/// gives the open record (for a record that did not exist: nothing, or a
/// regular file); else 5. Temporary files that a run killed while writing
/// left there more than a minute ago are removed first. On failure the file
/// at |record.path| is untouched and the temporary file removed.
bool hostReplaceRecord(const HostRecord& record, const uint8_t* bytes,
                       std::size_t size, int& dosError);

/// Closes the record, which gives up its lock.
void hostCloseRecord(HostRecord& record);
