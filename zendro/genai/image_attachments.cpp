/*
 * Loads image files for a prompt and encodes bytes as base64 text. load_image reads the file under
 * a size cap, determines the type from its first bytes rather than its name, and refuses what it
 * does not recognise. Each refusal is an ImageError built from the path and a reason.
 */
#include "zendro/genai/image_attachments.hpp"

#include <system_error>

#include "zendro/posix/text_file.hpp"

namespace zendro::genai {

namespace {

bool starts_with_bytes(std::string_view bytes, std::string_view magic, std::size_t offset = 0) {
  // The size test comes first because substr throws when the offset is past the end, and
  // sniff_image_type is noexcept. Short input simply does not match.
  return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
}

std::string refusal(const std::string& path, const std::string& reason) {
  return "Cannot attach image '" + path + "': " + reason;
}

std::string read_capped(const std::string& path) {
  try {
    return read_text_file(path, kMaxImageBytes);
  } catch (const std::system_error&) {
    throw ImageError(refusal(path, "the file cannot be read"));
  } catch (const FileTooLarge&) {
    throw ImageError(refusal(path, "it is larger than 20 MB"));
  }
}

} // namespace

std::string_view sniff_image_type(std::string_view bytes) noexcept {
  if (starts_with_bytes(bytes, "\x89PNG\r\n\x1a\n"))
    return "image/png";
  if (starts_with_bytes(bytes, "\xFF\xD8\xFF"))
    return "image/jpeg";
  // RIFF is a container shared with other formats such as WAV; bytes 4 to 7 hold a size, so the
  // WEBP tag is looked for at 8.
  if (starts_with_bytes(bytes, "RIFF") && starts_with_bytes(bytes, "WEBP", 8))
    return "image/webp";
  if (starts_with_bytes(bytes, "GIF87a") || starts_with_bytes(bytes, "GIF89a"))
    return "image/gif";
  return {};
}

ChatImage load_image(const std::string& path) {
  std::string bytes = read_capped(path);
  const std::string_view type = sniff_image_type(bytes);
  if (type.empty())
    throw ImageError(refusal(path, "only PNG, JPEG, WebP and GIF images can be sent"));
  // `type` points at a string literal, not into `bytes`, so moving the bytes leaves it valid.
  return ChatImage{path, std::string(type), std::move(bytes)};
}

std::vector<ChatImage> load_images(const std::vector<PromptImage>& images) {
  std::vector<ChatImage> loaded;
  loaded.reserve(images.size());
  for (const PromptImage& image : images)
    loaded.push_back(load_image(image.path));
  return loaded;
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  // Rounds up to whole groups of three: 4 bytes give 6 / 3 * 4 = 8 characters.
  encoded.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3) {
    const auto b0 = static_cast<unsigned char>(bytes[at]);
    const auto b1 = static_cast<unsigned char>(bytes[at + 1]);
    const auto b2 = static_cast<unsigned char>(bytes[at + 2]);
    encoded += kAlphabet[b0 >> 2];
    encoded += kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    encoded += kAlphabet[((b1 & 0x0F) << 2) | (b2 >> 6)];
    encoded += kAlphabet[b2 & 0x3F];
  }
  // One or two bytes are left, padded to four characters: "M" (0x4D) gives indexes 19 and 16, so
  // "TQ==", and "Ma" gives "TWE=".
  if (const std::size_t rest = bytes.size() - at; rest > 0) {
    const auto b0 = static_cast<unsigned char>(bytes[at]);
    const auto b1 = rest == 2 ? static_cast<unsigned char>(bytes[at + 1]) : 0;
    encoded += kAlphabet[b0 >> 2];
    encoded += kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    encoded += rest == 2 ? kAlphabet[(b1 & 0x0F) << 2] : '=';
    encoded += '=';
  }
  return encoded;
}

} // namespace zendro::genai
