// Compiling readable recipe text into record bytes.
#include "recipe/text.h"

#include <optional>

#include "engine/layers.h"
#include "engine/registry.h"
#include "recipe/values.h"

namespace ombrel {
namespace {

// Carriage return counts as a space, so lines ending in CR LF compile like those ending in LF
// alone. The line feed is absent because the text is split there first.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }


std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  // The result is a view into the caller's text, valid only as long as that text is.
  return s;
}

// A decimal number with an optional sign and nothing else; nullopt for anything else. Up to 10 digits, so the
// result always fits and anything larger reads as a bad number rather than wrapping into range.
std::optional<int64_t> ParseNumber(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Rejects a lone sign as well as an empty string. Leading zeros count as digits, so eleven zeros
  // are a bad number.
  if (s.empty() || s.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// The first c outside double quotes, or npos.
size_t FindUnquoted(std::string_view s, char c) {
  // Each double quote flips the state, so in Picture = "a;b.png"; the semicolon found is the
  // second one. A quote left open hides the rest of the text from the search.
  bool quoted = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"') quoted = !quoted;
    if (!quoted && s[i] == c) return i;
  }
  return std::string_view::npos;
}

// The line without its comment: a '#' outside the quoted name starts a comment, except where it begins a parameter
// name ("; #2 = 0", as --info prints unlabelled parameters).
std::string_view StripComment(std::string_view line) {
  bool quoted = false;
  char previous = ';';  // a '#' at the very start is a comment, not a parameter name
  // Needed because previous starts out as ';': without this flag a line beginning "#1 note" would
  // be read as a parameter name.
  bool lineStart = true;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '#') {
      // In "; #2 = 0 # grain" the first '#' follows a ';' and has a digit after it, so it stays;
      // the second follows a 0 and cuts the line there.
      const bool parameterName = !lineStart && previous == ';' && i + 1 < line.size() && line[i + 1] >= '0' &&
                                 line[i + 1] <= '9';
      if (!parameterName) return line.substr(0, i);
    }
    if (!IsSpace(c)) {
      // Spaces don't update previous, so "; #2" and ";#2" are treated alike.
      previous = c;
      lineStart = false;
    }
  }
  return line;
}

// A cursor over the head of a line: "[offset N:] [id N] ["Name"] layer N".
struct Scanner {
  // The part not yet read. Skipping space trims both ends, so once the head is used up this is
  // empty even if spaces stood before the ';'.
  std::string_view rest;

  void SkipSpace() { rest = Trim(rest); }
  // Consumes a case-insensitive keyword followed by a space or the end.
  bool Keyword(std::string_view word) {
    // On a mismatch only spaces have been dropped, which lets the caller try the optional prefixes
    // one after another.
    SkipSpace();
    if (rest.size() < word.size() || !SameWords(rest.substr(0, word.size()), word)) return false;
    // Keeps a longer word such as "idle" from matching "id".
    if (rest.size() > word.size() && !IsSpace(rest[word.size()])) return false;
    rest.remove_prefix(word.size());
    return true;
  }
  // The next run of characters up to a space, ':' or the end.
  std::string_view Word() {
    SkipSpace();
    // Stopping at ':' makes "offset 5:" yield "5" and leaves the colon for the caller to check.
    size_t n = 0;
    while (n < rest.size() && !IsSpace(rest[n]) && rest[n] != ':') ++n;
    const std::string_view word = rest.substr(0, n);
    rest.remove_prefix(n);
    return word;
  }
};

// Compiles one line and is then thrown away. The head fixes the operation first, since the
// descriptor, defaults and picture buffer must be in place before any field is read. The record is
// appended as the last step, so a faulty line adds nothing to the output.
class LineCompiler {
 public:
  LineCompiler(int lineNumber, const PictureReader* readPicture)
      : lineNumber_(lineNumber), readPicture_(readPicture) {}

