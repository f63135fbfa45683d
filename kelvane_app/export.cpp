// Export of generated solver programs. Compiling a large model takes seconds, so it runs on
// a thread of its own as the "Export model" operation; the save dialog follows on the Tk
// thread once the program text is back.
#include "kelvane_app/core/export_program.hpp"
#include "kelvane_app/core/solver_worker.hpp"
#include "kelvane_app/core/text_files.hpp"
#include "kelvane_app/zezozo.hpp"

#include "zendro/compiler/opl_compiler.hpp"

#include <thread>

namespace kelvane {
namespace {

// Shared by the busy check, the operation and the dialog titles, so they name the command alike.
const char* const kExportLabel = "Export model";

// An empty string counts as blank too, since the search then finds nothing and returns npos.
bool is_blank(const std::string& text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string::npos;
}

// "Type: message" with the type's namespaces left out.
std::string failure_detail(const std::exception& error) {
  std::string type = type_name_of(error);
  // For "zendro::ValueError" the last "::" is at 6, so the text from 8 on remains: "ValueError". A
  // type without a namespace is left whole.
  auto last_colon = type.rfind("::");
  if (last_colon != std::string::npos) {
    type = type.substr(last_colon + 2);
  }
  return type + ": " + error.what();
}

// Runs on the worker thread and touches no widget. Exceptions are turned into the failure text, so
// none can leave the thread, and the caller tells the outcome by whether that text is set.
ExportCompilation compile_for_export(const std::string& model_code, const std::string& data_code,
                                     const std::string& solver_choice) {
  try {
    // An editor holding nothing but whitespace is passed on as no data at all, not as an empty
    // data text.
    std::optional<std::string> data =
        is_blank(data_code) ? std::nullopt : std::optional<std::string>(data_code);
    const zendro::SolverChoice solver = zendro::solver_choice_of(solver_choice);
    zendro::CompiledModel compiled = zendro::OPLCompiler().compile_model(model_code, data, solver);
    // Thrown to the handler just below, so an empty program is reported like a compiler error and
    // no save dialog is offered for it.
    if (compiled.program.empty()) {
      throw zendro::ValueError("Compiler returned no generated code.");
    }
    return {std::move(compiled.program), std::nullopt, solver};
  } catch (const std::exception& error) {
    // No solver is given here: _finish_export reads that field only after it has ruled out a
    // failure.
    return {"", failure_detail(error)};
  } catch (...) {
    return {"", "Error: unknown failure"};
  }
}

} // namespace

void ZEZOZO::export_model() {
  if (!_ensure_no_active_operation(kExportLabel)) {
    return;
  }
  // Read before the operation starts with a status text of its own, so that the earlier text can
  // be put back when the export ends without an error to show.
  std::string status_before = status_var->get();
  std::string solver_choice = solver.get();
  auto operation = _start_foreground_operation({OperationKind::export_program, kExportLabel,
                                                "Export model...", "Compiling model for export...",
                                                solver_choice, model_file, data_file, false});
  if (!operation) {
    return;
  }
  try {
    // The editors are read here on the Tk thread, and the worker gets plain strings. The text
    // exported is thus the one on screen, saved or not.
    std::string model_code = _editor_run_text(model_text);
    std::string data_code = _editor_run_text(data_text);
    if (is_blank(model_code)) {
      // The operation has already started, so this way out has to finish it as well, or the next
      // command would find it still active.
      _finish_foreground_operation(operation);
      status_var->set(status_before);
      dialogs_->warning(kExportLabel, "Model editor is empty.");
      return;
    }
    std::thread([poster = interp_.poster(), this, operation, model_code, data_code, solver_choice,
                 status_before] {
      ExportCompilation compiled = compile_for_export(model_code, data_code, solver_choice);
      poster.post([this, operation, compiled = std::move(compiled), status_before] {
        _finish_export(operation, compiled, status_before);
      });
    }).detach();
  } catch (const std::exception& error) {
    // Reached for instance when std::thread cannot start a thread. No worker will then post
    // _finish_export, so the operation is finished here.
    _finish_foreground_operation(operation);
    _report_unexpected_export_error(failure_detail(error));
  }
}

void ZEZOZO::_finish_export(const std::shared_ptr<ForegroundOperation>& operation,
                            const ExportCompilation& compiled, const std::string& status_before) {
  // Comparing the pointers drops a late result even when another operation has become the active
  // one in the meantime.
  if (_active_operation != operation || operation->cancel_requested || _shutting_down) {
    return; // interrupted: the interrupt has said so in the session
  }
  // Finished before any dialog opens: compiling is over, and the wait for the user's answer is not
  // part of the operation.
  _finish_foreground_operation(operation);
  if (compiled.failure) {
    _report_export_compile_failure(*compiled.failure, operation->session_id);
    return;
  }
  try {
    status_var->set(status_before);
    // The proposed name comes from the operation's own model file and the solver compiled for, not
    // from what the window holds by now.
    std::optional<std::string> dest_path =
        dialogs_->save_file_named(proposed_export_name(operation->model_file, compiled.solver),
                                  ".py", {{"Python files", "*.py"}, {"All files", "*.*"}});
    // Asked again because the window may have begun to close while the dialog was open.
    if (!dest_path || dest_path->empty() || _shutting_down) {
      return;
    }
    write_file_atomically(*dest_path, exported_program_text(compiled.program));
    status_var->set("Exported model to " + *dest_path);
  } catch (const std::exception& error) {
    _report_unexpected_export_error(failure_detail(error), operation->session_id);
  }
}

// Reports to the export's own session, the status line and a dialog. If one of these throws, the
// rest is left and the new error goes to _report_unexpected_export_error.
void ZEZOZO::_report_export_compile_failure(const std::string& detail,
                                            const std::string& session_id) {
  try {
    _append_output("\nExport failed:\n" + detail + "\n\n" + detail + "\n", session_id);
    status_var->set("Error: Export failed: " + detail);
    dialogs_->error(kExportLabel, "Export failed:\n" + detail);
  } catch (const std::exception& error) {
    _report_unexpected_export_error(failure_detail(error), session_id);
  }
}

// The last resort for errors, with no handler of its own: what it throws goes on to the caller.
// export_model calls it without a session id.
void ZEZOZO::_report_unexpected_export_error(const std::string& detail,
                                             const std::optional<std::string>& session_id) {
  _append_output("\nUnexpected export error:\n" + detail + "\n\n" + detail + "\n", session_id);
  status_var->set("Unexpected error during export: " + detail);
  dialogs_->error(kExportLabel, "Unexpected error:\n" + detail);
  status_var->set("Export failed: " + detail);
}

} // namespace kelvane
