#include "zendro/posix/install_paths.hpp"

#include <gtest/gtest.h>

namespace zendro {
namespace {

TEST(InstallPaths, PrefixIsTheFolderAboveTheProgramsFolder) {
  const struct {
    const char* executable;
    const char* prefix;
  } cases[] = {
      {"/usr/bin/kelvane", "/usr"},
      {"/home/ann/moved prefix/bin/zendro", "/home/ann/moved prefix"},
      // What /proc/self/exe reads once an upgrade has replaced the running file.
      {"/usr/bin/kelvane (deleted)", "/usr"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(install_prefix(c.executable), std::filesystem::path(c.prefix)) << c.executable;
  }
}

TEST(InstallPaths, TheRunningProgramFindsThePythonLayerBesideItself) {
  const std::filesystem::path self = self_executable();
  EXPECT_TRUE(self.is_absolute()) << self;
  EXPECT_EQ(self.filename(), "zendro_tests");
  EXPECT_TRUE(std::filesystem::equivalent(self, kSelfExecutable));
  EXPECT_EQ(python_layer_dir(), install_prefix(self) / "share" / "kelvane" / "python");
  for (const char* file : {"run_program.py", "gurobipy_highs.py"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(python_layer_dir() / file)) << file;
  }
}

} // namespace
} // namespace zendro