  // Appends the record of one non-empty, comment-free line.
  bool Compile(std::string_view line, std::vector<uint8_t>* records) {
    // Searching outside quotes keeps a ';' within a quoted name or path from ending the head. With
    // no semicolon, npos makes the head the whole line.
    const size_t semicolon = FindUnquoted(line, ';');
    Scanner head{line.substr(0, semicolon)};
    const std::string_view fields = semicolon == std::string_view::npos ? std::string_view{}
                                                                        : line.substr(semicolon + 1);

    if (head.Keyword("offset")) {
      const std::string_view offset = head.Word();
      head.SkipSpace();
      // The offset must be a number followed by a colon, though its value is dropped. Space before
      // the colon is accepted.
      if (!ParseNumber(offset) || head.rest.empty() || head.rest[0] != ':') {
        return Fail("expected \"offset N:\" at the start, not \"offset " + std::string(offset) + "\"");
      }
      head.rest.remove_prefix(1);
    }
    std::optional<uint32_t> id;
    if (head.Keyword("id")) {
      const std::string_view text = head.Word();
      const std::optional<int64_t> n = ParseNumber(text);
      if (!n) return Fail("expected an operation id after \"id\", not \"" + std::string(text) + "\"");
      // The range is tested on the 64-bit value before the cast; otherwise 4294967298 would wrap
      // to id 2.
      if (*n < 1 || *n > 255 || !FindOperation(static_cast<uint32_t>(*n))) {
        return Fail("unknown operation id " + std::string(text));
      }
      id = static_cast<uint32_t>(*n);
    }
    head.SkipSpace();
    if (!head.rest.empty() && head.rest[0] == '"') {
      const size_t close = head.rest.find('"', 1);
      if (close == std::string_view::npos) return Fail("the operation name has no closing double quote");
      const std::string_view name = head.rest.substr(1, close - 1);
      head.rest.remove_prefix(close + 1);
      // Zero can mean "not found" because the search by name starts at id 1.
      const uint32_t named = FindOperationByName(Trim(name));
      if (!named) return Fail("unknown operation \"" + std::string(name) + "\"");
      if (id && *id != named) {
        return Fail("id " + std::to_string(*id) + " is \"" + OperationNameText(FindOperation(*id)->name) +
                    "\", not \"" + std::string(name) + "\"");
      }
      id = named;
    }
    if (!id) return Fail("expected an operation name in double quotes, such as \"Sineplasma\"");
    descriptor_ = FindOperation(*id);
    name_ = OperationNameText(descriptor_->name);
    for (int32_t i = 0; i < descriptor_->parameterCount; ++i) {
      // Refuses a picture operation early when there is no reader, which is why CompileField can
      // call the reader without a null test. The buffer is filled to full layer size before the
      // reader writes into it.
      if (descriptor_->parameters[i].type != ParameterType::EmbeddedImage) continue;
      if (!readPicture_) {
        return Fail("\"" + name_ + "\" cannot be written as text here: its record carries a whole 256x256 picture, "
                    "which only a reader of picture files (ombrel-recipe, ombrel-render) takes");
      }
      picture_.assign(kLayerBytes, 0);
    }

    if (!head.Keyword("layer")) return Fail("expected \"layer N\" (1 to 6) after \"" + name_ + "\"");
    const std::string_view layerText = head.Word();
    const std::optional<int64_t> layer = ParseNumber(layerText);
    if (!layer || *layer < 1 || *layer > static_cast<int64_t>(kLayerCount)) {
      return Fail("bad layer \"" + std::string(layerText) + "\" (a number from 1 to 6)");
    }
    head.SkipSpace();
    // Catches leftovers such as the second number in "layer 1 2".
    if (!head.rest.empty()) {
      return Fail("unexpected \"" + std::string(head.rest) + "\" after the layer (parameters follow a ';')");
    }

    // Starts from the defaults, so fields only overwrite what the line gives. Both vectors have
    // one entry per parameter, pictures included, and share the descriptor's indexes.
    values_ = DefaultValues(descriptor_);
    given_.assign(descriptor_->parameterCount, false);
    if (!CompileFields(fields)) return false;
    // A picture has no usable default, so leaving it out is an error rather than a blank layer.
    for (int32_t i = 0; i < descriptor_->parameterCount; ++i) {
      if (descriptor_->parameters[i].type == ParameterType::EmbeddedImage && !given_[i]) {
        return Fail("\"" + name_ + "\" needs its picture: Picture = FILE.png");
      }
    }

    // The text counts layers from 1 and the record from 0, so "layer 6" is stored as 5. An empty
    // buffer means the operation carries no picture.
    AppendRecord(records, *id, static_cast<uint32_t>(*layer - 1), values_,
                 picture_.empty() ? nullptr : picture_.data());
    return true;
  }

