/*
 * Converts text between UTF-8 and GBK and, on Windows, between UTF-8 and wide text. On Windows
 * each GBK conversion passes through wide text: ToWide decodes the source code page and FromWide
 * encodes into the target, each calling the system twice, once to measure and once to fill.
 * Elsewhere iconv converts in one pass into a buffer sized for the largest possible result.
 * Invalid input or a character the target lacks gives nothing rather than a replacement, and empty
 * text always converts to empty text.
 */
#include "platform/codepage.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#else
#include <iconv.h>

#include <cerrno>
#endif

namespace orvo::platform {
namespace {

#ifdef _WIN32

// Code page 936 is GBK, whatever the ANSI code page of the machine is.
constexpr UINT kGbkCodePage = 936;

// MB_ERR_INVALID_CHARS makes the measuring call fail on a bad sequence; the empty check comes
// first because a zero length also means failure.
std::optional<std::wstring> ToWide(UINT codePage, std::string_view text) {
  if (text.empty()) return std::wstring();
  const int length =
      MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::optional<std::string> FromWide(UINT codePage, const std::wstring& wide) {
  if (wide.empty()) return std::string();
  // UTF-8 refuses the default-character arguments; GBK must report characters it lacks.
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultArgument = codePage == CP_UTF8 ? nullptr : &usedDefault;
  const DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  const int length = WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, usedDefaultArgument);
  // usedDefault is set when some character has no GBK form, so the text is refused instead of
  // being written with a default character.
  if (length <= 0 || usedDefault) return std::nullopt;
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr,
                      usedDefaultArgument);
  return text;
}

std::optional<std::string> Convert(UINT from, UINT to, std::string_view text) {
  const auto wide = ToWide(from, text);
  if (!wide) return std::nullopt;
  return FromWide(to, *wide);
}

std::optional<std::string> Utf8ToGbkImpl(std::string_view text) { return Convert(CP_UTF8, kGbkCodePage, text); }
std::optional<std::string> GbkToUtf8Impl(std::string_view text) { return Convert(kGbkCodePage, CP_UTF8, text); }

#else

// Converts with iconv, refusing (not replacing) anything the target cannot write.
std::optional<std::string> Convert(const char* to, const char* from, std::string_view text) {
  if (text.empty()) return std::string();
  iconv_t converter = iconv_open(to, from);
  // iconv_open fails when the system knows neither encoding name; nothing is returned then.
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // A character takes at most 4 bytes in either encoding.
  std::string out(text.size() * 4, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* next = out.data();
  size_t outLeft = out.size();
  const size_t result = iconv(converter, &in, &inLeft, &next, &outLeft);
  // Flushes any shift state; neither encoding has one, but a cut sequence shows here.
  const size_t flushed =
      result == static_cast<size_t>(-1) ? result : iconv(converter, nullptr, nullptr, &next, &outLeft);
  iconv_close(converter);
  // inLeft above zero means input stopped short, such as a sequence cut at its end.
  if (result == static_cast<size_t>(-1) || flushed == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
  // The unused tail is cut off: 6 input bytes make a 24-byte buffer, and if 4 are written, outLeft
  // is 20 and 4 bytes remain.
  out.resize(out.size() - outLeft);
  return out;
}

std::optional<std::string> Utf8ToGbkImpl(std::string_view text) { return Convert("GBK", "UTF-8", text); }
std::optional<std::string> GbkToUtf8Impl(std::string_view text) { return Convert("UTF-8", "GBK", text); }

#endif

}  // namespace

#ifdef _WIN32
std::string Utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  // With flags 0 a failed measure gives size 0 or less, which std::max turns into an empty result.
  std::string text(static_cast<size_t>(std::max(size, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
  return text;
}

std::wstring WideFromUtf8(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(std::max(size, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}
#endif

// The public functions keep one signature on every system; the platform choice sits in the Impl
// functions.
std::optional<std::string> Utf8ToGbk(std::string_view utf8) { return Utf8ToGbkImpl(utf8); }

std::optional<std::string> GbkToUtf8(std::string_view gbk) { return GbkToUtf8Impl(gbk); }

}  // namespace orvo::platform
