// ombrel-render run in-process, each test in a folder of its own under the system's temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/render_cli.h"

namespace ombrel::testing {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The fixture: dir is emptied before the test and removed after it; Run gives the tool's exit code and keeps what
// it wrote to standard output and standard error.
struct RenderTool : ::testing::Test {
  fs::path dir;
  std::string out, err;

  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() / ("ombrel-" + std::string(test->test_suite_name()) + "-" + test->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string Write(const std::string& name, const Bytes& bytes) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path.string();
  }
  int Run(const std::vector<std::string>& args) {
    out.clear();
    err.clear();
    return RunRender(args, &out, &err);
  }
};

inline Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace ombrel::testing
