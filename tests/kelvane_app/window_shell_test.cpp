/*
 * Starts the Kelvane window in each GUI test and checks its shell through the live Tk widgets:
 * title and size, status bar, menus, theme, help links, icon and closing. The helpers at the top
 * turn a Tk menu into comparable rows and find entries by label, so a test can invoke an entry as
 * a user would. A test that changes the fixture's options does so before start(), then acts, then
 * reads widget values, recorded dialogs and opened addresses, or files on disk. Where an effect
 * comes later, the test runs the event loop or waits before it checks. Two plain tests at the end
 * check records and tables without opening a window.
 */
#include "gui_fixture.hpp"

#include "zendro/scoped_environment.hpp"
#include "zendro/values/value.hpp"

#include <X11/Xutil.h>
#include <tk.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <regex>
#include <set>

namespace kelvane::testing {
namespace {

struct MenuEntry {
  std::string label;
  std::string accelerator;
};

// Produces one row per menu index, with placeholder rows for tearoffs and separators, so comparing
// against a list also pins grouping and order. A menu without entries has no last index and gives
// an empty vector.
std::vector<MenuEntry> entries_of(const tk::Menu& menu) {
  std::vector<MenuEntry> entries;
  auto last = menu.last_index();
  for (int i = 0; last && i <= *last; ++i) {
    if (menu.entry_type(i) == "tearoff") {
      entries.push_back({"(tearoff)", ""});
      continue;
    }
    if (menu.entry_type(i) == "separator") {
      entries.push_back({"---", ""});
      continue;
    }
    // The accelerator is asked for on command entries alone. For a cascade or a choice entry, ""
    // therefore means "not looked up" rather than "has none".
    std::string accelerator =
        menu.entry_type(i) == "command" ? menu.entrycget(i, "-accelerator") : "";
    entries.push_back({menu.entry_label(i), accelerator});
  }
  return entries;
}

// Scans for the first cascade with this label and wraps the widget path held in its -menu option.
// Calls can be nested to go deeper, as in Settings, then Theme. A missing label throws, so the
// test fails with the label's name instead of going on with a wrong menu.
tk::Menu submenu(ZEZOZO& ide, const tk::Menu& parent, const std::string& label) {
  auto last = parent.last_index();
  for (int i = 0; last && i <= *last; ++i) {
    if (parent.entry_type(i) == "cascade" && parent.entry_label(i) == label) {
      return tk::Menu(ide.interp(), parent.entrycget(i, "-menu"));
    }
  }
  throw std::runtime_error("no cascade " + label);
}

// The index returned is Tk's own, counting separators and a tearoff, so it can go straight to
// invoke(). Separators are passed over before their label is read because Tk gives them none.
int index_of(const tk::Menu& menu, const std::string& label) {
  auto last = menu.last_index();
  for (int i = 0; last && i <= *last; ++i) {
    if (menu.entry_type(i) != "separator" && menu.entry_label(i) == label) {
      return i;
    }
  }
  throw std::runtime_error("no entry " + label);
}

// Lets std::vector's == compare rows. It must stay in MenuEntry's namespace to be found by
// argument-dependent lookup.
bool operator==(const MenuEntry& a, const MenuEntry& b) {
  return a.label == b.label && a.accelerator == b.accelerator;
}

// GoogleTest finds this by its exact name and signature and uses it to print rows when a
// comparison fails; without it, the message would show raw bytes.
void PrintTo(const MenuEntry& entry, std::ostream* out) {
  *out << entry.label << " [" << entry.accelerator << "]";
}

// Memory handed out by Xlib must go back through XFree, not delete or free. unique_ptr skips the
// deleter for a null pointer, so an empty result needs no special case.
struct XFreeDeleter {
  void operator()(void* data) const { XFree(data); }
};
using XText = std::unique_ptr<char, XFreeDeleter>;

// The WM_CLASS (name, class) of the main window: a property of the frame Tk wraps it in.
std::pair<std::string, std::string> wm_class_of_main_window(tk::Interp& interp) {
  Tk_Window main = Tk_MainWindow(interp.raw());
  Window root = 0;
  Window wrapper = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  // The fourth argument receives the parent of the queried window, which is the frame Tk put
  // around it. The child list is not wanted, but Xlib allocates it all the same.
  if (XQueryTree(Tk_Display(main), Tk_WindowId(main), &root, &wrapper, &children, &count) == 0) {
    throw std::runtime_error("the main window's frame cannot be found");
  }
  // Takes ownership before the next call that can throw, so the list is released on both ways out.
  std::unique_ptr<Window, XFreeDeleter> held_children(children);
  XClassHint hint{};
  if (XGetClassHint(Tk_Display(main), wrapper, &hint) == 0) {
    throw std::runtime_error("the main window's frame has no WM_CLASS");
  }
  // Xlib allocates the two strings separately, so each gets its own owner. The returned pair
  // copies the text before these owners free it.
  XText name(hint.res_name);
  XText window_class(hint.res_class);
  return {name.get(), window_class.get()};
}

// The value of `key` in the desktop entry; empty when it has none.
std::string desktop_entry_value(const std::string& key) {
  // If the file cannot be opened, the loop does not run and the result is "", the same as for a
  // key that is absent.
  std::ifstream entry(KELVANE_DESKTOP_ENTRY);
  for (std::string line; std::getline(entry, line);) {
    // rfind with position 0 tests for a prefix. Including "=" keeps a key from matching a longer
    // one that begins with it. For "StartupWMClass=Kelvane" the key has 14 characters, so
    // substr(15) gives "Kelvane".
    if (line.rfind(key + "=", 0) == 0) {
      return line.substr(key.size() + 1);
    }
  }
  return "";
}

using Shell = GuiTest;

TEST_F(Shell, StartsAsTheKelvaneWindowWithItsStatusFields) {
  auto& window = start();
  EXPECT_EQ(call({"wm", "title", "."}), "Kelvane");
  // Tk works out the window's real size while handling pending events; asked before that, it would
  // report a placeholder size.
  window.interp().call("update");
  // wm geometry answers in the form WxH+X+Y. The first 8 characters hold just the size, leaving
  // out the position, which the window manager may choose.
  EXPECT_EQ(call({"wm", "geometry", "."}).substr(0, 8), "1150x700");
  EXPECT_EQ(window.status_message_var->get(), "Ready");
  EXPECT_EQ(window.status_syntax_var->get(), "Syntax OK");
  EXPECT_EQ(window.status_caret_var->get(), "Ln 1, Col 0");
  EXPECT_EQ(window.status_solver_var->get(), "Solver: Gurobi");
  EXPECT_EQ(window.status_genai_var->get(), "GenAI: none");
  EXPECT_EQ(window.status_runtime_var->get(), "");
  // An ASSERT, because the lines below index up to 5 and would read past the end of a shorter
  // vector.
  ASSERT_EQ(window.status_bar_labels.size(), 6u);
  EXPECT_EQ(window.status_bar_labels[0].cget("-style"), "StatusBar.TLabel");
  for (std::size_t i = 1; i < 6; ++i) {
    EXPECT_EQ(window.status_bar_labels[i].cget("-style"), "StatusBarMeta.TLabel");
  }
  EXPECT_EQ(window.status_bar_labels[5].cget("-anchor"), "e");
  EXPECT_EQ(window.theme_var.get(), "flatly");
  EXPECT_EQ(window.style->theme_in_use(), "flatly");
  EXPECT_EQ(window.editor_notebook.tab_text(window.model_frame), "Model");
  EXPECT_EQ(window.editor_notebook.tab_text(window.data_frame), "Data");
}

TEST_F(Shell, WindowHasTheClassTheDesktopEntryNames) {
  auto& window = start();
  window.interp().call("update");
  EXPECT_EQ(desktop_entry_value("StartupWMClass"), "Kelvane");
  // Ties the running window to the desktop entry, so a desktop can match the two. The instance
  // name is lower case and the class is capitalised.
  EXPECT_EQ(wm_class_of_main_window(window.interp()),
            std::make_pair(std::string("kelvane"), desktop_entry_value("StartupWMClass")));
  // Compared by prefix because Tk adds a suffix such as " #2" when another application on the
  // display already has the name.
  EXPECT_EQ(call({"tk", "appname"}).rfind("kelvane", 0), 0u);
}

TEST_F(Shell, StatusBarStaysVisibleAtTheStartingWindowSize) {
  auto& window = start();
  window.interp().call("update");
  EXPECT_EQ(call({"wm", "geometry", "."}).substr(0, 8), "1150x700");
  EXPECT_EQ(call({"winfo", "ismapped", window.status_bar.path()}), "1");
  // Tk gives a window that has not been laid out a height of 1, so a larger value shows that the
  // bar really received space.
  EXPECT_GT(std::stoi(call({"winfo", "height", window.status_bar.path()})), 1);
  int bar_top = std::stoi(call({"winfo", "y", window.status_bar.path()}));
  int bar_height = std::stoi(call({"winfo", "height", window.status_bar.path()}));
  // winfo y counts from the parent's top edge, so top plus height is the bar's bottom edge. It may
  // touch the window's height but not pass it; otherwise the bar would be cut off.
  EXPECT_LE(bar_top + bar_height, std::stoi(call({"winfo", "height", "."})));
  for (const auto& label : window.status_bar_labels) {
    EXPECT_EQ(call({"winfo", "ismapped", label.path()}), "1");
  }
  EXPECT_GT(std::stoi(call({"winfo", "height", window.status_bar_labels[0].path()})), 1);
}

TEST_F(Shell, StatusMessageAndContextFields) {
  auto& window = start();
  // Clearing the status falls back to "Ready", and the variable itself reads back that text.
  window.status_var->set("");
  EXPECT_EQ(window.status_var->get(), "Ready");
  // Blanks do not count as empty: three spaces are shown as they are.
  window.status_var->set("   ");
  EXPECT_EQ(window.status_message_var->get(), "   ");
  // A provider without a model is not yet a selection, so the field still reads "none" after the
  // refresh.
  window.genai_provider = "openai";
  window._refresh_status_context();
  EXPECT_EQ(window.status_genai_var->get(), "GenAI: none");
  window.genai_model = "gpt-x";
  window.genai_method_var->set("zendro_reflexion");
  window._refresh_status_context();
  // The escaped bytes are the UTF-8 form of the bullet character that separates provider, model
  // and method label.
  EXPECT_EQ(window.status_genai_var->get(),
            "GenAI: openai \xE2\x80\xA2 gpt-x \xE2\x80\xA2 Reflexion");
  // An unknown method id is shown with the label Vorgate, which is the first row of
  // genai_method_table().
  window.genai_method_var->set("no_such_method");
  window._refresh_status_context();
  EXPECT_EQ(window.status_genai_var->get(),
            "GenAI: openai \xE2\x80\xA2 gpt-x \xE2\x80\xA2 Vorgate");
}

TEST_F(Shell, MenuBarHoldsTheEntriesBuiltSoFar) {
  auto& window = start();
  EXPECT_EQ(call({".", "cget", "-menu"}), window.menubar.path());
  std::vector<std::string> cascades;
  for (const auto& entry : entries_of(window.menubar)) {
    // A tearoff is a Tk setting rather than a menu title, so the comparison works with or without
    // one.
    if (entry.label != "(tearoff)") {
      cascades.push_back(entry.label);
    }
  }
  EXPECT_EQ(cascades,
            (std::vector<std::string>{"File", "Edit", "Solve", "GenAI", "Settings", "Help"}));
  using E = std::vector<MenuEntry>;
  EXPECT_EQ(entries_of(submenu(window, window.menubar, "File")), (E{{"New Model", "Ctrl+N"},
                                                                    {"New Session", ""},
                                                                    {"---", ""},
                                                                    {"Open Model...", ""},
                                                                    {"Open Data...", ""},
                                                                    {"---", ""},
                                                                    {"Save", "Ctrl+S"},
                                                                    {"Save As...", ""},
                                                                    {"Export model...", ""},
                                                                    {"---", ""},
                                                                    {"Exit", ""}}));
  EXPECT_EQ(entries_of(submenu(window, window.menubar, "Edit")), (E{{"Undo", "Ctrl+Z"},
                                                                    {"Redo", "Shift+Ctrl+Z"},
                                                                    {"---", ""},
                                                                    {"Find...", "Ctrl+F"},
                                                                    {"Replace...", ""}}));
  auto solve = submenu(window, window.menubar, "Solve");
  EXPECT_EQ(entries_of(solve), (E{{"Solve Model", "Ctrl+R"}, {"Solver", ""}}));
  EXPECT_EQ(entries_of(submenu(window, solve, "Solver")),
            (E{{"Gurobi", ""}, {"Scipy (HiGHS)", ""}}));
  auto settings = submenu(window, window.menubar, "Settings");
  EXPECT_EQ(entries_of(settings), (E{{"Font Size", ""}, {"Theme", ""}}));
  EXPECT_EQ(
      entries_of(submenu(window, settings, "Font Size")),
      (E{{"Small (10)", ""}, {"Medium (12)", ""}, {"Large (14)", ""}, {"Extra Large (16)", ""}}));
  EXPECT_EQ(entries_of(submenu(window, settings, "Theme")),
            (E{{"Light (Flatly)", ""}, {"Dark (Darkly)", ""}}));
  EXPECT_EQ(entries_of(submenu(window, window.menubar, "Help")),
            (E{{"User Guide", ""}, {"Examples", ""}, {"GitHub", ""}, {"---", ""}, {"About", ""}}));
  EXPECT_EQ(window._accel("N"), "Ctrl+N");
}

TEST_F(Shell, SolverChoiceRefreshesTheSolverField) {
  auto& window = start();
  auto solver_menu = submenu(window, submenu(window, window.menubar, "Solve"), "Solver");
  // Scipy is chosen first because the window starts on Gurobi; this way both invocations change
  // the value and the field has to follow each time.
  solver_menu.invoke(index_of(solver_menu, "Scipy (HiGHS)"));
  EXPECT_EQ(window.solver.get(), "scipy");
  EXPECT_EQ(window.status_solver_var->get(), "Solver: SciPy");
  solver_menu.invoke(index_of(solver_menu, "Gurobi"));
  EXPECT_EQ(window.status_solver_var->get(), "Solver: Gurobi");
}

TEST_F(Shell, ThemeMenuSwitchesToDarkOnceIdleAndSavesIt) {
  auto& window = start();
  auto theme_menu = submenu(window, submenu(window, window.menubar, "Settings"), "Theme");
  theme_menu.invoke(index_of(theme_menu, "Dark (Darkly)"));
  EXPECT_EQ(window.theme_var.get(), "darkly");
  // The variable changes with the click, but the style may follow later from the event loop. The
  // colours below are meaningless until it has, hence the ASSERT.
  ASSERT_TRUE(pump_until([&] { return window.style->theme_in_use() == "darkly"; }));
  // Classic Tk widgets take their colours from their own options and not from ttk styles, so the
  // window, editors and paned area are checked apart from the style lookups.
  EXPECT_EQ(call({".", "cget", "-bg"}), "#212529");
  EXPECT_EQ(window.model_text.cget("-bg"), "#2b3035");
  EXPECT_EQ(window.data_text.cget("-fg"), "#e9ecef");
  EXPECT_EQ(window.model_text.cget("-highlightbackground"), "#495057");
  EXPECT_EQ(window.model_text.tag_cget("ERROR", "-foreground"), "white");
  EXPECT_EQ(window.model_text.tag_cget("ERROR", "-background"), "#e06c75");
  EXPECT_EQ(window.editor_output_paned.cget("-bg"), "#212529");
  EXPECT_EQ(window.style->lookup("StatusBar.TLabel", "-foreground"), "#cfd6dd");
  EXPECT_EQ(window.style->lookup("StatusBarMeta.TLabel", "-foreground"), "#8f9aa3");
  EXPECT_EQ(window.style->lookup("StatusBar.TFrame", "-background"), "#212529");
  EXPECT_EQ(window.editor_notebook.cget("-style"), "TNotebook");
  EXPECT_NE(read_settings().find("\"theme\": \"darkly\""), std::string::npos);
  // Called directly, set_theme has applied the colours by the time it returns, so no pumping is
  // needed here.
  window.set_theme("flatly");
  EXPECT_EQ(call({".", "cget", "-bg"}), "#f8f9fa");
  EXPECT_EQ(window.model_text.cget("-bg"), "#ffffff");
  EXPECT_EQ(window.model_text.tag_cget("ERROR", "-foreground"), "black");
  EXPECT_EQ(window.style->lookup("StatusBar.TLabel", "-foreground"), "#364152");
}

TEST_F(Shell, UnknownThemeNamesChangeNothing) {
  auto& window = start();
  // Names must match exactly: "Darkly" differs from "darkly" by its capital and is rejected like
  // the empty and the invented name.
  for (const char* name : {"Darkly", "", "solarized"}) {
    window.set_theme(name);
  }
  EXPECT_EQ(window.theme_var.get(), "flatly");
  // No settings file may appear, which shows that neither starting the window nor a rejected name
  // saves anything.
  EXPECT_FALSE(std::filesystem::exists(settings_path()));
}

TEST_F(Shell, ButtonStylesDrawNoFocusRing) {
  auto& window = start();
  for (const char* name : {"TButton", "GenaiMode.TButton", "GenaiModeActive.TButton"}) {
    std::string layout = window.style->layout(name).str();
    EXPECT_EQ(layout.find("focus"), std::string::npos) << name << ": " << layout;
    // Guards the check above: an empty layout would also contain no "focus", yet the button would
    // lose its text.
    EXPECT_NE(layout.find("label"), std::string::npos) << name << ": " << layout;
  }
}

TEST_F(Shell, StripsFocusElementsAtEveryDepth) {
  auto& window = start();
  // X.Focus goes together with its own options, and its children move up into its place. Inside
  // B.padding the bare "focus" goes the same way, leaving C.label. Button.focus has no children
  // and simply disappears. D.notfocus stays, because the whole last part of the name must be
  // "focus", in either case.
  tk::Obj layout(tk::new_string_obj(
      "A.border -sticky nswe -children {X.Focus -sticky nswe -children {B.padding -children "
      "{focus -children {C.label -side left}}} D.notfocus -sticky n} Button.focus"));
  EXPECT_EQ(window._strip_focus_from_ttk_layout(layout).str(),
            "A.border -sticky nswe -children {B.padding -children {C.label -side left} "
            "D.notfocus -sticky n}");
  EXPECT_EQ(window._strip_focus_from_ttk_layout(tk::Obj("")).str(), "");
}

TEST_F(Shell, AboutShowsTheNameVersionAndYear) {
  auto& window = start();
  auto help = submenu(window, window.menubar, "Help");
  help.invoke(index_of(help, "About"));
  ASSERT_EQ(dialogs->calls.size(), 1u);
  EXPECT_EQ(dialogs->calls[0].kind, "info");
  EXPECT_EQ(dialogs->calls[0].title, "About Kelvane");
  EXPECT_TRUE(std::regex_match(dialogs->calls[0].message,
                               std::regex("Kelvane [0-9]+\\.[0-9]+\\.[0-9]+\n\n\xC2\xA9 [0-9]{4} "
                                          "The Kelvane developers, on the zendro optimisation "
                                          "toolkit\\.")))
      << dialogs->calls[0].message;
}

TEST_F(Shell, HelpLinksOpenOurOwnDocumentation) {
  auto& window = start();
  auto help = submenu(window, window.menubar, "Help");
  for (const char* label : {"User Guide", "Examples", "GitHub"}) {
    help.invoke(index_of(help, label));
  }
  ASSERT_EQ(opened_urls.size(), 3u);
  for (const auto& url : opened_urls) {
    ASSERT_EQ(url.rfind("file://", 0), 0u) << url;
    EXPECT_TRUE(std::filesystem::exists(url.substr(7))) << url;
  }
  EXPECT_TRUE(dialogs->calls.empty());
}

TEST_F(Shell, FailedBrowserLaunchNamesTheErrorType) {
  options.browser = [](const std::string&) { throw zendro::PyError("OSError", "no browser"); };
  auto& window = start();
  // The space and brackets are special to Tcl. The dialog must show the address unchanged, without
  // splitting or evaluating it.
  window._open_url("file:///docs/a [b].html");
  ASSERT_EQ(dialogs->calls.size(), 1u);
  EXPECT_EQ(dialogs->calls[0].kind, "error");
  EXPECT_EQ(dialogs->calls[0].title, "Open URL");
  EXPECT_EQ(dialogs->calls[0].message,
            "Failed to open URL:\nfile:///docs/a [b].html\n\nOSError: no browser");
}

// A PATH of one folder, holding the page opener when `with_opener`: a script that writes the
// address it was given to the file "opened" beside it.
class OpenerOnPath {
public:
  OpenerOnPath(const std::filesystem::path& folder, bool with_opener)
      : folder_(folder), path_("PATH", folder.string()) {
    // The folder is made even without an opener, so PATH names a real but empty place and an
    // xdg-open installed on the system is not found.
    std::filesystem::create_directories(folder);
    if (with_opener) {
      std::ofstream(folder / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > \"${0%/*}/opened\"\n";
      std::filesystem::permissions(folder / "xdg-open", std::filesystem::perms::owner_all);
    }
  }
  std::filesystem::path opened() const { return folder_ / "opened"; }

private:
  std::filesystem::path folder_;
  test_support::ScopedEnvironment path_;
};

TEST_F(Shell, HelpPagesOpenThroughXdgOpen) {
  // Without a browser function the window takes its own route through xdg-open, instead of the one
  // the fixture supplies.
  options.browser = nullptr;
  OpenerOnPath opener(work_dir / "bin", true);
  auto& window = start();
  window._open_url("file:///docs/user-guide.html");
  // The script runs as a separate process, and its output file exists before the text is in it.
  // Waiting for the full content avoids reading it too early.
  EXPECT_TRUE(wait_for([&] {
    return read_file(opener.opened()) == "file:///docs/user-guide.html";
  })) << read_file(opener.opened());
  EXPECT_TRUE(dialogs->calls.empty());
}

TEST_F(Shell, MissingXdgOpenIsNamedInTheFailure) {
  options.browser = nullptr;
  OpenerOnPath opener(work_dir / "bin", false);
  auto& window = start();
  window._open_url("file:///docs/user-guide.html");
  // There is no wait: a missing program is reported before _open_url returns.
  ASSERT_EQ(dialogs->calls.size(), 1u);
  EXPECT_EQ(dialogs->calls[0].title, "Open URL");
  EXPECT_EQ(dialogs->calls[0].message,
            "Failed to open URL:\nfile:///docs/user-guide.html\n\n"
            "OSError: xdg-open, the program that opens pages in the browser, is not installed");
}

TEST_F(Shell, IconIsSetFromTheShippedImageWithoutKeepingThePhoto) {
  ::testing::internal::CaptureStdout();
  start();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // Tk names images itself as "image1", "image2" and so on when no name is given. Finding no such
  // name shows that the photo was deleted after the icon was set.
  EXPECT_EQ(call({"image", "names"}).find("image"), std::string::npos);
}

TEST_F(Shell, FaultyIconPrintsOneLineAndTheWindowStillOpens) {
  // The file exists but cannot be decoded, so this exercises the image error and not a missing
  // path.
  std::ofstream(work_dir / "broken.png") << "not a png";
  options.icon_path = work_dir / "broken.png";
  ::testing::internal::CaptureStdout();
  auto& window = start();
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.rfind("Error loading icon: ", 0), 0u) << printed;
  // One line feed means the error stays on a single line, whatever the image library's message
  // looks like.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
  EXPECT_TRUE(window.interp().root_exists());
}

TEST_F(Shell, ExitEndsTheEventLoopAndWritesTheSettings) {
  auto& window = start();
  auto file = submenu(window, window.menubar, "File");
  // Queued before mainloop() so that Exit runs inside the loop. If Exit failed to end the loop,
  // the next line would not return.
  window.interp().after(0, [&] { file.invoke(index_of(file, "Exit")); });
  window.mainloop();
  EXPECT_TRUE(window._shutting_down);
  EXPECT_FALSE(window.interp().root_exists());
  // An exact comparison: it fixes the key order, the four-space indent and the absence of a final
  // line feed.
  EXPECT_EQ(read_settings(), "{\n"
                             "    \"theme\": \"flatly\",\n"
                             "    \"font-size\": 12,\n"
                             "    \"verbose-llm-logs\": false,\n"
                             "    \"genai-selection\": \"\",\n"
                             "    \"genai-method\": \"zendro_generative\"\n"
                             "}");
  EXPECT_TRUE(dialogs->calls.empty());
  // No temporary neighbour of the settings file may be left once the save is done.
  EXPECT_FALSE(std::filesystem::exists(settings_path().string() + ".tmp"));
}

TEST_F(Shell, WindowCloseAsksBeforeDiscardingUnsavedText) {
  auto& window = start();
  window.model_text.insert("1.0", "dvar int x;");
  dialogs->yes_no_answers = {false};
  // Fetches the script registered for the window manager's close request and runs it, so the
  // registration is tested along with the handler.
  window.interp().eval(call({"wm", "protocol", ".", "WM_DELETE_WINDOW"}));
  ASSERT_EQ(dialogs->calls.size(), 1u);
  EXPECT_EQ(dialogs->calls[0].kind, "yes_no");
  EXPECT_FALSE(window._shutting_down);
  EXPECT_TRUE(window.interp().root_exists());
  // A refused close must leave things as they were, and that includes writing no settings.
  EXPECT_FALSE(std::filesystem::exists(settings_path()));
  dialogs->yes_no_answers = {true};
  window.interp().after(0, [&] { window._on_close(); });
  window.mainloop();
  EXPECT_TRUE(window._shutting_down);
  EXPECT_TRUE(std::filesystem::exists(settings_path()));
}

TEST_F(Shell, ACloseFinishedWhileTheQuestionWasOpenIsNotRepeated) {
  auto& window = start();
  window.model_text.insert("1.0", "dvar int x;");
  dialogs->yes_no_answers = {true, true};
  // While the first question is open, a second close asks its own and is answered yes, which
  // destroys the window. The first question then also returns yes, and its close must notice that
  // nothing is left to do. That makes two dialogs and one shutdown.
  dialogs->while_asking = [&] { window._on_close(); };
  window._on_close();
  EXPECT_EQ(dialogs->calls.size(), 2u);
  EXPECT_TRUE(window._shutting_down);
  EXPECT_FALSE(window.interp().root_exists());
}

TEST_F(Shell, TextMatchingItsFileIsNotUnsaved) {
  auto& window = start();
  window.model_text.insert("1.0", "dvar int x;");
  // No file is written here, so "saved" rests on the text remembered by _mark_editor_saved and not
  // on the disk's content.
  window.model_file = "model.mod";
  window._mark_editor_saved(window.model_text);
  EXPECT_FALSE(window._has_unsaved_editor_text());
  window.model_text.insert("end", " // more");
  EXPECT_TRUE(window._has_unsaved_editor_text());
}

} // namespace
} // namespace kelvane::testing

