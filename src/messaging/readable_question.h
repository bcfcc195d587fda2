// Message texts as a model should read them: the host's bracket codes turned into short placeholders
// ([图片], [表情], [语音], [视频], [回复]) and mentions into names, blanks kept.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zevrin {

inline constexpr char kPicturePlaceholder[] = "[图片]";
inline constexpr char kFacePlaceholder[] = "[表情]";
inline constexpr char kVoicePlaceholder[] = "[语音]";
inline constexpr char kVideoPlaceholder[] = "[视频]";
inline constexpr char kReplyPlaceholder[] = "[回复]";
inline constexpr char kMentionAllText[] = "@全体成员";

// A member's nickname; empty when none is known (the number is shown then).
using NicknameOf = std::function<std::string(std::int64_t qq)>;

// The text with every code the host writes for a picture, face, voice, video or reply replaced by its
// placeholder, a mention of `bot` removed (with one blank after it), a mention of anyone else as "@"
// and the nickname, [@all] as @全体成员; a code of another kind, or a bracket that closes no code,
// stays as it is.
std::string ReadableText(std::string_view text, std::int64_t bot, const NicknameOf& nickname_of);

// The same with the nicknames the host keeps (MemberNickname).
std::string ReadableText(std::string_view text, std::int64_t bot);

// A member's nickname from the host's cache (取昵称_从缓存), kept here a while so that the host is not
// asked at every message; the number in decimal when the host knows none.
std::string MemberNickname(std::int64_t qq);
// Forgets the kept nicknames (the plug-in stops; tests).
void ForgetMemberNicknames();

}  // namespace zevrin
