// The kelvane program: one IDE window and its event loop.
#include "kelvane_app/zezozo.hpp"

#include <unistd.h>

#include <iostream>

int main(int argc, char** argv) {
  kelvane::run_worker_role_if_requested(argc, argv, kelvane::toolkit_solve);
  try {
    kelvane::ZEZOZO ide;
    ide.mainloop();
  } catch (const std::exception& error) {
    std::cerr << "kelvane: " << error.what() << std::endl;
    std::cout.flush();
    _exit(1);
  }
  // Threads may still run; the close sequence has written every file, so leave at once.
  std::cout.flush();
  _exit(0);
}
