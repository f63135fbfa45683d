// An Ask whose method sends 10,000 progress lines as fast as it can: the time until the answer
// is shown, how regularly a 10 ms timer kept firing meanwhile (the window's responsiveness),
// and how many times the session file was written. Needs a display: run under xvfb-run.
#include "kelvane_app/zezozo.hpp"

#include "working_folder.hpp"

#include <benchmark/benchmark.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {
namespace genai = zendro::genai;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 10000;

// Plays the model's part: the feedback method floods the progress callback and then returns a
// fixed answer, while the solve method returns an empty string because this benchmark only asks
// for feedback.
class FloodingModule : public genai::MethodModule {
public:
  std::string_view key() const noexcept override { return "zendro_generative"; }
  std::string_view label() const noexcept override { return "Vorgate"; }
  std::string generative_solve(const genai::PromptInput&, const std::string&, const std::string&,
                               const genai::CallOptions&) const override {
    return {};
  }
  genai::Feedback generative_feedback(const genai::PromptInput&, const std::string&,
                                      const std::string&,
                                      const genai::CallOptions& options) const override {
    // Nothing pauses between calls, and the answer is returned only after the last of them.
    for (int i = 0; i < kLines; ++i) {
      options.progress("Step " + std::to_string(i) + " of the reasoning, with some detail");
    }
    return {"Done", std::nullopt, std::nullopt};
  }
};

// Counts the session file's replacements in the working folder.
class SessionWrites {
public:
  // Non-blocking mode lets count() stop once the queue is empty; a blocking descriptor would hang
  // its read loop.
  explicit SessionWrites(const std::filesystem::path& folder)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // The folder is watched rather than the file, since a watch on a file follows its inode and
    // would miss a new file renamed over it.
    inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~SessionWrites() { ::close(fd_); }
  // Drains the queued events and adds the matches to a running total, so a second call returns the
  // earlier matches too.
  int count(const std::string& name) {
    alignas(inotify_event) char buffer[64 * 1024];
    ssize_t length = 0;
    while ((length = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (char* p = buffer; p < buffer + length;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        if (event->len > 0 && name == event->name) {
          ++count_;
        }
        // Records vary in size: a fixed header, then len bytes of padded name. With a 16-byte
        // header and len 32, the next record starts 48 bytes on.
        p += sizeof(inotify_event) + event->len;
      }
    }
    return count_;
  }

private:
  int fd_;
  int count_ = 0;
};

void AskWith10kProgressLines(benchmark::State& state) {
  kelvane_bench::WorkingFolder working_folder("kelvane-progress-");
  const std::filesystem::path& folder = working_folder.path();
  ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  kelvane::ZezozoOptions options;
  options.genai_method_module = std::make_shared<FloodingModule>();
  options.model_listers = {
      {kelvane::Provider::openai, [] { return std::vector<std::string>{"m"}; }}};
  kelvane::ZEZOZO ide(options);
  ide._on_select_genai_model("openai", "m");
  // Events carry bare names relative to the watched folder, so the path is cut to its last part
  // for the comparison.
  std::string session_name = std::filesystem::path(ide._session_file_path()).filename().string();
  for (auto _ : state) {
    SessionWrites writes(folder);
    int ticks = 0;
    double longest_gap_ms = 0;
    Clock::time_point last_tick = Clock::now();
    std::function<void()> tick = [&] {
      auto now = Clock::now();
      // A tick at 100 ms followed by one at 135 ms gives a gap of 35, against about 10 when the
      // event loop is free.
      longest_gap_ms = std::max(longest_gap_ms,
                                std::chrono::duration<double, std::milli>(now - last_tick).count());
      last_tick = now;
      ++ticks;
      ide.interp().after(10, tick);
    };
    ide.interp().after(10, tick);
    auto start = Clock::now();
    ide._run_genai_feedback({"Explain", {}});
    // Completion is recognised by this exact status text; if the window worded it differently, the
    // loop would not end.
    while (ide.status_var->get() != "GenAI: feedback complete") {
      ide.interp().pump_once();
    }
    // Taken before the remaining events are drained, so that work stays out of the reported time,
    // though session writes it causes are still counted.
    auto done = Clock::now();
    while (ide.interp().pump_once()) {
    }
    state.SetIterationTime(std::chrono::duration<double>(done - start).count());
    // Counters are assigned, not summed, so the report shows the last iteration's values.
    state.counters["timer_ticks"] = ticks;
    state.counters["longest_gap_ms"] = longest_gap_ms;
    state.counters["session_writes"] = writes.count(session_name);
    std::string text = ide.output_sessions.text_of(ide.output_sessions._output_session_ids.front());
    state.counters["lines"] = static_cast<double>(std::count(text.begin(), text.end(), '\n'));
  }
}
BENCHMARK(AskWith10kProgressLines)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
