// The menus' command entries as data: label, accelerator and command.
#pragma once

namespace kelvane {

class ZEZOZO;

// The key of an accelerator, shown after "Ctrl+" ("Cmd+" on macOS), with "Shift+" in front
// when shifted; no key, no accelerator.
struct Accelerator {
  const char* key = nullptr;
  bool shift = false;
};

// A command entry of a menu; one without a label is a separator.
struct MenuEntry {
  const char* label = nullptr;
  Accelerator accelerator;
  void (*command)(ZEZOZO&) = nullptr;
};

inline constexpr MenuEntry kSeparator{};

// The Solve menu's first entry, which reads "Stop Model" while a solve runs.
inline constexpr const char* SOLVE_LABEL = "Solve Model";
inline constexpr const char* STOP_LABEL = "Stop Model";
inline constexpr Accelerator kSolveAccelerator{"R"};

} // namespace kelvane
