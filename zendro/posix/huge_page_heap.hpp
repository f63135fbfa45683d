// The C library's heap in transparent huge pages. A large model's tree takes some hundreds of
// megabytes, and faulting them in page by page costs more than building the tree.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zendro {

// GLIBC_TUNABLES (`tunables`, or null when unset) with the heap's huge pages asked for, or
// nothing when it already says whether to use them.
std::optional<std::string> tunables_with_huge_pages(const char* tunables);

// Has every thread allocate from the one heap, and runs this program again, same arguments and
// process, with that heap in huge pages, where the kernel gives them on request and the
// environment has not settled it. Once at most: never in a process so started, nor with
// privileges the caller lacks (set-user-ID, set-group-ID, file capabilities), nor when
// /proc/self/exe is not this program (started by the dynamic loader, `ld.so zendro`, or run by
// valgrind, whose tool the link names).
// Returns when it does not run again.
void rerun_with_huge_page_heap(char** argv);

// This process's environment (NAME=value entries) for a child that builds large models: with
// the heap in huge pages where the kernel gives them on request and the environment has not
// settled it.
std::vector<std::string> environment_with_huge_page_heap();

} // namespace zendro
