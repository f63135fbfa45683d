// Building the GenAI menu when a provider lists 500 models (the whole menu with its provider
// and method submenus, until Tk is idle again). Needs a display: run under xvfb-run.
#include "kelvane_app/zezozo.hpp"

#include <benchmark/benchmark.h>

namespace {

kelvane::ProviderModels catalogue(int models) {
  kelvane::ProviderModels found;
  auto& names = found.models[kelvane::Provider::ollama];
  for (int i = models; i > 0; --i) {
    names.push_back("model-" + std::to_string(i) + ":latest");
  }
  found.models[kelvane::Provider::openai] = {"gpt-small", "gpt-large"};
  found.failures[kelvane::Provider::google] = "GEMINI_API_KEY is not set";
  return found;
}

void MenuForFiveHundredModels(benchmark::State& state) {
  kelvane::ZezozoOptions options;
  options.browser = [](const std::string&) {};
  options.model_listers = {{kelvane::Provider::openai, [] { return std::vector<std::string>{}; }}};
  kelvane::ZEZOZO ide(options);
  ide.interp().call("update");
  kelvane::ProviderModels models = catalogue(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ide._populate_genai_model_menus(models);
    ide.interp().call("update", "idletasks");
  }
}
BENCHMARK(MenuForFiveHundredModels)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace
