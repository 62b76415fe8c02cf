#include "core/tools/image_block.h"

namespace tavolen::core::tools {

std::optional<model_client::ImageSource> parse_image_block(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto media_type = value.find("media_type");
  const auto data = value.find("data");
  if (media_type == value.end() || !media_type->is_string()) return std::nullopt;
  if (data == value.end() || !data->is_string()) return std::nullopt;
  return model_client::ImageSource::base64(media_type->get<std::string>(),
                                           data->get<std::string>());
}

}  // namespace tavolen::core::tools
