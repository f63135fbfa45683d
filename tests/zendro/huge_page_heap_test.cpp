// The tunables the `zendro` program runs again with to have its heap in huge pages.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "zendro/cli/huge_page_heap.hpp"

namespace zendro::cli {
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

} // namespace
} // namespace zendro::cli
