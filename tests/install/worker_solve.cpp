// Solves a model through a kelvane program's solver worker, as the window does, and prints the
// answer: its tag on one line, then the record (or the error) as Python would print it.
#include "kelvane_app/core/solver_worker.hpp"

#include <chrono>
#include <iostream>
#include <thread>

namespace {

constexpr auto kTimeLimit = std::chrono::seconds(120);

int print_answer(const kelvane::SolverMessage& message) {
  std::cout << kelvane::message_tag_name(message.tag) << '\n' << message.payload.str() << '\n';
  return message.tag == kelvane::MessageTag::success ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: worker_solve KELVANE MODEL DATA SOLVER\n";
    return 2;
  }
  try {
    auto worker = kelvane::SolverWorker::start(argv[1], argv[2], argv[3], argv[4]);
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      switch (worker->poll()) {
      case kelvane::SolverWorker::State::Answered:
        return print_answer(*worker->message());
      case kelvane::SolverWorker::State::Died:
        std::cerr << "worker_solve: the worker ended without an answer\n";
        return 1;
      case kelvane::SolverWorker::State::Running:
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    worker->stop();
    std::cerr << "worker_solve: no answer within the time limit\n";
  } catch (const std::exception& error) {
    std::cerr << "worker_solve: " << error.what() << '\n';
  }
  return 1;
}
