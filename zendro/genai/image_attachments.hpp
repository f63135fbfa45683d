// Reading the images attached to a prompt, before anything is sent.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zendro/genai/method_module.hpp"
#include "zendro/genai/provider_client.hpp"

namespace zendro::genai {

inline constexpr std::size_t kMaxImageBytes = 20u << 20;

// An image that cannot be sent: unreadable, too large, or of a type the providers do not
// take. The text names the file.
class ImageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// "image/png", "image/jpeg", "image/webp" or "image/gif" from the first bytes; empty for
// anything else (BMP and TIFF included).
std::string_view sniff_image_type(std::string_view bytes) noexcept;

// The image's bytes and type. Throws ImageError.
ChatImage load_image(const std::string& path);

// Every image of the prompt, in order. Throws ImageError for the first that fails.
std::vector<ChatImage> load_images(const std::vector<PromptImage>& images);

std::string base64_encode(std::string_view bytes);

} // namespace zendro::genai
