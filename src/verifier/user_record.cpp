// SPDX-License-Identifier: MIT
#include "verifier/user_record.h"

#include <cstring>

#include "support/files.h"

namespace {

// The record as this run last read or wrote it: what the run has changed
// since is what exitInfo holds differently.
ExitInfoRecord recordAsRead;

struct Field {
  std::size_t offset;
  std::size_t size;
};

// The fields a run writes: the note, the two numbers (a length byte and the
// characters each) and the level.
constexpr Field writtenFields[] = {
    {exitInfoField::comment, 1 + 80},
    {exitInfoField::dataPhone, 1 + 15},
    {exitInfoField::voicePhone, 1 + 15},
    {exitInfoField::security, 2},
};

}  // namespace

PathText exitInfoPath() {
  PathText path = verifierConfig.userFileDirectory;
  path += "EXITINFO.BBS";
  return path;
}

void readExitInfo() {
  readRecord(exitInfoPath(), exitInfo.bytes, exitInfoSize);
  recordAsRead = exitInfo;
}

void writeExitInfo() {
  // Another node may have written the record since this run read it (the
  // same caller on two nodes). Under the record's lock the record is read
  // again and only the fields this run changed are put on it, so neither
  // run's change is lost.
  RecordFile file;
  ExitInfoRecord current = exitInfo;
  if (openRecord(file, exitInfoPath(), true)) {
    readRecordHead(file, current.bytes, exitInfoSize);
    for (const Field& field : writtenFields) {
      if (std::memcmp(exitInfo.bytes + field.offset,
                      recordAsRead.bytes + field.offset, field.size) != 0) {
        std::memcpy(current.bytes + field.offset,
                    exitInfo.bytes + field.offset, field.size);
      }
    }
  }
  replaceRecord(file, current.bytes, exitInfoSize);
  closeRecord(file);
  exitInfo = current;
  recordAsRead = current;
}

Text recordString(const ExitInfoRecord& record, std::size_t offset,
                  std::size_t maxLength) {
  std::size_t length = record.bytes[offset];
  if (length > maxLength) length = maxLength;
  const char* characters =
      reinterpret_cast<const char*>(record.bytes + offset + 1);
  return Text(std::string_view(characters, length));
}

void storeRecordString(ExitInfoRecord& record, std::size_t offset,
                       std::size_t capacity, std::string_view text) {
  if (text.size() > capacity) text = text.substr(0, capacity);
  record.bytes[offset] = static_cast<uint8_t>(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    record.bytes[offset + 1 + i] = static_cast<uint8_t>(text[i]);
  }
}

uint16_t recordWord(const ExitInfoRecord& record, std::size_t offset) {
  return static_cast<uint16_t>(record.bytes[offset] |
                               record.bytes[offset + 1] << 8);
}

void storeRecordWord(ExitInfoRecord& record, std::size_t offset,
                     uint16_t value) {
  record.bytes[offset] = static_cast<uint8_t>(value & 0xFF);
  record.bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}
