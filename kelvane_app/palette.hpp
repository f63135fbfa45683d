// The colours of the light and dark themes, one role each; token colours keep their own table.
#pragma once

namespace kelvane {

struct Palette {
  const char* root_bg;
  const char* editor_bg;
  const char* editor_fg;
  const char* caret_fg;
  const char* sidebar_bg;
  const char* output_bg;
  const char* output_fg;
  const char* error_fg;
  const char* paned_bg;
  const char* sidebar_fg;
  const char* sidebar_muted;
  const char* list_select_bg;
  const char* inset_border;
  const char* status_bg;
  const char* status_fg;
  const char* status_meta_fg;
  const char* scrollbar_thumb_bg;
  const char* scrollbar_active_bg;
  const char* scrollbar_trough_bg;
  const char* ttk_scrollbar_bg;
  const char* ttk_scrollbar_active_bg;
  const char* ttk_scrollbar_trough_bg;
};

// The "flatly" theme, also the look of widgets before a theme is applied.
inline constexpr Palette kLight{
    .root_bg = "#f8f9fa",
    .editor_bg = "#ffffff",
    .editor_fg = "#212529",
    .caret_fg = "#212529",
    .sidebar_bg = "#ffffff",
    .output_bg = "#f8f9fa",
    .output_fg = "#212529",
    .error_fg = "black",
    .paned_bg = "#f8f9fa",
    .sidebar_fg = "#212529",
    .sidebar_muted = "#6b7785",
    .list_select_bg = "#cfe0ff",
    .inset_border = "#ced4da",
    .status_bg = "#f8f9fa",
    .status_fg = "#364152",
    .status_meta_fg = "#7b8794",
    .scrollbar_thumb_bg = "#c1c9d0",
    .scrollbar_active_bg = "#adb5bd",
    .scrollbar_trough_bg = "#f1f3f5",
    .ttk_scrollbar_bg = "#c1c9d0",
    .ttk_scrollbar_active_bg = "#adb5bd",
    .ttk_scrollbar_trough_bg = "#f1f3f5",
};

// The "darkly" theme.
inline constexpr Palette kDark{
    .root_bg = "#212529",
    .editor_bg = "#2b3035",
    .editor_fg = "#e9ecef",
    .caret_fg = "#e9ecef",
    .sidebar_bg = "#2b3035",
    .output_bg = "#212529",
    .output_fg = "#e9ecef",
    .error_fg = "white",
    .paned_bg = "#212529",
    .sidebar_fg = "#e9ecef",
    .sidebar_muted = "#aab4be",
    .list_select_bg = "#334155",
    .inset_border = "#495057",
    .status_bg = "#212529",
    .status_fg = "#cfd6dd",
    .status_meta_fg = "#8f9aa3",
    .scrollbar_thumb_bg = "#495057",
    .scrollbar_active_bg = "#5c636a",
    .scrollbar_trough_bg = "#212529",
    .ttk_scrollbar_bg = "#495057",
    .ttk_scrollbar_active_bg = "#5c636a",
    .ttk_scrollbar_trough_bg = "#2b3035",
};

// The background of an error mark in the editors, the same in both themes.
inline constexpr const char* kErrorMarkBg = "#e06c75";
// The background of the match Find and Replace marks, the same in both themes.
inline constexpr const char* kFindMatchBg = "#ffe58f";

// The colours of a diff view.
struct DiffColours {
  const char* background;
  const char* foreground;
  const char* header_fg;
  const char* add_bg;
  const char* add_fg;
  const char* remove_bg;
  const char* remove_fg;
};

inline constexpr DiffColours kLightDiff{
    .background = "#ffffff",
    .foreground = "#24292f",
    .header_fg = "#57606a",
    .add_bg = "#e6ffec",
    .add_fg = "#1a7f37",
    .remove_bg = "#ffebe9",
    .remove_fg = "#cf222e",
};

inline constexpr DiffColours kDarkDiff{
    .background = "#1f2329",
    .foreground = "#e6edf3",
    .header_fg = "#8b949e",
    .add_bg = "#12261b",
    .add_fg = "#7ee787",
    .remove_bg = "#30151b",
    .remove_fg = "#ffa198",
};

} // namespace kelvane