namespace kelvane::testing {
namespace {

TEST(Records, ForegroundOperationDefaultsAndIdentity) {
  auto first = std::make_shared<ForegroundOperation>(OperationKind::solve, "Solve Model", "s1");
  // Has the same field values as the first on purpose. Comparing shared_ptrs compares addresses,
  // so two operations with equal contents still count as different.
  auto twin = std::make_shared<ForegroundOperation>(OperationKind::solve, "Solve Model", "s1");
  EXPECT_EQ(first->solver_choice, std::nullopt);
  EXPECT_EQ(first->model_file, std::nullopt);
  EXPECT_EQ(first->data_file, std::nullopt);
  EXPECT_FALSE(first->explain_after_solve);
  EXPECT_FALSE(first->cancel_requested);
  EXPECT_NE(first, twin);
}

TEST(Records, TokenColoursRunFromDvarToCommentWithOneColourEach) {
  EXPECT_EQ(TOKEN_COLORS.front().kind, "DVAR");
  EXPECT_EQ(TOKEN_COLORS.back().kind, "COMMENT");
  std::set<std::string_view> kinds;
  for (const auto& entry : TOKEN_COLORS) {
    // insert() reports false in .second for a kind already in the set, so a duplicate row fails
    // and is named.
    EXPECT_TRUE(kinds.insert(entry.kind).second) << entry.kind;
    // Seven characters is the length of the "#rrggbb" form.
    EXPECT_EQ(entry.color.size(), 7u);
  }
  EXPECT_TRUE(is_token_kind("STRING_LITERAL"));
  EXPECT_FALSE(is_token_kind("SEMI"));
  // The order matters: the first row's label is the one the status bar shows for an unknown
  // method.
  EXPECT_EQ(genai_method_table().front(),
            (std::pair<std::string, std::string>{"Vorgate", "zendro_generative"}));
  EXPECT_EQ(genai_method_table().size(), 7u);
}

} // namespace
} // namespace kelvane::testing
