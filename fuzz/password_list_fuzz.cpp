// Feeds the bytes of a password list file through the parser and looks its names up.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "imagelib/jpk_password_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const orvo::JpkPasswordList list = orvo::ParseJpkPasswordList(text);
  // Each lookup scans the list, so only the first entries are looked up.
  const size_t checked = std::min<size_t>(list.size(), 64);
  for (size_t i = 0; i < checked; ++i) {
    const orvo::JpkPasswordEntry& entry = list[i];
    if (entry.Name.empty() || entry.Password.empty() || entry.Name.size() > orvo::kMaxJpkPasswordEntryText ||
        entry.Password.size() > orvo::kMaxJpkPasswordEntryText) {
      __builtin_trap();
    }
    // Every listed name finds a password, that of its first line.
    if (orvo::LookupJpkPassword(list, entry.Name).empty()) __builtin_trap();
  }
  std::string token;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::string_view next = orvo::TakeToken(rest, ",| \t", token);
    if (next.size() >= rest.size()) __builtin_trap();
    rest = next;
  }
  return 0;
}
