// What the program says about itself: names, version, build number and date, legal notice and icon.
#pragma once

#include <windows.h>

#include <string>

namespace ombrel {

struct BuildStamp {
  int day = 0, month = 0, year = 0, hours = 0, minutes = 0, seconds = 0;
};

// Reads a compiler date text ("Apr 14 2017") and time text ("11:08:01"); an unknown month reads as 0.
BuildStamp ParseBuildStamp(const char* date, const char* time);
// "%d.%d" of (day + year * 372 + month * 31 - 746344) and ((hours * 540 + minutes * 9) / 1440 + 1).
std::string BuildNumberText(const BuildStamp& stamp);
// "%02d-%02d-%d, %02d:%02d:%02d".
std::string BuildDateText(const BuildStamp& stamp);
// "major.minor", with ".third" when the third part is not 0.
std::string VersionText(unsigned major, unsigned minor, unsigned third);
// The file name after its last backslash, up to its first dot, first character in upper case.
std::string NameFromProgramPath(const std::string& path);

class ProductInfo {
 public:
  // Reads the module's version resource and the build date and time of this program.
  explicit ProductInfo(HINSTANCE module);
  // The same from given parts (tests): an empty product name falls back to the program path.
  ProductInfo(HINSTANCE module, const char* buildDate, const char* buildTime);
  ~ProductInfo();
  ProductInfo(const ProductInfo&) = delete;
  ProductInfo& operator=(const ProductInfo&) = delete;

  const std::string& ProductName() const { return productName_; }
  const std::string& CompanyName() const { return companyName_; }
  const std::string& BuildNumber() const { return buildNumber_; }
  const std::string& LegalNotice() const { return legalNotice_; }
  const std::string& BuildDate() const { return buildDate_; }
  const std::string& Version() const { return version_; }
  HICON Icon() const { return icon_; }

 private:
  void Read(HINSTANCE module, const char* buildDate, const char* buildTime);

  std::string productName_;
  std::string companyName_;
  std::string buildNumber_;
  std::string legalNotice_;
  std::string buildDate_;
  std::string version_ = "1.0";
  HICON icon_ = nullptr;
};

}  // namespace ombrel