  const std::string& Error() const { return error_; }

 private:
  bool Fail(const std::string& message) {
    error_ = "line " + std::to_string(lineNumber_) + ": " + message;
    return false;
  }

  // Takes fields off the front one at a time and stops at the first bad one, whose message is
  // already in error_.
  bool CompileFields(std::string_view fields) {
    while (!fields.empty()) {
      const size_t semicolon = FindUnquoted(fields, ';');
      const std::string_view field = Trim(fields.substr(0, semicolon));
      fields = semicolon == std::string_view::npos ? std::string_view{} : fields.substr(semicolon + 1);
      if (field.empty()) continue;  // a doubled or trailing ';'
      // Splits at the first '=', so a path such as a=b.png keeps its own equals sign.
      const size_t equals = field.find('=');
      if (equals == std::string_view::npos) {
        return Fail("expected \"Parameter = value\", not \"" + std::string(field) + "\"");
      }
      if (!CompileField(Trim(field.substr(0, equals)), Trim(field.substr(equals + 1)))) return false;
    }
    return true;
  }

  // Gives the index from 0, or -1 for an unknown name; "#2" gives 1.
  int32_t FindParameter(std::string_view name) const {
    if (name.size() > 1 && name[0] == '#') {
      const std::optional<int64_t> position = ParseNumber(name.substr(1));
      // ParseNumber accepts a sign, so "#+2" has to be turned away here.
      if (position && name[1] != '+' && name[1] != '-' && *position >= 1 &&
          *position <= descriptor_->parameterCount) {
        return static_cast<int32_t>(*position - 1);
      }
      return -1;
    }
    for (int32_t i = 0; i < descriptor_->parameterCount; ++i) {
      const ParameterDescriptor& p = descriptor_->parameters[i];
      // An empty label is skipped, or a field such as "= 5" with no name would match the first
      // unlabelled parameter.
      if (p.name[0] && SameWords(name, p.name)) return i;
      // The word --info prints for a picture, beside the parameter's own label.
      if (p.type == ParameterType::EmbeddedImage && SameWords(name, "Picture")) return i;
    }
    return -1;
  }

  std::string ParameterList() const {
    if (descriptor_->parameterCount == 0) return "it has no parameters";
    std::string list = "its parameters: ";
    for (int32_t i = 0; i < descriptor_->parameterCount; ++i) list += (i ? ", " : "") + ParameterLabel(descriptor_, i);
    return list;
  }

