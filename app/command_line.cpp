/*
 * Turns the process command line into a list of arguments and answers questions about the options
 * in it. Both constructors split the text, settle the program path and drop the first argument, so
 * the indexes used by the other methods start after the program name. The Take methods remove what
 * they have read, which leaves the unclaimed arguments for later readers.
 */
#include "app/command_line.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace ombrel {

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// An opening quote does not start a new argument: x"a b"c gives xa b and c, and an empty pair of
// quotes gives nothing.
std::vector<std::string> CommandLine::Split(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      if (quoted && !current.empty()) {
        out.push_back(current);
        current.clear();
      }
      quoted = !quoted;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (!current.empty()) {
        out.push_back(current);
        current.clear();
      }
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

CommandLine::CommandLine() {
  const char* whole = GetCommandLineA();
  text_ = whole ? whole : "";
  arguments_ = Split(text_);
  char path[260];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  // For a path that does not fit, the call returns the buffer size; the cut path is then refused
  // and the first argument stands in.
  if (n > 0 && n < sizeof path) {
    programPath_.assign(path, n);
  } else if (!arguments_.empty()) {
    programPath_ = arguments_[0];
  }
  if (!arguments_.empty()) arguments_.erase(arguments_.begin());
}

CommandLine::CommandLine(const std::string& text, const std::string& programPath)
    : text_(text), programPath_(programPath), arguments_(Split(text)) {
  if (programPath_.empty() && !arguments_.empty()) programPath_ = arguments_[0];
  if (!arguments_.empty()) arguments_.erase(arguments_.begin());
}

bool CommandLine::FindArgument(const char* name, size_t* index) const {
  for (size_t i = 0; i < arguments_.size(); ++i) {
    if (EqualNoCase(arguments_[i], name)) {
      if (index) *index = i;
      return true;
    }
  }
  return false;
}

bool CommandLine::GetArgumentValue(const char* name, std::string* value, size_t* index) const {
  // Stops one short of the end, since a name in last place has no value. Whatever follows the name
  // counts as its value, even another option.
  for (size_t i = 0; i + 1 < arguments_.size(); ++i) {
    if (EqualNoCase(arguments_[i], name)) {
      if (value) *value = arguments_[i + 1];
      if (index) *index = i;
      return true;
    }
  }
  return false;
}

bool CommandLine::GetArgumentInt(const char* name, int* value, size_t* index) const {
  std::string text;
  if (!GetArgumentValue(name, &text, index)) return false;
  unsigned hex = 0;
  int dec = 0;
  // Hexadecimal is tried first because %d would read 0x1F as 0 and succeed; this way it gives 31.
  // Text after the digits is ignored, so 12abc gives 12.
  if (std::sscanf(text.c_str(), "0x%x", &hex) == 1) {
    if (value) *value = static_cast<int>(hex);
    return true;
  }
  if (std::sscanf(text.c_str(), "%d", &dec) == 1) {
    if (value) *value = dec;
    return true;
  }
  return false;
}

void CommandLine::RemoveArguments(size_t index, size_t count) {
  if (index >= arguments_.size()) return;
  const size_t end = std::min(arguments_.size(), index + count);
  arguments_.erase(arguments_.begin() + static_cast<std::ptrdiff_t>(index),
                   arguments_.begin() + static_cast<std::ptrdiff_t>(end));
}

std::string CommandLine::TakeArgumentValue(const char* name, const std::string& fallback) {
  std::string value;
  size_t index = 0;
  if (!GetArgumentValue(name, &value, &index)) return fallback;
  RemoveArguments(index, 2);
  return value;
}

// A value that is no number yields the fallback and stays in the list along with its name.
int CommandLine::TakeArgumentInt(const char* name, int fallback) {
  int value = 0;
  size_t index = 0;
  if (!GetArgumentInt(name, &value, &index)) return fallback;
  RemoveArguments(index, 2);
  return value;
}

std::string CommandLine::JoinArguments() const {
  std::string out;
  for (size_t i = 0; i < arguments_.size(); ++i) {
    if (i) out += ' ';
    const std::string& a = arguments_[i];
    if (a.find_first_of(" \t\n") != std::string::npos) {
      out += '"' + a + '"';
    } else {
      out += a;
    }
  }
  return out;
}

// Keeps the final backslash, so a file name can be appended directly; a path without one gives an
// empty text.
std::string CommandLine::ProgramDirectory() const {
  const size_t slash = programPath_.rfind('\\');
  return slash == std::string::npos ? std::string() : programPath_.substr(0, slash + 1);
}

}  // namespace ombrel
