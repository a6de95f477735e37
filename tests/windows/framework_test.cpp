// The framework pieces that need no window: command line, product information, settings on the registry, file
// filters and names, accelerator and tooltip texts, exception names.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/fatal_error.h"
#include "app/product_info.h"
#include "app/settings.h"
#include "app/single_document.h"
#include "editor/host_link.h"
#include "hostlink/win32_link.h"
#include "menu/main_menu.h"

namespace ombrel {
namespace {

TEST(CommandLine, SplitsAsTheDesignedExamples) {
  struct Case {
    const char* text;
    std::vector<std::string> arguments;  // after the program
  };
  const Case cases[] = {
      {"prog \"a b\"c", {"a b", "c"}},
      {"prog a\"b c\"", {"ab c"}},
      {"prog \"\"", {}},
      {"\"C:\\Program Files\\Ombrel\\ombrel.exe\" doc.vex", {"doc.vex"}},
      {"prog \t x  \t y", {"x", "y"}},
      {"prog -databus 127.0.0.1:2000 -datacontext 0x1234 a.vex", {"-databus", "127.0.0.1:2000", "-datacontext",
                                                                 "0x1234", "a.vex"}},
  };
  for (const Case& c : cases) {
    const CommandLine line(c.text, "C:\\prog.exe");
    std::vector<std::string> got;
    for (size_t i = 0; i < line.ArgumentCount(); ++i) got.push_back(line.Argument(i));
    EXPECT_EQ(got, c.arguments) << c.text;
  }
}

TEST(CommandLine, OptionLookups) {
  CommandLine line("p -Size 0x1A -count 26 -bad 0xZ -last", "C:\\dir with blank\\p.exe");
  int a = 0, b = 0, c = -1;
  size_t index = 99;
  EXPECT_TRUE(line.GetArgumentInt("-SIZE", &a, &index));
  EXPECT_EQ(index, 0u);
  EXPECT_TRUE(line.GetArgumentInt("-count", &b, nullptr));
  EXPECT_EQ(a, 26);
  EXPECT_EQ(b, 26);
  EXPECT_TRUE(line.GetArgumentInt("-bad", &c, nullptr));
  EXPECT_EQ(c, 0);  // "0x" without a hexadecimal digit is read as decimal: 0
  std::string value;
  EXPECT_FALSE(line.GetArgumentValue("-last", &value, nullptr));  // the last argument has no value
  EXPECT_TRUE(line.FindArgument("-LAST", &index));
  EXPECT_EQ(index, 6u);
  EXPECT_FALSE(line.FindArgument("-las", &index));
  EXPECT_EQ(line.TakeArgumentInt("-count", 5), 26);
  EXPECT_EQ(line.TakeArgumentInt("-count", 5), 5);
  EXPECT_EQ(line.TakeArgumentValue("-size", ""), "0x1A");
  EXPECT_EQ(line.JoinArguments(), "-bad 0xZ -last");
  EXPECT_EQ(line.ProgramDirectory(), "C:\\dir with blank\\");
  const CommandLine quoted("p \"a b\" c", "");
  EXPECT_EQ(quoted.JoinArguments(), "\"a b\" c");
}

TEST(CommandLine, HostLinkOptionsComeOffBeforeTheDocument) {
  const HWND window = GetDesktopWindow();  // an existing window
  const std::string handle = std::to_string(reinterpret_cast<uintptr_t>(window));
  // Wine finds a window by the low word of its handle alone, and window handles are shared by the processes of a
  // desktop, so 300 can name a window another test made meanwhile: take the first value from 300 on that names none.
  uint32_t noWindow = 300;
  while (IsWindow(WindowFromBusValue(noWindow))) ++noWindow;
  const struct {
    std::string text;
    std::vector<std::string> left;
  } cases[] = {
      {"p -databus 127.0.0.1:2000 a.vex", {"a.vex"}},
      {"p a.vex -DATABUS 10.0.0.1:65535", {"a.vex"}},
      // An address part above 255 is no TCP address; read as an integer it names no window: removed, and
      // "-datacontext" stays and becomes the document name.
      {"p -databus " + std::to_string(noWindow) + ".0.0.1:2000 -datacontext 0x10 a.vex",
       {"-datacontext", "0x10", "a.vex"}},
      {"p -databus " + handle + " -datacontext 0x10 a.vex", {"a.vex"}},
      {"p -databus", {"-databus"}},  // no value: nothing to take
      {"p a.vex", {"a.vex"}},
  };
  for (const auto& c : cases) {
    CommandLine line(c.text, "p.exe");
    TakeHostLinkOptions(line);
    std::vector<std::string> left;
    for (size_t i = 0; i < line.ArgumentCount(); ++i) left.push_back(line.Argument(i));
    EXPECT_EQ(left, c.left) << c.text;
  }
}

TEST(ProductInfo, BuildNumberAndDate) {
  struct Case {
    const char* date;
    const char* time;
    const char* number;
    const char* text;
  };
  const Case cases[] = {
      {"Apr 14 2017", "11:08:01", "4118.5", "14-04-2017, 11:08:01"},
      {"Mar 19 2006", "00:00:00", "0.1", "19-03-2006, 00:00:00"},
      {"Dec 31 2026", "23:59:59", "7731.9", "31-12-2026, 23:59:59"},
      {"Xyz  1 2020", "02:40:00", "5097.2", "01-00-2020, 02:40:00"},  // unknown month reads as 0
  };
  for (const Case& c : cases) {
    const BuildStamp stamp = ParseBuildStamp(c.date, c.time);
    EXPECT_EQ(BuildNumberText(stamp), c.number) << c.date;
    EXPECT_EQ(BuildDateText(stamp), c.text) << c.date;
  }
  EXPECT_EQ(VersionText(33, 2, 0), "33.2");
  EXPECT_EQ(VersionText(1, 2, 3), "1.2.3");
  EXPECT_EQ(NameFromProgramPath("C:\\x.y\\windows_framework_test.exe"), "Windows_framework_test");
}

TEST(ProductInfo, WithoutVersionResourceUsesTheFileName) {
  // The test program has no version resource: capitalised file name, version 1.0, legal notice from the year.
  const ProductInfo info(GetModuleHandleA(nullptr), "Apr 14 2017", "11:08:01");
  EXPECT_EQ(info.ProductName(), "Windows_framework_test");
  EXPECT_EQ(info.Version(), "1.0");
  EXPECT_EQ(info.CompanyName(), "");
  EXPECT_EQ(info.LegalNotice(), "Copyright 2017");
  EXPECT_EQ(info.BuildNumber(), "4118.5");
  EXPECT_NE(info.Icon(), nullptr);
}

class SettingsTest : public ::testing::Test {
 protected:
  static constexpr const char* kCompany = "OmbrelTestCompany";
  static constexpr const char* kProduct = "OmbrelSettingsTest";
  void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\OmbrelTestCompany"); }
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\OmbrelTestCompany"); }
};

TEST_F(SettingsTest, TypesDefaultsAndRenaming) {
  RegistryStore store(kProduct, kCompany);
  ASSERT_NE(store.UserKey(), nullptr);
  CurrentUserSettings settings(&store);
  EXPECT_EQ(settings.GetInt("WindowX", static_cast<int32_t>(0x80000000)), static_cast<int32_t>(0x80000000));
  EXPECT_TRUE(settings.SetInt("WindowX", -12));
  EXPECT_TRUE(store.Dirty());
  EXPECT_EQ(settings.GetInt("WindowX", 0), -12);
  // A text where an integer belongs is ignored, and the other way round.
  EXPECT_TRUE(settings.SetString("WindowY", "40"));
  EXPECT_EQ(settings.GetInt("WindowY", 7), 7);
  EXPECT_EQ(settings.GetString("WindowX", "none"), "none");
  EXPECT_EQ(settings.GetString("WindowY", ""), "40");
  // Binary values: size query, too small a buffer, exact read.
  const uint8_t bytes[5] = {1, 2, 3, 4, 5};
  EXPECT_TRUE(settings.SetBinary("Blob", bytes, 5));
  EXPECT_EQ(settings.GetBinary("Blob", nullptr, 0), 5u);
  EXPECT_EQ(settings.GetBinary("Missing", nullptr, 0), 0xFFFFFFFFu);
  uint8_t small[4], exact[5] = {};
  EXPECT_EQ(settings.GetBinary("Blob", small, 4), 0u);
  EXPECT_EQ(settings.GetBinary("Blob", exact, 5), 5u);
  EXPECT_EQ(exact[4], 5);
  // An old name moves to the new one on the first read.
  EXPECT_TRUE(settings.SetInt("OldName", 99));
  EXPECT_EQ(settings.GetInt("NewName", 0, "OldName"), 99);
  EXPECT_EQ(settings.GetInt("OldName", -1), -1);
  EXPECT_EQ(settings.GetInt("NewName", 0), 99);
  EXPECT_EQ(settings.DeleteValue("NewName"), ERROR_SUCCESS);
  EXPECT_EQ(settings.GetInt("NewName", 3), 3);
  EXPECT_TRUE(settings.Flush());
  EXPECT_FALSE(store.Dirty());
}

TEST_F(SettingsTest, KeyPathFollowsCompanyAndProduct) {
  { RegistryStore store(kProduct, kCompany); }
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\OmbrelTestCompany\\OmbrelSettingsTest", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  if (key) RegCloseKey(key);
  {
    RegistryStore noCompany("OmbrelTestCompany", "");  // HKCU\Software\product when the company is empty
    EXPECT_NE(noCompany.UserKey(), nullptr);
  }
  RegistryStore none("", kCompany);  // no product name: no key, defaults, failed writes
  CurrentUserSettings settings(&none);
  EXPECT_EQ(none.UserKey(), nullptr);
  EXPECT_FALSE(settings.SetInt("WindowX", 1));
  EXPECT_EQ(settings.GetInt("WindowX", 5), 5);
}

TEST_F(SettingsTest, LegacySettingsFallBackToTheMachineKey) {
  HKEY machine = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\OmbrelTestCompany\\OmbrelSettingsTest", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &machine, nullptr),
            ERROR_SUCCESS);
  const DWORD seven = 7;
  RegSetValueExA(machine, "Old", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seven), 4);
  RegSetValueExA(machine, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>("machine"), 8);
  const uint8_t blob[6] = {9, 8, 7, 6, 5, 4};
  RegSetValueExA(machine, "Blob", 0, REG_BINARY, blob, 6);
  RegCloseKey(machine);
  {
    RegistryStore store(kProduct, kCompany);
    LegacyAppSettings legacy(&store);
    CurrentUserSettings current(&store);
    EXPECT_EQ(current.GetInt("New", -1, "Old"), -1);    // the user key alone has neither name
    EXPECT_EQ(legacy.GetInt("New", -1, "Old"), 7);      // found under the old name on the machine key
    EXPECT_EQ(current.GetInt("New", -1), 7);            // and copied into the user key under the new name
    EXPECT_EQ(legacy.GetString("Text", ""), "machine");
    EXPECT_EQ(current.GetString("Text", ""), "machine");
    uint8_t small[4] = {};
    EXPECT_EQ(legacy.GetBinary("Blob", small, 4), 4u);  // at most the capacity reaches the caller
    EXPECT_EQ(small[3], 6);
    uint8_t whole[6] = {};
    EXPECT_EQ(current.GetBinary("Blob", whole, 6), 6u);  // the whole value was copied
    EXPECT_EQ(whole[5], 4);
  }
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\OmbrelTestCompany");
}

