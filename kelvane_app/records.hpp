// Records and constant tables shared by the IDE's subsystems.
#pragma once

#include <array>
#include <atomic>
#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "zendro/genai/method_registry.hpp"
#include "zendro/posix/child_process.hpp"

namespace kelvane {

inline constexpr const char* APP_NAME = "kelvane";
inline constexpr const char* CONFIG_FILENAME = "settings.json";

// Whether this build runs on macOS, where menus, shortcuts and dialogs follow the Mac's ways.
#ifdef __APPLE__
inline constexpr bool kMacOS = true;
#else
inline constexpr bool kMacOS = false;
#endif

// The mouse events that open a context menu: the right button, and on macOS also the middle
// button and Control-click.
inline std::vector<std::string> context_menu_events() {
  std::vector<std::string> events{"<Button-3>"};
  if (kMacOS) {
    events.insert(events.end(), {"<Button-2>", "<Control-Button-1>"});
  }
  return events;
}

// Marker for a snapshot argument that was not given; distinct from "none".
struct SessionArtifactUnset {
  bool operator==(const SessionArtifactUnset&) const = default;
};
inline constexpr SessionArtifactUnset SESSION_ARTIFACT_UNSET{};
// A snapshot argument: the marker, none, or a text.
using SessionArtifact = std::variant<SessionArtifactUnset, std::optional<std::string>>;

struct TokenColor {
  std::string_view kind;
  std::string_view color;
};

// Token kind to foreground colour of the syntax colouring; also the editors' tag names, in
// the order the tags are created.
inline constexpr std::array<TokenColor, 30> TOKEN_COLORS{{
    {"DVAR", "#56b6c2"},
    {"INT", "#61afef"},
    {"FLOAT", "#61afef"},
    {"INT_POS", "#61afef"},
    {"FLOAT_POS", "#61afef"},
    {"BOOLEAN", "#e5c07b"},
    {"BOOLEAN_LITERAL", "#e5c07b"},
    {"RANGE", "#c678dd"},
    {"PARAM", "#e5c07b"},
    {"SET", "#e5c07b"},
    {"SUBJECT_TO", "#a1c181"},
    {"MINIMIZE", "#a1c181"},
    {"MAXIMIZE", "#a1c181"},
    {"SUM", "#a1c181"},
    {"FORALL", "#c678dd"},
    {"IN", "#c678dd"},
    {"LE", "#e06c75"},
    {"GE", "#e06c75"},
    {"EQ", "#e06c75"},
    {"NEQ", "#e06c75"},
    {"NUMBER", "#d19a66"},
    {"NAME", "#abb2bf"},
    {"ELLIPSIS", "#5c6370"},
    {"DOTDOT", "#5c6370"},
    {"DOT", "#5c6370"},
    {"STRING_LITERAL", "#98c379"},
    {"STRING", "#98c379"},
    {"UMINUS", "#e06c75"},
    {"TUPLE", "#c678dd"},
    {"COMMENT", "#5c6370"},
}};

bool is_token_kind(std::string_view kind);

// The long operations of the window; one runs at a time.
enum class OperationKind { solve, export_program, genai_generate, genai_feedback };

constexpr bool is_assistant_run(OperationKind kind) {
  return kind == OperationKind::genai_generate || kind == OperationKind::genai_feedback;
}

// The record of the one long operation that runs; records are told apart by identity.
struct ForegroundOperation {
  ForegroundOperation(OperationKind kind, std::string label, std::string session_id,
                      std::optional<std::string> solver_choice = std::nullopt,
                      std::optional<std::string> model_file = std::nullopt,
                      std::optional<std::string> data_file = std::nullopt,
                      bool explain_after_solve = false, bool cancel_requested = false)
      : kind(kind), label(std::move(label)), session_id(std::move(session_id)),
        solver_choice(std::move(solver_choice)), model_file(std::move(model_file)),
        data_file(std::move(data_file)), explain_after_solve(explain_after_solve),
        cancel_requested(cancel_requested) {}
  ForegroundOperation(const ForegroundOperation&) = delete;
  ForegroundOperation& operator=(const ForegroundOperation&) = delete;

  const OperationKind kind;
  const std::string label;
  const std::string session_id;
  const std::optional<std::string> solver_choice;
  const std::optional<std::string> model_file;
  const std::optional<std::string> data_file;
  const bool explain_after_solve;
  std::atomic<bool> cancel_requested;
  // Raised with cancel_requested: ends the child processes the operation's thread waits on.
  const std::shared_ptr<zendro::Cancellation> cancellation =
      std::make_shared<zendro::Cancellation>();
};

// A prompt for the assistant: its text and attached image paths.
struct PromptInput {
  std::string text;
  std::vector<std::string> images;
};

// Anything that writes a whole generated program.
template <class T>
concept CodeGenerator = requires(T generator) {
  { generator.generate_code() } -> std::convertible_to<std::string>;
};

// The assistant methods in menu order: (label, method key); the first is the default.
inline const std::vector<std::pair<std::string, std::string>>& genai_method_table() {
  static const std::vector<std::pair<std::string, std::string>> methods = [] {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& entry : zendro::genai::method_table())
      pairs.emplace_back(entry.label, entry.key);
    return pairs;
  }();
  return methods;
}

} // namespace kelvane
