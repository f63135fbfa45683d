// The tunables the `zendro` program and the window's solver worker run with to have their heap
// in huge pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/zendro/scoped_environment.hpp"
#include "zendro/posix/huge_page_heap.hpp"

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

} // namespace
} // namespace zendro