TEST(FileNames, BaseNameAndCaseInsensitivePaths) {
  EXPECT_EQ(BaseName("C:\\a\\b\\texture.vex"), "texture.vex");
  EXPECT_EQ(BaseName("texture.vex"), "texture.vex");
  EXPECT_TRUE(SamePath("C:\\A\\Tex.VEX", "c:\\a\\tex.vex"));
  EXPECT_FALSE(SamePath("C:\\a\\tex.vex", "C:\\a\\tex.vex2"));
}

TEST(MenuTexts, AcceleratorText) {
  const struct {
    uint32_t accelerator;
    const char* text;
  } cases[] = {
      {0, ""},
      {kAccelCtrl | 'Z', "Ctrl+Z"},
      {kAccelCtrl | kAccelShift | kAccelAlt | '5', "Alt+Shift+Ctrl+5"},
      {kAccelShift | 0x70, "Shift+F1"},
      {0x7B, "F12"},
      {kAccelCtrl | 3, "Ctrl+Break"},
      {kAccelAlt | VK_RETURN, "Alt+"},  // keys without a name give nothing
  };
  for (const auto& c : cases) EXPECT_EQ(AcceleratorText(c.accelerator), c.text) << c.accelerator;
}

TEST(MenuTexts, TooltipText) {
  const struct {
    const char* caption;
    size_t buffer;
    const char* tip;
  } cases[] = {
      {"Copy Cha&nnel...", 80, "Copy Channel"},
      {"&Rotate 90\xB0 CW", 80, "Rotate 90\xB0 CW"},
      {"Recalculate", 80, "Recalculate"},
      {"&Undo\tCtrl+Z", 80, "Undo"},
      {"&Hue/Saturation...", 5, "Hue/"},
      {"&Hue/Saturation...", 14, "Hue/Saturatio"},
  };
  for (const auto& c : cases) EXPECT_EQ(TooltipText(c.caption, c.buffer), c.tip) << c.caption;
}

