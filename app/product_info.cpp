/*
 * Gathers the facts a program shows about itself from the version resource of a module and from a
 * compiler date and time. Read does the work for both constructors: it takes the names, notice and
 * version from the resource, then fills gaps from the program path and the build stamp, and last
 * picks an icon. The stamp is parsed once and feeds the build number, the build date and the
 * fallback notice. The free functions are pure text helpers that keep no state.
 */
#include "app/product_info.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace ombrel {

BuildStamp ParseBuildStamp(const char* date, const char* time) {
  static const char* const kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
  BuildStamp s;
  // A date shorter than three characters skips the search, so the month stays 0 and date[k] is not
  // read past the end.
  for (int m = 0; m < 12 && std::strlen(date) >= 3; ++m) {
    bool same = true;
    for (int k = 0; k < 3; ++k) {
      if (std::tolower(static_cast<unsigned char>(date[k])) != kMonths[m][k]) same = false;
    }
    if (same) {
      s.month = m + 1;
      break;
    }
  }
  // The day starts at offset 4; %d skips the extra blank that __DATE__ puts before a one-digit
  // day.
  if (std::strlen(date) > 4) std::sscanf(date + 4, "%d %d", &s.day, &s.year);
  std::sscanf(time, "%02d:%02d:%02d", &s.hours, &s.minutes, &s.seconds);
  return s;
}

std::string BuildNumberText(const BuildStamp& s) {
  char text[64];
  // Months count as 31 days and years as 372 (12 * 31), so a later date gives a larger first
  // number. The second number splits the day into nine slots of 160 minutes. Apr 14 2017, 11:08
  // gives 14 + 750324 + 124 - 746344 = 4118 and 6012 / 1440 + 1 = 5, so "4118.5".
  std::snprintf(text, sizeof text, "%d.%d", s.day + s.year * 372 + s.month * 31 - 746344,
                (s.hours * 540 + s.minutes * 9) / 1440 + 1);
  return text;
}

std::string BuildDateText(const BuildStamp& s) {
  char text[64];
  std::snprintf(text, sizeof text, "%02d-%02d-%d, %02d:%02d:%02d", s.day, s.month, s.year, s.hours, s.minutes,
                s.seconds);
  return text;
}

std::string VersionText(unsigned major, unsigned minor, unsigned third) {
  char text[64];
  if (third) {
    std::snprintf(text, sizeof text, "%u.%u.%u", major, minor, third);
  } else {
    std::snprintf(text, sizeof text, "%u.%u", major, minor);
  }
  return text;
}

std::string NameFromProgramPath(const std::string& path) {
  const size_t slash = path.rfind('\\');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

namespace {

BOOL CALLBACK FirstIconGroup(HMODULE, LPCSTR, LPSTR name, LONG_PTR param) {
  auto* out = reinterpret_cast<LPSTR*>(param);
  *out = name;
  // FALSE ends the enumeration at the first group; LoadFirstIcon therefore judges by the name, not
  // by the call's result.
  return FALSE;
}

HICON LoadFirstIcon(HMODULE module) {
  LPSTR name = nullptr;
  EnumResourceNamesA(module, reinterpret_cast<LPCSTR>(RT_GROUP_ICON), FirstIconGroup, reinterpret_cast<LONG_PTR>(&name));
  if (!name) return nullptr;
  // A string name returned by the enumeration is only valid during it for named resources; ours are numbered.
  return LoadIconA(module, name);
}

}  // namespace

// __DATE__ and __TIME__ are fixed when this source file is compiled, so the stamp moves only when
// it is recompiled.
ProductInfo::ProductInfo(HINSTANCE module) { Read(module, __DATE__, __TIME__); }

ProductInfo::ProductInfo(HINSTANCE module, const char* buildDate, const char* buildTime) {
  Read(module, buildDate, buildTime);
}

ProductInfo::~ProductInfo() = default;  // icons from LoadIcon are shared and never destroyed

void ProductInfo::Read(HINSTANCE module, const char* buildDate, const char* buildTime) {
  char path[260] = {};
  GetModuleFileNameA(module, path, sizeof path);
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &handle);
  if (size) {
    std::vector<char> data(size);
    if (GetFileVersionInfoA(path, 0, size, data.data())) {
      WORD* translation = nullptr;
      UINT length = 0;
      const bool haveTranslation =
          VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                         &length) &&
          translation && length >= 4;
      auto read = [&](const char* name) -> std::string {
        if (!haveTranslation) return std::string();
        char key[128];
        std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], name);
        char* value = nullptr;
        UINT n = 0;
        if (!VerQueryValueA(data.data(), key, reinterpret_cast<void**>(&value), &n) || !value) return std::string();
        // The value points into data, so it is copied before that buffer goes away.
        return std::string(value);
      };
      productName_ = read("ProductName");
      companyName_ = read("CompanyName");
      legalNotice_ = read("LegalCopyright");
      VS_FIXEDFILEINFO* fixed = nullptr;
      UINT n = 0;
      // Without a fixed block version_ keeps its default; the fourth part of the product version
      // is dropped.
      if (VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &n) && fixed && n >= sizeof *fixed) {
        version_ = VersionText(HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                               HIWORD(fixed->dwProductVersionLS));
      }
    }
  }
  if (productName_.empty()) productName_ = NameFromProgramPath(path);

  const BuildStamp stamp = ParseBuildStamp(buildDate, buildTime);
  buildNumber_ = BuildNumberText(stamp);
  buildDate_ = BuildDateText(stamp);
  // Needs the company name and the stamp, so it comes after both.
  if (legalNotice_.empty()) {
    legalNotice_ = "Copyright " + std::to_string(stamp.year);
    if (!companyName_.empty()) legalNotice_ += " " + companyName_;
  }

  icon_ = LoadFirstIcon(module);
  HMODULE program = GetModuleHandleA(nullptr);
  // When module is a DLL without an icon, the executable's icon is tried before the system's
  // default.
  if (!icon_ && module != program) icon_ = LoadFirstIcon(program);
  if (!icon_) icon_ = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
}

}  // namespace ombrel
