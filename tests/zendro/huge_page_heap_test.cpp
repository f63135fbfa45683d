// The tunables the `zendro` program and the window's solver worker run with to have their heap
// in huge pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/zendro/launchers.hpp"
#include "tests/zendro/scoped_environment.hpp"
#include "zendro/posix/child_process.hpp"
#include "zendro/posix/huge_page_heap.hpp"
#include "zendro/posix/spawn.hpp"
#include "zendro/posix/temp_folder.hpp"

namespace zendro {
namespace {

TEST(HugePageHeap, AskedForBesideTheUsersTunablesUnlessTheyAlreadySay) {
  struct Case {
    const char* tunables;
    std::optional<std::string> with_huge_pages;
  };
  const Case cases[] = {
      {nullptr, "glibc.malloc.hugetlb=1"},
      {"", "glibc.malloc.hugetlb=1"},
      {"glibc.malloc.check=3", "glibc.malloc.check=3:glibc.malloc.hugetlb=1"},
      {"glibc.malloc.hugetlb=0", std::nullopt},
      {"glibc.malloc.check=3:glibc.malloc.hugetlb=2", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tunables ? c.tunables : "(unset)");
    EXPECT_EQ(tunables_with_huge_pages(c.tunables), c.with_huge_pages);
  }
}

std::vector<std::string> tunables_entries(const std::vector<std::string>& environment) {
  std::vector<std::string> entries;
  std::copy_if(environment.begin(), environment.end(), std::back_inserter(entries),
               [](const std::string& entry) { return entry.starts_with("GLIBC_TUNABLES="); });
  return entries;
}

bool kernel_gives_huge_pages_on_request() {
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string text;
  return std::getline(mode, text) && text.find("[madvise]") != std::string::npos;
}

TEST(HugePageHeap, AChildsEnvironmentAsksForThemOnlyWhereTheKernelGivesThemOnRequest) {
  const test_support::ScopedEnvironment other("KELVANE_TEST_KEPT", "kept");
  {
    const test_support::ScopedEnvironment tunables("GLIBC_TUNABLES", "glibc.malloc.check=3");
    const std::vector<std::string> environment = environment_with_huge_page_heap();
    EXPECT_NE(std::find(environment.begin(), environment.end(), "KELVANE_TEST_KEPT=kept"),
              environment.end());
    const std::vector<std::string> expected{
        kernel_gives_huge_pages_on_request()
            ? "GLIBC_TUNABLES=glibc.malloc.check=3:glibc.malloc.hugetlb=1"
            : "GLIBC_TUNABLES=glibc.malloc.check=3"};
    EXPECT_EQ(tunables_entries(environment), expected);
  }
  const test_support::ScopedEnvironment settled("GLIBC_TUNABLES", "glibc.malloc.hugetlb=0");
  EXPECT_EQ(tunables_entries(environment_with_huge_page_heap()),
            std::vector<std::string>{"GLIBC_TUNABLES=glibc.malloc.hugetlb=0"});
}

namespace fs = std::filesystem;

// A run that starts itself again without end never returns; one that returns does in
// milliseconds, so this bound only ends a restart loop.
constexpr std::chrono::seconds kRunBound{20};

using test_support::dynamic_loader;
using test_support::program_in_path;

const std::string kVersionLine = "zendro " KELVANE_VERSION "\n";

ProcessResult run_bounded(std::vector<std::string> argv, std::vector<std::string> env,
                          const fs::path& cwd = {}, std::chrono::seconds bound = kRunBound) {
  ProcessSpec spec;
  spec.argv = std::move(argv);
  spec.env = std::move(env);
  spec.cwd = cwd;
  spec.timeout = bound;
  return run_process(spec);
}

// The `zendro` program restarts itself for huge pages (where the kernel gives them on request;
// elsewhere it never restarts and these runs pass either way): once at most, however started.
class HugePageRestart : public ::testing::Test {
protected:
  // The folder's programs are run as another user too.
  void SetUp() override {
    fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
  }

  // A copy of `zendro` in the test's folder.
  fs::path copy_of_zendro(const std::string& name) const {
    const fs::path copy = folder_.path() / name;
    fs::copy_file(ZENDRO_CLI_PATH, copy);
    return copy;
  }

  // The command line that runs `program` as the user nobody, with no groups.
  static std::vector<std::string> as_nobody(const fs::path& setpriv, const fs::path& program) {
    return {setpriv.string(), "--reuid=65534",  "--regid=65534",
            "--clear-groups", program.string(), "--version"};
  }

  // Runs the program as nobody, with GLIBC_TUNABLES unset and then settled, and expects its
  // version each time.
  static void expect_version_as_nobody(const fs::path& setpriv, const fs::path& program) {
    for (const std::optional<std::string>& tunables :
         {std::optional<std::string>(), std::optional<std::string>("glibc.malloc.hugetlb=0")}) {
      SCOPED_TRACE(tunables.value_or("GLIBC_TUNABLES unset"));
      const test_support::ScopedEnvironment environment("GLIBC_TUNABLES", tunables);
      const ProcessResult result = run_bounded(as_nobody(setpriv, program), current_environment());
      EXPECT_FALSE(result.timed_out) << "still restarting after " << kRunBound.count() << " s";
      EXPECT_TRUE(result.exited_with(0)) << result.describe_end() << result.err;
      EXPECT_EQ(result.out, kVersionLine);
    }
  }

