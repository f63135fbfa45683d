#include "zendro/posix/install_paths.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/zendro/launchers.hpp"
#include "zendro/posix/child_process.hpp"
#include "zendro/posix/spawn.hpp"
#include "zendro/posix/temp_folder.hpp"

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

// `zendro solve` of a small model, started in other ways than by its file name: it finds the
// Python layer beside its own file, wherever /proc/self/exe leads.
class PythonLayerFound : public ::testing::Test {
protected:
  void SetUp() override { std::ofstream(folder_.path() / "m.mod") << kModel; }

  ProcessResult run(std::vector<std::string> argv) const {
    ProcessSpec spec;
    spec.argv = std::move(argv);
    spec.env = current_environment();
    spec.cwd = folder_.path();
    spec.timeout = std::chrono::seconds(120); // ends only a run that hangs
    return run_process(spec);
  }

  // The command line that runs `argv` in a mount namespace of its own with /proc an empty
  // folder, or nothing when this test may not make one (it needs root).
  std::optional<std::vector<std::string>> without_proc(std::vector<std::string> argv) const {
    const std::optional<std::filesystem::path> unshare = test_support::program_in_path("unshare");
    if (!unshare)
      return std::nullopt;
    std::vector<std::string> command{unshare->string(),
                                     "--mount",
                                     "--propagation",
                                     "private",
                                     "/bin/sh",
                                     "-c",
                                     "mount -t tmpfs none /proc && exec \"$@\"",
                                     "sh"};
    command.insert(command.end(), argv.begin(), argv.end());
    std::vector<std::string> probe(command.begin(), command.end() - argv.size());
    probe.insert(probe.end(), {"/bin/sh", "-c", "test ! -e /proc/self"});
    return run(probe).exited_with(0) ? std::optional(command) : std::nullopt;
  }

  static constexpr const char* kModel = "dvar float+ x;\nmaximize x;\nsubject to { x <= 4; }\n";
  static constexpr const char* kSolved = "Status: OPTIMAL\nObjective: 4.0\n";

private:
  TempFolder folder_{"zendro-layer-"};
};

const std::vector<std::string> kSolve{ZENDRO_CLI_PATH, "solve", "m.mod", "--solver", "scipy"};

// /proc/self/exe is the loader.
TEST_F(PythonLayerFound, WhenTheDynamicLoaderStartsZendro) {
  const std::optional<std::filesystem::path> loader = test_support::dynamic_loader();
  if (!loader)
    GTEST_SKIP() << "this test program has no dynamic loader";
  std::vector<std::string> argv{loader->string()};
  argv.insert(argv.end(), kSolve.begin(), kSolve.end());
  const ProcessResult result = run(argv);
  EXPECT_TRUE(result.exited_with(0)) << result.describe_end() << result.err;
  EXPECT_NE(result.out.find(kSolved), std::string::npos) << result.out;
}

// LeakSanitizer, in the builds that have it, reads /proc at the program's exit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRunsWithoutProc = false;
#else
constexpr bool kRunsWithoutProc = true;
#endif

// Found from the name zendro was started by; started from a descriptor, it has none to offer,
// and says so.
TEST_F(PythonLayerFound, WithoutProc) {
  const std::optional<std::filesystem::path> loader = test_support::dynamic_loader();
  if (!kRunsWithoutProc || !loader || !without_proc({}))
    GTEST_SKIP() << "needs root, unshare, the right to mount, a dynamic loader and a build "
                    "without AddressSanitizer";
  std::vector<std::string> by_loader{loader->string()};
  by_loader.insert(by_loader.end(), kSolve.begin(), kSolve.end());
  std::vector<std::string> from_descriptor{
      "/usr/bin/python3", "-c",
      "import os, sys; os.execve(os.open(sys.argv[1], os.O_RDONLY), sys.argv[1:], os.environ)"};
  from_descriptor.insert(from_descriptor.end(), kSolve.begin(), kSolve.end());
  const struct {
    const char* name;
    std::vector<std::string> argv;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {"by its file name", kSolve, 0, kSolved, ""},
      {"by the dynamic loader", by_loader, 0, kSolved, ""},
      {"from a descriptor", from_descriptor, 1, "",
       "zendro solve: cannot find the running program's own file: neither /proc/self/exe nor "
       "'/dev/fd/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = run(*without_proc(c.argv));
    EXPECT_TRUE(result.exited_with(c.status)) << result.describe_end() << result.err;
    EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
    EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
  }
}

} // namespace
} // namespace zendro
