#pragma once

// The files of the program on a POSIX system. Every path here is a DOS path
// text, found on the host by hostPath. Results that can fail carry the DOS
// error number of the failure: 2 no such file, 3 no such directory, 4 too
// many open files, 5 access denied, 100 a short read, 101 a short or failed
// write; 0 means success.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// The host path of |dosPath|: "\" and "/" both separate; a drive prefix
/// "X:" is dropped and the path taken from the root; a relative path stays
/// relative to the current directory. Each component names the entry of
/// that exact name, or else one whose name differs only in the case of a-z;
/// a component with no such entry keeps its name as written.
std::string hostPath(std::string_view dosPath);

/// True when |dosPath| names a regular file, a link followed. A directory,
/// FIFO, device or socket is no file the program reads.
bool hostFileExists(std::string_view dosPath);

/// Opens an existing regular file read-only, a link followed, without ever
/// waiting in the open (a FIFO with no writer) or opening anything else.
/// The descriptor, or -1.
int hostOpenRead(std::string_view dosPath);

/// Opens an existing log for appending: the regular file of that very name,
/// never what a link there points to. Takes an exclusive advisory lock
/// (flock) on it without waiting, held until the descriptor is closed; -1
/// when another process holds a lock on it, as for any log that cannot be
/// opened. Under the lock it cuts the file at the first byte 26 of its last
/// 128 bytes, but only a file that begins with |ownStart| (the log's own
/// first line), so no other file is ever shortened. The descriptor, or -1.
int hostOpenAppend(std::string_view dosPath, std::string_view ownStart = {});

enum class CreateResult { created, alreadyThere, failed };

/// Creates |dosPath| holding |content|, exclusively: only one of several
/// processes that try at once gets `created`, and the file appears with its
/// content whole. On `failed`, |dosError| holds the DOS error.
CreateResult hostCreateNew(std::string_view dosPath, std::string_view content,
                           int& dosError);

/// Reads up to |size| bytes: the count, 0 at the end, or -1 with |dosError|
/// set.
long hostRead(int fd, uint8_t* buffer, std::size_t size, int& dosError);

/// Writes |size| bytes at the end of a file opened by hostOpenAppend in one
/// write, under the lock taken by hostOpenAppend. 0, or the DOS error (101
/// for a short or failed write).
int hostAppend(int fd, const uint8_t* bytes, std::size_t size);

/// Closes |fd|. 0, or the DOS error of a failed close.
int hostClose(int fd);

/// A user record held open, and locked, from hostOpenRecord to
/// hostCloseRecord.
struct HostRecord {
  int fd = -1;  // -1 for a record that does not exist
  /// Where the record lies on the host, links followed: the name that
  /// hostReplaceRecord renames the new record to.
  std::string path;
};

/// One try at opening the user record |dosPath| for reading and writing and
/// taking an advisory write lock (fcntl) on it without waiting. A link is
/// followed. 0 with |record| open and locked; -1 when another process holds
/// a lock on the file, or the name was given to a new file meanwhile (try
/// again); or the DOS error: 2 or 3 when it is missing (|record.path| then
/// names where a new record goes), 5 when the name is anything but a regular
/// file or the file may not be written. Nothing but a regular file is ever
/// opened.
int hostOpenRecord(std::string_view dosPath, HostRecord& record);

/// Reads the first |size| bytes of an open record. 0, or the DOS error (100
/// when the file is shorter).
int hostReadRecordHead(const HostRecord& record, uint8_t* buffer,
                       std::size_t size);

/// Replaces the record with a new file holding |bytes| and then the open
/// record's bytes after the first |size|, copied in blocks with their holes
/// kept, so the file's size costs no memory. The new file is written in the
/// record's directory, flushed to disk and, with the old one's owner and
/// permissions, renamed over |record.path|, but only while that name still
/// gives the open record (for a record that did not exist: nothing, or a
/// regular file); else 5. Temporary files that a run killed while writing
/// left there more than a minute ago are removed first. 0, or the DOS
/// error; on failure the file at |record.path| is untouched and the
/// temporary file removed.
int hostReplaceRecord(const HostRecord& record, const uint8_t* bytes,
                      std::size_t size);

/// Closes the record, which gives up its lock.
void hostCloseRecord(HostRecord& record);