  // setpriv, when this test may run programs as another user and that user reaches the folder.
  std::optional<fs::path> setpriv_for_nobody() const {
    const std::optional<fs::path> setpriv = program_in_path("setpriv");
    if (!setpriv || ::geteuid() != 0)
      return std::nullopt;
    const ProcessResult reach =
        run_bounded({setpriv->string(), "--reuid=65534", "--regid=65534", "--clear-groups",
                     "/bin/sh", "-c", "test -x \"$0\"", folder_.path().string()},
                    current_environment());
    return reach.exited_with(0) ? setpriv : std::nullopt;
  }

  const fs::path& folder() const { return folder_.path(); }

private:
  TempFolder folder_{"zendro-restart-"};
};

// LeakSanitizer, in the builds that have it, fails at the exit of a set-group-ID program run
// as another user, whatever its options say.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSetGroupIdRuns = false;
#else
constexpr bool kSetGroupIdRuns = true;
#endif

constexpr const char* kNeedsNobody =
    "needs root, setpriv and a temporary folder the user nobody (65534) can enter";

// The C library drops GLIBC_TUNABLES in such a process: each run would find it missing.
TEST_F(HugePageRestart, NoneWithTheOwnersUserOrGroup) {
  const std::optional<fs::path> setpriv = setpriv_for_nobody();
  if (!setpriv)
    GTEST_SKIP() << kNeedsNobody;
  for (const fs::perms mode : {fs::perms::set_uid, fs::perms::set_gid}) {
    if (mode == fs::perms::set_gid && !kSetGroupIdRuns)
      continue;
    SCOPED_TRACE(mode == fs::perms::set_uid ? "set-user-ID" : "set-group-ID");
    const fs::path program = copy_of_zendro(mode == fs::perms::set_uid ? "suid" : "sgid");
    fs::permissions(program, mode, fs::perm_options::add);
    expect_version_as_nobody(*setpriv, program);
  }
}

TEST_F(HugePageRestart, NoneWithAFileCapability) {
  const std::optional<fs::path> setpriv = setpriv_for_nobody();
  if (!setpriv)
    GTEST_SKIP() << kNeedsNobody;
  const std::optional<fs::path> setcap = program_in_path("setcap");
  if (!setcap)
    GTEST_SKIP() << "needs setcap (libcap2-bin)";
  const fs::path program = copy_of_zendro("capable");
  const ProcessResult set =
      run_bounded({setcap->string(), "cap_sys_nice+ep", program.string()}, current_environment());
  if (!set.exited_with(0))
    GTEST_SKIP() << "the file system takes no file capability here: " << set.err;
  expect_version_as_nobody(*setpriv, program);
}

const char* const kSmallModel = "dvar float+ x;\nmaximize x;\nsubject to { x <= 4; }\n";
const char* const kSmallModelParsed =
    "{'type': 'model', 'declarations': [{'type': 'dvar', 'name': 'x'";

// Run again, /proc/self/exe would be the loader, given zendro's arguments.
TEST_F(HugePageRestart, NoneWhenStartedByTheDynamicLoader) {
  const std::optional<fs::path> loader = dynamic_loader();
  if (!loader)
    GTEST_SKIP() << "this test program has no dynamic loader";
  std::ofstream(folder() / "m.mod") << kSmallModel;
  const struct {
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {{"--version"}, kVersionLine},
      {{"parse", "m.mod"}, kSmallModelParsed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::vector<std::string> argv{loader->string(), ZENDRO_CLI_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ProcessResult result = run_bounded(argv, current_environment(), folder());
    EXPECT_FALSE(result.timed_out) << "still restarting after " << kRunBound.count() << " s";
    EXPECT_TRUE(result.exited_with(0)) << result.describe_end() << result.err;
    EXPECT_TRUE(result.out.starts_with(c.output)) << result.out;
  }
}

// AddressSanitizer's programs do not run under valgrind.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRunsUnderValgrind = false;
#else
constexpr bool kRunsUnderValgrind = true;
#endif

// Under valgrind /proc/self/exe names valgrind's tool, which refuses to be run by itself; opened,
// it is the program valgrind runs. The run takes about a second; the bound, under the test's
// own time limit, only ends one that hangs.
TEST_F(HugePageRestart, NoneUnderValgrind) {
  const std::optional<fs::path> valgrind = program_in_path("valgrind");
  if (!valgrind || !kRunsUnderValgrind)
    GTEST_SKIP() << "needs valgrind and a build without AddressSanitizer";
  std::ofstream(folder() / "m.mod") << kSmallModel;
  const ProcessResult result =
      run_bounded({valgrind->string(), "-q", ZENDRO_CLI_PATH, "parse", "m.mod"},
                  current_environment(), folder(), std::chrono::seconds(100));
  EXPECT_TRUE(result.exited_with(0)) << result.describe_end() << result.err;
  EXPECT_TRUE(result.out.starts_with(kSmallModelParsed)) << result.out;
}

} // namespace
} // namespace zendro
