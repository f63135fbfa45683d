// Replacing a text widget's whole text a slice at a time, so that a long text never holds the
// window's event loop: the caller runs one step per event.
#pragma once

#include "kelvane_app/tk/widgets.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace kelvane {

class EditorFill {
public:
  // The bytes one step inserts at most, and the lines one step deletes of the old text: a few
  // milliseconds of Tk's work each.
  static constexpr std::size_t kSliceBytes = 256 * 1024;
  static constexpr int kSliceLines = 4096;

  // `text` must outlive the fill. Nothing changes before the first step.
  EditorFill(tk::Text editor, std::string_view text) : editor_(std::move(editor)), text_(text) {}

  // Deletes the next slice of the old text or, once it is gone, inserts the next slice of the
  // new one. The old text and every slice make one undo step. A disabled editor is enabled
  // only while the step runs.
  void step();
  bool filled() const noexcept { return cleared_ && inserted_ == text_.size(); }
  // Gives the editor back its text from before the first step, when a step has run.
  void revert();

private:
  // Runs `edit` on the editor with its state normal, then puts the state back.
  template <typename Edit> void editable(Edit edit) const;
  void close_undo_step();

  tk::Text editor_;
  std::string_view text_;
  bool started_ = false;
  bool cleared_ = false;
  std::size_t inserted_ = 0;
  std::string automatic_separators_;
};

} // namespace kelvane
