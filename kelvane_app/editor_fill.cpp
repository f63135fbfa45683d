/*
 * Swaps a text widget's content in slices, one for each step() call. Deletion comes first, and
 * insertion starts at the step after the widget is found empty. Separators around the run, with
 * automatic ones off, keep it a single undo step, which revert() relies on.
 */
#include "kelvane_app/editor_fill.hpp"

#include "kelvane_app/core/text_helpers.hpp"

#include <string>

namespace kelvane {

template <typename Edit> void EditorFill::editable(Edit edit) const {
  const std::string state = editor_.cget("-state");
  if (state != "normal") {
    editor_.configure("-state", "normal");
  }
  edit();
  if (state != "normal") {
    editor_.configure("-state", state);
  }
}

void EditorFill::step() {
  if (!started_) {
    started_ = true;
    automatic_separators_ = editor_.cget("-autoseparators");
    editor_.configure("-autoseparators", 0);
    editor_.call("edit", "separator");
  }
  if (!cleared_) {
    editable([this] { editor_.erase("1.0", std::to_string(kSliceLines + 1) + ".0"); });
    cleared_ = editor_.index("end-1c") == "1.0";
  } else {
    const std::size_t end = slice_end(text_, inserted_, kSliceBytes);
    editable([&] { editor_.insert("end", std::string(text_.substr(inserted_, end - inserted_))); });
    inserted_ = end;
  }
  if (filled()) {
    close_undo_step();
  }
}

void EditorFill::revert() {
  if (!started_) {
    return;
  }
  editable([this] {
    close_undo_step();
    editor_.edit_undo();
  });
}

void EditorFill::close_undo_step() {
  editor_.call("edit", "separator");
  editor_.configure("-autoseparators", automatic_separators_);
}

} // namespace kelvane
