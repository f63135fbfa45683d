// The files of the assistant's runs: the working folder's tmp, the generated pair, the files
// that applied revisions go to, and the time stamps in their names.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zendro/posix/safe_file.hpp"

namespace kelvane {

// The prefix of the private folders a Generate has its module write into (zendro::TempFolder).
inline constexpr std::string_view GENERATE_FOLDER_PREFIX = "kelvane-generate-";

// The folder tmp of the working folder, created when missing, held open: every file of it is
// written through this descriptor, so swapping tmp for a link afterwards changes nothing.
// Throws FileError when tmp is a link (wherever it leads) or no folder, or belongs to another
// user.
zendro::Folder working_tmp_folder(const std::filesystem::path& working_folder);

// Removes what writes killed part way left in the working folder and its tmp
// (zendro::remove_abandoned_staged_files); a tmp that is a link is not entered. Never throws.
void remove_abandoned_writes(const std::filesystem::path& working_folder) noexcept;

// Writes a run's text (trailing line feeds aside) to path. A file directly in `tmp` (the
// working folder's, from working_tmp_folder) is written through its descriptor as a regular
// file of a name of its own (replace_file_in); any other file as Save writes it
// (write_text_if_changed). Throws FileError.
void write_run_text(const zendro::Folder& tmp, const std::string& path, std::string_view text);

// An assistant's answer as the console shows it: the text itself up to CONSOLE_TEXT_LIMIT
// bytes; a longer one is kept whole in a new file "<stem>_<ts>.txt" of the working folder's
// tmp and shown cut (cut_for_console) with a note that names the file, or says why it could
// not be kept.
std::string console_form_of_answer(const std::filesystem::path& working_folder,
                                   const std::string& stem, const std::string& ts,
                                   const std::string& text);

// A session time stamp ("2024-05-01 14:03:22") as it goes into file names
// ("2024-05-01_14-03-22").
std::string safe_timestamp(std::string_view session_timestamp);

// The current local time as "%Y-%m-%d %H:%M:%S".
std::string local_session_timestamp();

// The name without the time-stamp suffix of an earlier apply or generation
// ("model_2024-05-01_14-03-22_2" gives "model"); unchanged when it has none or is only one.
std::string strip_ts_suffix(const std::string& name);

// A file name split into stem and extension as Python's os.path.splitext splits it: the
// extension runs from the last "." to the end, and leading dots start none.
std::pair<std::string, std::string> split_extension(const std::string& file_name);

struct GeneratedPair {
  std::string model_path;
  std::string data_path;
};

// Creates "gen_zendro_<ts>.mod" and ".dat" in the folder holding the two texts, or the first
// "_<n>" pair of which both names are free. Both texts are written whole under names of their
// own first and then linked in, never replacing anything, so no reader (and no kill) ever
// finds a file cut short under these names. Returns the paths. Throws FileError.
GeneratedPair create_generated_pair(const zendro::Folder& folder, const std::string& safe_ts,
                                    std::string_view model_text, std::string_view data_text);

// Creates "<stem>_<ts><ext>" in the folder holding the text, or "<stem>_<ts>_<n><ext>" with the
// first free n; written whole first and linked in as create_generated_pair does. Returns the
// path. Throws FileError.
std::string create_stamped_file(const zendro::Folder& folder, const std::string& stem,
                                const std::string& ts, const std::string& extension,
                                std::string_view text);

// What applying revisions writes and where the names come from.
struct RevisionFilesRequest {
  std::string model_text;   // the revised model, else the model editor's text: always written
  std::string revised_data; // empty: the data is not revised
  std::string model_path;   // the file the Ask saved the model editor to ("" when unknown)
  std::string data_path;
  std::string safe_ts;
  bool had_data_file = false;
};

struct RevisionFiles {
  std::string model_path;
  std::optional<std::string> data_path; // written only for revised data
};

RevisionFiles write_revision_files(const zendro::Folder& folder,
                                   const RevisionFilesRequest& request);

} // namespace kelvane