TEST(FatalReport, NamesAndText) {
  EXPECT_STREQ(ExceptionName(0xC0000005), "Access Violation");
  EXPECT_STREQ(ExceptionName(0xC0000094), "Integer Division By Zero");
  EXPECT_STREQ(ExceptionName(0xC0000096), "Priviliged Instruction");
  EXPECT_STREQ(ExceptionName(0xE0000001), "Unknown Exception");
  EXCEPTION_RECORD record{};
  record.ExceptionCode = 0xC0000005;
  record.NumberParameters = 2;
  record.ExceptionInformation[0] = 0;
  record.ExceptionInformation[1] = 0x1234;
  CONTEXT context{};
  context.Rip = 0x401000;
  context.Rax = 1;
  context.R15 = 0xFFFFFFFFFFFFFFFFull;
  EXCEPTION_POINTERS pointers{&record, &context};
  const std::string report = FormatExceptionReport(0xC0000005, &pointers);
  EXPECT_EQ(report.substr(0, report.find("\n\nRegisters:")),
            "An exception has occurred at 0x0000000000401000\n0xC0000005: Access Violation (Read of Address "
            "0x0000000000001234)");
  EXPECT_NE(report.find("\nRAX: 0x0000000000000001     R8: 0x0000000000000000\n"), std::string::npos);
  EXPECT_NE(report.find("RDI: 0x0000000000000000    R15: 0xffffffffffffffff\nRIP: 0x0000000000401000\n"),
            std::string::npos);
}

}  // namespace
}  // namespace ombrel
