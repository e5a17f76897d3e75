// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// A text of at most N single-byte (CP437) characters. Storing a longer text
/// keeps its first N characters, silently, so "cut to N" lives in the type.
template <std::size_t N>
class BoundedText {
 public:
  static constexpr std::size_t capacity = N;

  BoundedText() = default;
  BoundedText(std::string_view text) { assign(text); }
  BoundedText(const char* text) { assign(std::string_view(text)); }
  BoundedText(const std::string& text) { assign(std::string_view(text)); }
  template <std::size_t M>
  BoundedText(const BoundedText<M>& other) { assign(other.view()); }

  BoundedText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  BoundedText& operator=(const char* text) {
    assign(std::string_view(text));
    return *this;
  }
  BoundedText& operator=(const std::string& text) {
    assign(std::string_view(text));
    return *this;
  }
  template <std::size_t M>
  BoundedText& operator=(const BoundedText<M>& other) {
    assign(other.view());
    return *this;
  }

  /// Appends as much of |text| as still fits.
  BoundedText& operator+=(std::string_view text) {
    if (text_.size() < N) text_.append(text.substr(0, N - text_.size()));
    return *this;
  }
  BoundedText& operator+=(char c) {
    if (text_.size() < N) text_.push_back(c);
    return *this;
  }

  void assign(std::string_view text) { text_.assign(text.substr(0, N)); }
  void clear() { text_.clear(); }

  std::string_view view() const { return text_; }
  operator std::string_view() const { return text_; }
  const std::string& str() const { return text_; }
  const char* c_str() const { return text_.c_str(); }

  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  char operator[](std::size_t i) const { return text_[i]; }
  char back() const { return text_.back(); }

  bool operator==(std::string_view other) const { return view() == other; }
  template <std::size_t M>
  bool operator==(const BoundedText<M>& other) const {
    return view() == other.view();
  }

 private:
  std::string text_;
};

/// The ordinary text of the program: at most 255 characters.
using Text = BoundedText<255>;

/// A path the program builds or reads: up to Linux's PATH_MAX (4096).
using PathText = BoundedText<4096>;
