// User-defined group commands: one section of 自定义API.ini each, calling an HTTP API and answering
// with text, a picture or a video.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/codec.h"

namespace zevrin {

// The command section's "发送类型", read afresh.
std::string CommandSendType(std::string_view command);

std::string RunTextCommand(std::string_view command);
Bytes RunPictureCommand(std::string_view command);
std::string RunVideoCommand(std::string_view command);

// The account's avatar from the deployment's avatar service; empty on any failure.
Bytes AccountAvatar(std::int64_t account);

// The path inside the first "[json=" … "]" of an extraction field; empty without one.
std::string ExtractionPath(std::string_view field);

// The URL of the account's avatar picture; empty when no avatar service is configured.
std::string AvatarUrl(std::int64_t account);

}  // namespace zevrin
