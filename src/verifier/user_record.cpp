// SPDX-License-Identifier: MIT
#include "verifier/user_record.h"

#include <cstring>

#include "support/files.h"
#include "verifier/caller_record.h"

namespace {

// Where a layout keeps the fields the verifier uses; 0 for a field it does
// not have.
struct Layout {
  std::size_t size;
  std::size_t name, location, handle, comment;
  std::size_t dataPhone, voicePhone, phoneCapacity;
  std::size_t security, callCount;
};

constexpr Layout remoteAccessLayout = {
    exitInfoSize,
    exitInfoField::name,      exitInfoField::location,
    exitInfoField::handle,    exitInfoField::comment,
    exitInfoField::dataPhone, exitInfoField::voicePhone,
    15,                       exitInfoField::security,
    exitInfoField::callCount,
};

constexpr Layout quickBbsLayout = {
    quickBbsExitInfoSize,
    quickBbsField::name,      quickBbsField::location,
    0,                        0,
    quickBbsField::dataPhone, quickBbsField::voicePhone,
    12,                       quickBbsField::security,
    0,
};

const Layout& layoutOf(const ExitInfoRecord& record) {
  return record.layout == ExitInfoLayout::quickBbs ? quickBbsLayout
                                                   : remoteAccessLayout;
}

constexpr std::size_t commentCapacity = 80;

// The record as this run last read or wrote it: what the run has changed
// since is what exitInfo holds differently.
ExitInfoRecord recordAsRead;

struct Field {
  std::size_t offset;
  std::size_t size;
};

// The fields a run writes: the note, the two numbers (a length byte and the
// characters each) and the level; a note only where the layout has one.
void forEachWrittenField(const Layout& layout, auto&& visit) {
  if (layout.comment != 0) visit(Field{layout.comment, 1 + commentCapacity});
  visit(Field{layout.dataPhone, 1 + layout.phoneCapacity});
  visit(Field{layout.voicePhone, 1 + layout.phoneCapacity});
  visit(Field{layout.security, 2});
}

void readFromExitInfo(CallerRecord& record) {
  readExitInfo();
  const Layout& layout = layoutOf(exitInfo);
  // The name is taken with its length byte as it stands, even above 35.
  record.name = recordString(exitInfo, layout.name, 255);
  record.location = recordString(exitInfo, layout.location, 25);
  record.alias =
      layout.handle != 0 ? recordString(exitInfo, layout.handle, 35) : Text();
  record.dataPhone =
      recordString(exitInfo, layout.dataPhone, layout.phoneCapacity);
  record.voicePhone =
      recordString(exitInfo, layout.voicePhone, layout.phoneCapacity);
  record.level = recordWord(exitInfo, layout.security);
  record.callCount =
      layout.callCount != 0 ? recordWord(exitInfo, layout.callCount) : 0;
}

void storePhoneInExitInfo(PhoneField field, std::string_view number) {
  const Layout& layout = layoutOf(exitInfo);
  storeRecordString(exitInfo,
                    field == PhoneField::voice ? layout.voicePhone
                                               : layout.dataPhone,
                    layout.phoneCapacity, number);
  writeExitInfo();
}

void storeLevelInExitInfo(uint16_t level, std::string_view note) {
  const Layout& layout = layoutOf(exitInfo);
  if (layout.comment != 0) {
    storeRecordString(exitInfo, layout.comment, commentCapacity, note);
  }
  storeRecordWord(exitInfo, layout.security, level);
  writeExitInfo();
}

}  // namespace

const CallerRecordStore exitInfoStore = {
    readFromExitInfo,
    storePhoneInExitInfo,
    storeLevelInExitInfo,
    nullptr,
};

CallerRecordStore callerRecordStore = exitInfoStore;

PathText exitInfoPath() {
  PathText path = verifierConfig.userFileDirectory;
  path += "EXITINFO.BBS";
  return path;
}

void readExitInfo() {
  RecordFile file;
  openRecord(file, exitInfoPath());
  // The QuickBBS layout is known by its size alone; anything else is read
  // as the RemoteAccess record, a shorter file ending the run as it always
  // did.
  exitInfo.layout = recordSize(file) == quickBbsExitInfoSize
                        ? ExitInfoLayout::quickBbs
                        : ExitInfoLayout::remoteAccess;
  readRecordHead(file, exitInfo.bytes, layoutOf(exitInfo).size);
  closeRecord(file);
  recordAsRead = exitInfo;
}

void writeExitInfo() {
  // Another node may have written the record since this run read it (the
  // same caller on two nodes). Under the record's lock the record is read
  // again and only the fields this run changed are put on it, so neither
  // run's change is lost.
  const Layout& layout = layoutOf(exitInfo);
  RecordFile file;
  ExitInfoRecord current = exitInfo;
  if (openRecord(file, exitInfoPath(), true)) {
    readRecordHead(file, current.bytes, layout.size);
    forEachWrittenField(layout, [&](const Field& field) {
      if (std::memcmp(exitInfo.bytes + field.offset,
                      recordAsRead.bytes + field.offset, field.size) != 0) {
        std::memcpy(current.bytes + field.offset,
                    exitInfo.bytes + field.offset, field.size);
      }
    });
  }
  replaceRecord(file, current.bytes, layout.size);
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
