// Answers just under the provider clients' 32 MB cap, served by the tests' provider server on
// 127.0.0.1: the time until the run's result is shown, and the longest single event the
// window's loop handled meanwhile (how long the window stood still). For comparison, the
// console append of a whole 30 MB text, which is what an Ask's answer once cost the window.
// Needs a display: run under xvfb-run.
#include "kelvane_app/zezozo.hpp"

#include "fake_provider.hpp"
#include "working_folder.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;
using zendro::genai::testing::chat_reply;
using zendro::genai::testing::FakeProviderServer;
using zendro::genai::testing::ProviderEnvironment;

constexpr std::size_t kAnswerBytes = 30u << 20;

// About `bytes` of text in lines of 80 characters; `comments` makes each line an OPL comment.
std::string lines_of(std::size_t bytes, bool comments) {
  std::string line(79, 'w');
  for (std::size_t i = 5; i < line.size(); i += 6) {
    line[i] = ' ';
  }
  if (comments) {
    line[0] = line[1] = '/';
  }
  line += '\n';
  std::string text;
  text.reserve(bytes + line.size());
  while (text.size() < bytes) {
    text += line;
  }
  return text;
}

// A window in a fresh working folder with the openai model chosen; the benchmarks share one.
class Window {
public:
  Window() {
    options_.model_listers = {
        {kelvane::Provider::openai, [] { return std::vector<std::string>{"m"}; }}};
    options_.solver_worker_program = KELVANE_PROGRAM;
    ide_ = std::make_unique<kelvane::ZEZOZO>(options_);
    ide_->_on_select_genai_model("openai", "m");
    ide_->genai_method_var->set("zendro_standard");
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  kelvane::ZEZOZO& ide() { return *ide_; }

  // Pumps until the status reads `status`; the longest single event, in milliseconds.
  double longest_event_until(const std::string& status) {
    double longest = 0;
    while (ide_->status_var->get() != status) {
      auto before = Clock::now();
      bool handled = ide_->interp().pump_once();
      longest = std::max(longest,
                         std::chrono::duration<double, std::milli>(Clock::now() - before).count());
      if (!handled) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return longest;
  }

private:
  kelvane_bench::WorkingFolder folder_{"kelvane-answer-"};
  kelvane::ZezozoOptions options_;
  std::unique_ptr<kelvane::ZEZOZO> ide_;
};

Window& shared_window() {
  static Window window;
  return window;
}

void run_until(benchmark::State& state, const std::string& reply, const std::string& mode,
               const std::string& done_status) {
  FakeProviderServer server;
  ProviderEnvironment environment(server);
  Window& window = shared_window();
  for (auto _ : state) {
    server.queue({200, chat_reply("openai", reply), {}});
    window.ide()._set_genai_panel_mode(mode);
    window.ide().genai_prompt_text.erase("1.0", "end");
    window.ide().genai_prompt_text.insert("1.0", "Go");
    auto start = Clock::now();
    window.ide()._submit_genai_request();
    double longest = window.longest_event_until(done_status);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    state.counters["longest_event_ms"] = longest;
  }
}

void AskAnsweredWith30MBOfProse(benchmark::State& state) {
  run_until(state, lines_of(kAnswerBytes, false), "ask", "GenAI: feedback complete");
}
BENCHMARK(AskAnsweredWith30MBOfProse)->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);

void AskAnsweredWithA30MBRevision(benchmark::State& state) {
  run_until(state,
            "Here:\n```model\ndvar float+ x;\nminimize x;\n" + lines_of(kAnswerBytes, true) +
                "```\n",
            "ask", "GenAI: feedback complete");
}
BENCHMARK(AskAnsweredWithA30MBRevision)->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);

void GenerateAnsweredWithA30MBModel(benchmark::State& state) {
  run_until(state,
            "```model\ndvar float+ x;\nminimize x;\n" + lines_of(kAnswerBytes, true) +
                "```\n\n```data\n```\n",
            "generate", "GenAI: generation complete");
}
BENCHMARK(GenerateAnsweredWithA30MBModel)->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);

// What the console once took for a 30 MB answer: the whole text appended and shown.
void ConsoleAppendOfAWhole30MBText(benchmark::State& state) {
  std::string text = lines_of(kAnswerBytes, false);
  Window& window = shared_window();
  for (auto _ : state) {
    auto start = Clock::now();
    window.ide()._append_output(text);
    double longest = 0;
    for (int quiet = 0; quiet < 50;) {
      auto before = Clock::now();
      bool handled = window.ide().interp().pump_once();
      longest = std::max(longest,
                         std::chrono::duration<double, std::milli>(Clock::now() - before).count());
      quiet = handled ? 0 : quiet + 1;
      if (!handled) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    state.counters["longest_event_ms"] = longest;
  }
}
BENCHMARK(ConsoleAppendOfAWhole30MBText)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
