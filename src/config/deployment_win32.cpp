// Windows: API keys rest in the deployment file protected by DPAPI for the current user. A key
// found in the clear is protected (and written back by the caller); a protected one is decrypted in memory.
#include <windows.h>
#include <wincrypt.h>

#include "config/deployment.h"

namespace zevrin {
namespace {

bool Protect(const std::string& plain, std::string* sealed) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, L"ZevrinGPT", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return false;
  sealed->assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return true;
}

bool Unprotect(const std::string& sealed, std::string* plain) {
  DATA_BLOB in{static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return false;
  plain->assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return true;
}

}  // namespace

std::string RevealKey(const std::string& stored) {
  const std::string_view prefix = kProtectedKeyPrefix;
  if (stored.compare(0, prefix.size(), prefix) != 0) return stored;
  std::string sealed, plain;
  // Protected for another user or damaged: no key, rather than the sealed text sent as one.
  if (!Base64Decode(std::string_view(stored).substr(prefix.size()), &sealed) || !Unprotect(sealed, &plain))
    return {};
  return plain;
}

std::string ProtectKey(const std::string& plain) {
  std::string sealed;
  if (!Protect(plain, &sealed)) return {};
  return std::string(kProtectedKeyPrefix) + Base64Encode(sealed);
}

}  // namespace zevrin
