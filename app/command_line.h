// The process command line split into arguments once, and lookups of named options with values.
#pragma once

#include <string>
#include <vector>

namespace ombrel {

class CommandLine {
 public:
  // Parses GetCommandLineA and takes the program path from the module.
  CommandLine();
  // Parses the given text (as the system would hand it over) with the given program path; for tests and tools.
  CommandLine(const std::string& text, const std::string& programPath);

  size_t ArgumentCount() const { return arguments_.size(); }
  const std::string& Argument(size_t i) const { return arguments_[i]; }

  bool FindArgument(const char* name, size_t* index) const;
  bool GetArgumentValue(const char* name, std::string* value, size_t* index) const;
  bool GetArgumentInt(const char* name, int* value, size_t* index) const;
  void RemoveArguments(size_t index, size_t count);
  std::string TakeArgumentValue(const char* name, const std::string& fallback);
  int TakeArgumentInt(const char* name, int fallback);
  std::string JoinArguments() const;
  std::string ProgramDirectory() const;

  // Splits a command line: quotes toggle quoting and are dropped, a closing quote ends a non-empty argument, blanks
  // and tabs outside quotes separate, there is no escape character.
  static std::vector<std::string> Split(const std::string& text);

 private:
  std::string text_;
  std::string programPath_;
  std::vector<std::string> arguments_;
};

// Byte-wise comparison after converting both bytes to upper case; texts of different length differ.
bool EqualNoCase(const std::string& a, const std::string& b);

}  // namespace ombrel
