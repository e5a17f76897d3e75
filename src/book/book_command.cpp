// SPDX-License-Identifier: MIT
// Tested in tests/book_test.cpp (the sysop's --show and --forget).
#include "book/book_command.h"

#include <string_view>

#include "book/caller_book.h"
#include "terminal/cp437.h"

namespace {

// Calls listed per user.
constexpr int shownCalls = 5;

// What the command words ask for. The name is already door text (CP437), the form the book
// functions take, and stays empty for a plain --show.
struct BookRequest {
  std::string path;
  bool show = false;
  bool forget = false;
  std::string name;
};

// The words may come in any order, and unknown ones are passed over. --show= and --forget= fill
// the same name, so the later one decides it: --show=ANN --show=BOB looks for BOB.
BookRequest readRequest(const std::vector<std::string>& arguments) {
  BookRequest request;
  for (const std::string& word : arguments) {
    const std::string_view w = word;
    if (w.starts_with("--book=")) {
      // The 7 is the length of "--book=", as the 9 further down is that of "--forget=":
      // --book=/bbs/callers leaves /bbs/callers.
      request.path = word.substr(7);
    } else if (w == "--show") {
      request.show = true;
    } else if (w.starts_with("--show=")) {
      request.show = true;
      request.name = utf8ToDoorText(w.substr(7));
    } else if (w.starts_with("--forget=")) {
      request.forget = true;
      request.name = utf8ToDoorText(w.substr(9));
    }
  }
  return request;
}

// A book text for the sysop's terminal, one line of it.
std::string shown(const std::string& text) {
  return cp437ToUtf8(withVisibleControls(text));
}

std::string userHeading(const BookUser& user) {
  std::string line = shown(user.name);
  // User number 0 means that the caller has none, so it is not printed as a number.
  line += user.userNumber != 0
              ? " (user " + std::to_string(user.userNumber) + ")"
              : " (no user number)";
  if (!user.alias.empty()) line += ", alias " + shown(user.alias);
  if (!user.location.empty()) line += ", " + shown(user.location);
  line += ", level " + std::to_string(user.level);
  return line + "\n";
}

std::string phoneLines(const BookUser& user) {
  if (user.phones.empty()) return "  no numbers\n";
  std::string lines;
  for (const BookPhone& phone : user.phones) {
    lines += phone.kind == PhoneKind::data ? "  data  " : "  voice ";
    lines += shown(phone.number);
    lines += phone.confirmed ? "  confirmed " : "  from the drop file ";
    lines += phone.since + "\n";
  }
  return lines;
}

// The count covers all calls of the user, while the list stops at shownCalls: a user with 12 calls
// gets "12 calls since ..., the last:" and five lines, newest first.
std::string callLines(CallerBook& book, const BookUser& user) {
  std::vector<BookCall> calls;
  if (!lastCalls(book, user.id, shownCalls, calls)) return "";
  std::string lines = "  " + std::to_string(user.callCount) +
                      (user.callCount == 1 ? " call" : " calls") +
                      " since " + user.firstCall +
                      (calls.empty() ? "\n" : ", the last:\n");
  for (const BookCall& call : calls) {
    lines += "    " + call.time + "  node " + std::to_string(call.node) +
             "  " + (call.number.empty() ? "-" : shown(call.number)) + "  " +
             call.outcome + "\n";
  }
  return lines;
}

BookCommandExit show(CallerBook& book, const std::string& name,
                     std::string& out, std::string& err) {
  std::vector<BookUser> users;
  if (!findUsers(book, name, users)) {
    err += "tolven: " + bookFailureText(book) + "\n";
    return BookCommandExit::bookFailed;
  }
  // Finding nobody is an answer here and exits with done, whereas forget treats it as the error
  // noSuchUser.
  if (users.empty()) {
    out += name.empty() ? "The book holds no users.\n"
                        : "No user " + shown(name) + " in the book.\n";
    return BookCommandExit::done;
  }
  for (const BookUser& user : users) {
    out += userHeading(user) + phoneLines(user) + callLines(book, user);
  }
  return BookCommandExit::done;
}

BookCommandExit forget(CallerBook& book, const std::string& name,
                       std::string& out, std::string& err) {
  std::vector<BookUser> users;
  int cleared = 0;
  if (!forgetPhones(book, name, users, cleared)) {
    err += "tolven: " + bookFailureText(book) + "\n";
    return BookCommandExit::bookFailed;
  }
  if (users.empty()) {
    err += "tolven: no user " + shown(name) + " in the book " + book.path +
           "\n";
    return BookCommandExit::noSuchUser;
  }
  for (const BookUser& user : users) {
    // The user was read before the rows were deleted, so phones still holds the numbers that are
    // now gone from the book, and its size is the number forgotten.
    out += "Forgot " + std::to_string(user.phones.size()) + " number" +
           (user.phones.size() == 1 ? "" : "s") + " of " + userHeading(user);
  }
  return BookCommandExit::done;
}

}  // namespace

bool bookCommandAsked(const std::vector<std::string>& arguments) {
  const BookRequest request = readRequest(arguments);
  return request.show || request.forget;
}

BookCommandExit runBookCommand(const std::vector<std::string>& arguments,
                               std::string& out, std::string& err) {
  const BookRequest request = readRequest(arguments);
  // A --forget= with nothing after the equals sign is refused before the book is opened, because
  // findUsers takes an empty name as a match for every user.
  if (request.path.empty() || (request.forget && request.name.empty())) {
    err += "tolven: usage: tolven --book=PATH --show[=NAME] | "
           "--forget=NAME\n";
    return BookCommandExit::usage;
  }
  CallerBook book;
  // With create false a mistyped path is reported as missing; otherwise SQLite would leave a new,
  // empty book there. On failure openBook has already closed the connection, so returning at once
  // leaks nothing.
  if (!openBook(book, request.path, false)) {
    err += "tolven: " + bookFailureText(book) + "\n";
    return BookCommandExit::bookFailed;
  }
  // When both options are given, --forget wins.
  const BookCommandExit code =
      request.forget ? forget(book, request.name, out, err)
                     : show(book, request.name, out, err);
  closeBook(book);
  return code;
}
