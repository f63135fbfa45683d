/*
 * Checks the steps around a chat call: splitting a reply into model, data and prose, accepting and
 * encoding images, taking secrets out of texts, and writing generated files. The groups share no
 * state, and those that need files work in a temporary folder of their own. Most are tables of
 * inputs with the exact result expected.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "zendro/genai/generated_files.hpp"
#include "zendro/genai/image_attachments.hpp"
#include "zendro/genai/reply_reader.hpp"
#include "zendro/genai/secret_redaction.hpp"
#include "zendro/posix/temp_folder.hpp"

namespace zendro::genai {
namespace {

struct ReplyCase {
  const char* name;
  const char* reply;
  std::optional<std::string> model;
  // No value means that the reply had no data part, while an empty string means that it had one
  // with nothing in it, as in the JsonObject row.
  std::optional<std::string> data;
  const char* prose;
};

// Names the row in a failure message.
void PrintTo(const ReplyCase& c, std::ostream* out) {
  *out << c.name;
}

class ReplyReading : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyReading, FindsModelDataAndProse) {
  const ReplyParts parts = split_reply(GetParam().reply);
  EXPECT_EQ(parts.model, GetParam().model);
  EXPECT_EQ(parts.data, GetParam().data);
  EXPECT_EQ(parts.prose, GetParam().prose);
}

// Lines of a fenced block each end in a newline, even the last one of an unclosed block, while
// strings from JSON are taken as they are: "m" stays "m". A second model block is ignored, yet it
// does not turn up in the prose either. Blocks of another language stay in the prose with their
// fences.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyReading,
    ::testing::Values(
        ReplyCase{"MarkedBlocks",
                  "Here it is.\n```model\ndvar float x;\n```\nand\n```data\nn = 1;\n```\nDone.",
                  "dvar float x;\n", "n = 1;\n", "Here it is.\nand\nDone."},
        ReplyCase{"OplAndDatMarks", "```OPL\nint n = ...;\n```\n~~~dat\nn = 2;\n~~~",
                  "int n = ...;\n", "n = 2;\n", ""},
        ReplyCase{"ModMarkWithoutData", "```mod\nminimize 0;\n```", "minimize 0;\n", std::nullopt,
                  ""},
        ReplyCase{"FirstBlockOfAKindWins", "```model\nA\n```\n```model\nB\n```", "A\n",
                  std::nullopt, ""},
        ReplyCase{"OtherBlocksStayInTheProse", "See:\n```python\nprint(1)\n```", std::nullopt,
                  std::nullopt, "See:\n```python\nprint(1)\n```"},
        ReplyCase{"JsonObject", R"({"model": "dvar int y;", "data": "", "feedback": "ok"})",
                  "dvar int y;", "", "ok"},
        ReplyCase{"JsonBlock", "Result:\n```json\n{\"model\": \"m\", \"data\": \"d\"}\n```", "m",
                  "d", ""},
        ReplyCase{"UnclosedFenceRunsToTheEnd", "```model\nline 1\nline 2", "line 1\nline 2\n",
                  std::nullopt, ""},
        ReplyCase{"NoModel", "I cannot help with that.", std::nullopt, std::nullopt,
                  "I cannot help with that."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplyReading, AReplyWithoutModelIsAnErrorWithAnExcerpt) {
  try {
    // The line break must come out as a space in the excerpt, and the 400 letters force it to be
    // cut.
    read_model_reply("Sorry,\nI only write poems about " + std::string(400, 'x'));
    FAIL();
  } catch (const ReplyError& error) {
    const std::string text = error.what();
    EXPECT_TRUE(text.starts_with("The reply holds no model; it began: Sorry, I only write poems"))
        << text;
    EXPECT_TRUE(text.ends_with("...")) << text;
    // Bounds the whole message, so a long reply cannot flood the error output.
    EXPECT_LT(text.size(), 280u);
  }
}

// No file name is involved, only bytes. Samples with a NUL that matters are given a length:
// without it the WebP sample would end after 5 bytes, before the WEBP mark. An empty type means
// that the image is not accepted.
TEST(ImageAttachments, TypeComesFromTheFirstBytes) {
  const std::vector<std::pair<std::string, std::string_view>> cases{
      {std::string("\x89PNG\r\n\x1a\n....", 12), "image/png"},
      {"\xFF\xD8\xFF\xE0 jfif", "image/jpeg"},
      {std::string("RIFF\x10\x00\x00\x00WEBPVP8 ", 16), "image/webp"},
      {"GIF89a...", "image/gif"},
      {"GIF87a...", "image/gif"},
      {"BM6\x00\x00\x00", ""},
      {std::string("II*\0", 4), ""},
      {std::string("MM\0*", 4), ""},
      {"plain text", ""},
      {"", ""},
  };
  for (const auto& [bytes, type] : cases)
    EXPECT_EQ(sniff_image_type(bytes), type) << bytes;
}

TEST(ImageAttachments, RefusedImagesNameTheFile) {
  TempFolder folder("genai-images");
  const std::string bmp = (folder.path() / "scan.bmp").string();
  std::ofstream(bmp, std::ios::binary) << "BM6....";
  const std::string png_named_right = (folder.path() / "huge.png").string();
  {
    // The inner scope closes the stream, so the full size is on file before the image is loaded.
    std::ofstream huge(png_named_right, std::ios::binary);
    huge << std::string("\x89PNG\r\n\x1a\n", 8);
    // Writing one byte at offset kMaxImageBytes makes the file exactly one byte too large without
    // writing all that lies between. The valid signature at its start rules out a refusal for the
    // type.
    huge.seekp(static_cast<std::streamoff>(kMaxImageBytes));
    huge << 'x';
  }
  const std::vector<std::pair<std::string, std::string>> cases{
      {bmp, "Cannot attach image '" + bmp + "': only PNG, JPEG, WebP and GIF images can be sent"},
      {png_named_right, "Cannot attach image '" + png_named_right + "': it is larger than 20 MB"},
      {(folder.path() / "missing.png").string(), "Cannot attach image '" +
                                                     (folder.path() / "missing.png").string() +
                                                     "': the file cannot be read"},
  };
  for (const auto& [path, message] : cases) {
    try {
      load_images({PromptImage{path}});
      FAIL() << path;
    } catch (const ImageError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
}

// The lengths cover each padding: 3 bytes need none, 2 need one sign and 1 or 4 need two. The last
// sample also yields both + and /, the two characters that differ in the URL variant of base64.
TEST(ImageAttachments, Base64MatchesPython) {
  // Expectations from Python's base64.b64encode.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\x00\xff\xfe\x80", 4), "AP/+gA=="},
  };
  for (const auto& [bytes, encoded] : cases)
    EXPECT_EQ(base64_encode(bytes), encoded);
}

// Placeholder keys of local servers, and a real-looking one.
const std::vector<std::string> kSecrets{"x", "none", "EMPTY", "my-own-secret-value"};

// Two rules work together here: listed secrets are replaced wherever they occur, and so is text
// shaped like a key even when it is not listed. Very short secrets are skipped, as replacing "x"
// would ruin words such as maximize.
TEST(SecretRedaction, MessagesLoseKnownSecretsAndKeyShapes) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"key my-own-secret-value here", "key [redacted] here"},
      {"Incorrect API key provided: sk-proj-abcdefghijklmnop1234.",
       "Incorrect API key provided: [redacted]."},
      {"url ?key=AIzaSyA1234567890abcdefghijklmnopqrstu end", "url ?key=[redacted] end"},
      {"Authorization: Bearer abc.def-123456", "Authorization: [redacted]"},
      {"sk-short and a risk-free task", "sk-short and a risk-free task"},
      // Too short to be searched for: the placeholders inside ordinary words and on their own.
      {"maximize x; none EMPTY", "maximize x; none EMPTY"},
      // A key starts a word; inside one, "sk-" and 16 key characters are no key.
      {"unknown name risk-assessment_level_low", "unknown name risk-assessment_level_low"},
      {"(sk-abcdefghijklmnopq)", "([redacted])"},
  };
  for (const auto& [text, redacted] : cases)
    EXPECT_EQ(redact_secrets(text, kSecrets), redacted) << text;
}

// Replies become models and data, so only listed secrets are replaced; text that merely looks like
// a key stays, since changing it could alter a valid model.
TEST(SecretRedaction, RepliesLoseOnlyTheKeysThemselves) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"maximize x;\n", "maximize x;\n"},
      {R"(Levels = {"risk-assessment_level_low", "risk-assessment_level_high"};)",
       R"(Levels = {"risk-assessment_level_low", "risk-assessment_level_high"};)"},
      {"Keys look like sk-abcdefghijklmnopqrstuvwx or AIzaSyA1234567890abcdefghijklmnopqrstu.",
       "Keys look like sk-abcdefghijklmnopqrstuvwx or AIzaSyA1234567890abcdefghijklmnopqrstu."},
      {"Your key my-own-secret-value works.", "Your key [redacted] works."},
  };
  for (const auto& [text, redacted] : cases)
    EXPECT_EQ(redact_secret_values(text, kSecrets), redacted) << text;
}

// An existing file, a link to a file and a link to nothing must each be refused, and the file
// behind the link must keep its text.
TEST(GeneratedFiles, NewFilesOnlyAndNeverThroughALink) {
  TempFolder folder("genai-files");
  const std::string fresh = (folder.path() / "gen.mod").string();
  write_new_file(fresh, "dvar float x;\n");
  std::ifstream written(fresh);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "dvar float x;\n");
  EXPECT_THROW(write_new_file(fresh, "again"), GeneratedFileError);

  const std::filesystem::path target = folder.path() / "victim.txt";
  std::ofstream(target) << "keep me";
  const std::string link = (folder.path() / "gen.dat").string();
  std::filesystem::create_symlink(target, link);
  EXPECT_THROW(write_new_file(link, "overwrite"), GeneratedFileError);
  const std::filesystem::path dangling = folder.path() / "dangling.dat";
  // A check that follows links would report that nothing exists here, and a plain open for writing
  // would then create nowhere.txt through the link.
  std::filesystem::create_symlink(folder.path() / "nowhere.txt", dangling);
  EXPECT_THROW(write_new_file(dangling.string(), "planted"), GeneratedFileError);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "nowhere.txt"));
  std::ifstream kept(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
}

} // namespace
} // namespace zendro::genai
