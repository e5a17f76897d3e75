// SPDX-License-Identifier: MIT
// Writes a 2363-byte EXITINFO.BBS user record for trying the door on a node
// without a BBS: the fields the door reads at their offsets, zeros elsewhere.
//
//   tolven-mkrecord FILE [--name=TEXT] [--handle=TEXT] [--location=TEXT]
//                 [--voice=TEXT] [--data=TEXT] [--security=N] [--calls=N]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t recordSize = 2363;

// One option and its place in the record. The capacity counts text bytes only; a length byte at
// the offset comes before them, so a field takes capacity + 1 bytes: --data= at 628 with 15 ends
// at 643, right before --voice= at 644.
struct StringField {
  const char* option;
  std::size_t offset;
  std::size_t capacity;
  const char* value;
};

// Text longer than the capacity is cut, so it can't run into the next field. No terminator is
// written; the length byte alone marks the end.
void putString(unsigned char* record, const StringField& field) {
  std::size_t length = std::strlen(field.value);
  if (length > field.capacity) length = field.capacity;
  record[field.offset] = static_cast<unsigned char>(length);
  std::memcpy(record + field.offset + 1, field.value, length);
}

// Stores the low 16 bits, low byte first; higher bits are dropped, so 70000 is stored as 4464,
// bytes 0x70 0x11.
void putWord(unsigned char* record, std::size_t offset, unsigned long value) {
  record[offset] = static_cast<unsigned char>(value & 0xFF);
  record[offset + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

int usage() {
  std::fprintf(stderr,
               "usage: tolven-mkrecord FILE [--name=TEXT] [--handle=TEXT] "
               "[--location=TEXT]\n"
               "                     [--voice=TEXT] [--data=TEXT] "
               "[--security=N] [--calls=N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return usage();

  StringField strings[] = {
      {"--name=", 241, 35, "John Smith"},
      {"--location=", 277, 25, "Springfield, IL"},
      {"--handle=", 507, 35, "Johnny"},
      {"--data=", 628, 15, ""},
      {"--voice=", 644, 15, ""},
  };
  unsigned long security = 50;
  unsigned long calls = 1;

  for (int i = 2; i < argc; ++i) {
    const std::string_view argument = argv[i];
    bool known = false;
    for (StringField& field : strings) {
      const std::size_t length = std::strlen(field.option);
      if (argument.substr(0, length) == field.option) {
        // Points into argv, which lasts until exit, so no copy is needed. A repeated option
        // overrides the earlier one.
        field.value = argv[i] + length;
        known = true;
      }
    }
    if (argument.starts_with("--security=")) {
      // 11 skips the length of "--security="; text that doesn't start with a number gives 0.
      security = std::strtoul(argv[i] + 11, nullptr, 10);
      known = true;
    } else if (argument.starts_with("--calls=")) {
      calls = std::strtoul(argv[i] + 8, nullptr, 10);
      known = true;
    }
    if (!known) return usage();
  }

  unsigned char record[recordSize] = {};
  for (const StringField& field : strings) putString(record, field);
  putWord(record, 691, security);
  putWord(record, 697, calls);

  // Opened only after all arguments are accepted, since "wb" empties an existing file.
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(record, 1, recordSize, file) == recordSize;
  // fclose comes first so that it runs even after a short write; it can also report buffered data
  // that failed to reach the file.
  if (std::fclose(file) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
