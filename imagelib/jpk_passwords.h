// Where the password of a JPK library comes from: the built-in password, the password list,
// and the user when neither knows it. Passwords are GBK bytes; what the user types and sees is
// UTF-8.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "imagelib/jpk_password_list.h"

namespace orvo {

// The built-in JPK password as shipped, and the environment variable that replaces it.
inline constexpr const char* kShippedJpkPassword = "418K7.QXV";
inline constexpr const char* kDefaultJpkPasswordVariable = "ORVO_DEFAULT_JPK_PASSWORD";

// The built-in password for a value of the environment variable (nullptr when it is unset):
// the value converted to GBK when it is set, not empty and has a GBK form, otherwise the
// shipped password.
std::string DefaultJpkPasswordFrom(const char* environmentValue);
// The same for the variable as this process sees it.
std::string DefaultJpkPasswordFromEnvironment();

// What the tools look a JPK password up in.
struct JpkPasswords {
  // DefaultJpkPassword: presets the password prompts and starts CurrentJpkPassword.
  std::string DefaultPassword;
  // The password list, loaded once at start-up.
  JpkPasswordList List;
};

// A modal prompt with a masked entry field: the text entered when confirmed (an empty text
// included), nothing when cancelled. Caption, prompt, preset and answer are UTF-8.
using JpkPasswordPrompt = std::function<std::optional<std::string>(
    const std::string& caption, const std::string& prompt, const std::string& preset)>;

// The password an answer to a prompt preset with the built-in password gives: no answer (a
// cancelled prompt) and the preset itself give the built-in password, any other answer its
// GBK bytes, and nothing when GBK cannot hold it. Every tool turns typed passwords into GBK here.
std::optional<std::string> TypedJpkPassword(const JpkPasswords& passwords, const std::optional<std::string>& answer);

// The password of the library at path (one that exists, or a target by its name): the empty
// text for a library other than JPK; the
// password list's entry for the library's name; otherwise what prompt answers to "提示",
// path + " 输入JPK密码！" with the built-in password as preset. A cancelled prompt and the
// preset itself give the built-in password; an answer that GBK cannot hold opens no library,
// so it gives the empty password. Without a prompt the built-in password.
std::string ResolveJpkPassword(const JpkPasswords& passwords, const std::string& path,
                               const JpkPasswordPrompt& prompt = {});

}  // namespace orvo