  bool CompileField(std::string_view name, std::string_view value) {
    const int32_t index = FindParameter(name);
    if (index < 0) {
      return Fail("unknown parameter \"" + std::string(name) + "\" of \"" + name_ + "\" (" + ParameterList() + ")");
    }
    // Tracking by index catches a parameter given once by its label and again as "#N".
    if (given_[index]) return Fail("parameter \"" + std::string(name) + "\" is given twice");
    given_[index] = true;
    const ParameterDescriptor& p = descriptor_->parameters[index];
    const std::string label = ParameterLabel(descriptor_, index);
    const std::string shown = label + " = " + std::string(value);

    if (p.type == ParameterType::EmbeddedImage) {
      std::string_view path = value;
      if (!path.empty() && path.front() == '"') {
        // The length test catches a lone quote, which is both first and last character and would
        // otherwise pass as closed.
        if (path.size() < 2 || path.back() != '"') return Fail("the picture path has no closing double quote");
        path = path.substr(1, path.size() - 2);
      }
      // Runs after the quotes are removed, so it covers a pair of quotes with nothing between them
      // as well as a missing value.
      if (path.empty()) return Fail("no picture file given in " + shown);
      std::string reason;
      if (!(*readPicture_)(std::string(path), picture_.data(), &reason)) return Fail(reason);
      return true;
    }
    if (p.type == ParameterType::Integer || p.type == ParameterType::Constant) {
      const std::optional<int64_t> n = ParseNumber(value);
      if (p.type == ParameterType::Constant) {
        // Only compared, not stored: the defaults already put this value in values_.
        if (!n || *n != p.defaultValue) {
          return Fail(label + " of \"" + name_ + "\" is fixed at " + std::to_string(p.defaultValue) + ", not \"" +
                      std::string(value) + "\"");
        }
        return true;
      }
      if (!n) {
        return Fail("bad value in " + shown + " (a whole number from " + std::to_string(p.min) + " to " +
                    std::to_string(p.max) + ")");
      }
      // Compared as 64-bit, so 9999999999 is reported as out of range instead of wrapping in the
      // cast below.
      if (*n < p.min || *n > p.max) {
        return Fail("value out of range in " + shown + " (" + std::to_string(p.min) + " to " +
                    std::to_string(p.max) + ")");
      }
      values_[index] = static_cast<int32_t>(*n);
      return true;
    }

    const SelectionChoices choices = ChoicesOf(p.type);
    // Labels are tried before numbers, so a choice whose label is itself a number would win over
    // the index.
    for (uint32_t i = 0; i < choices.count; ++i) {
      if (SameWords(value, choices.labels[i])) {
        values_[index] = static_cast<int32_t>(i);
        return true;
      }
    }
    const std::optional<int64_t> n = ParseNumber(value);
    if (n && *n >= 0 && *n < static_cast<int64_t>(choices.count)) {
      values_[index] = static_cast<int32_t>(*n);
      return true;
    }
    std::string list;
    for (uint32_t i = 0; i < choices.count; ++i) list += std::string(choices.labels[i]) + ", ";
    return Fail((n ? "value out of range in " : "bad value in ") + shown + " (" + list + "or an index from 0 to " +
                std::to_string(choices.count - 1) + ")");
  }

  int lineNumber_;
  // Null when the caller takes no pictures. It points to the caller's function, which must outlive
  // this object.
  const PictureReader* readPicture_;
  std::vector<uint8_t> picture_;  // the Import record's pixels
  const OperationDescriptor* descriptor_ = nullptr;
  std::string name_;
  std::vector<int32_t> values_;
  std::vector<bool> given_;
  std::string error_;
};

bool Compile(std::string_view text, std::vector<uint8_t>* records, std::string* error,
             const PictureReader* readPicture) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 byte order mark
  int lineNumber = 0;
  while (!text.empty()) {
    // Blank and comment lines are counted too, so the number in an error matches what a text
    // editor shows.
    ++lineNumber;
    const size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
    const std::string_view code = Trim(StripComment(line));
    if (code.empty()) continue;
    // A new compiler for each line keeps values, given flags and pictures from carrying over.
    LineCompiler compiler(lineNumber, readPicture);
    if (!compiler.Compile(code, records)) {
      *error = compiler.Error();
      return false;
    }
  }
  return true;
}

}  // namespace

bool CompileRecipeText(std::string_view text, std::vector<uint8_t>* records, std::string* error) {
  return Compile(text, records, error, nullptr);
}

bool CompileRecipeText(std::string_view text, std::vector<uint8_t>* records, std::string* error,
                       const PictureReader& readPicture) {
  // An empty reader counts as none, so an Import line gets a proper error message instead of a
  // throwing call.
  return Compile(text, records, error, readPicture ? &readPicture : nullptr);
}

}  // namespace ombrel
