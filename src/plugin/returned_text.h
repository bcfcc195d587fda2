// The texts handed back to the host: one slot per text-returning export and per thread, so that a
// call on one thread never frees the text another thread's call is still reading.
#pragma once

#include <string_view>

namespace zevrin {

enum class ReturnSlot { kInitialize = 0, kPluginMessage, kTicket, kPhoneVefCode, kCount };

// Stores a copy of the text in this thread's slot (releasing the previous one) and returns it;
// valid until the same export returns again on this thread, or the plug-in is unloaded.
const char* StoreReturnedText(ReturnSlot slot, std::string_view text);
// Stores a null result (releasing the previous one) and returns nullptr.
const char* StoreNullText(ReturnSlot slot);

// Unload: releases the slots of every thread.
void ReleaseReturnedTexts();

}  // namespace zevrin
