#include "verifier/user_record.h"

#include "support/files.h"

PathText exitInfoPath() {
  PathText path = verifierConfig.userFileDirectory;
  path += "EXITINFO.BBS";
  return path;
}

void readExitInfo() {
  readRecord(exitInfoPath(), exitInfo.bytes, exitInfoSize);
}

void writeExitInfo() {
  replaceRecord(exitInfoPath(), exitInfo.bytes, exitInfoSize);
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
