// The process-wide values the tools share. None is saved between runs: every start
// begins with the start values below. Texts are in the system's code page (GBK).
#pragma once

#include <filesystem>
#include <string>

namespace orvo {

// Values of TargetKind.
inline constexpr int kTargetNone = -1;
inline constexpr int kTargetJpk = 0;
inline constexpr int kTargetWzl = 1;

// The output folder of the conversion tool, relative to the working folder: ".\ChangeLib".
std::string& ChangeLibDir();
// The output folder of the micro-client generator: ".\WClientdat".
std::string& WClientdatDir();
// The conversion target kind: kTargetJpk, kTargetWzl or kTargetNone (the start value).
int& TargetKind();

// A folder text such as ChangeLibDir as a path below the working folder of the moment.
std::filesystem::path FolderPath(const std::string& folderText);

// The built-in JPK password: the environment variable ORVO_DEFAULT_JPK_PASSWORD when it is
// set and not empty, read once, otherwise the shipped value. It presets the password
// prompts and CurrentJpkPassword, and goes into a newly created password list.
const std::string& DefaultJpkPassword();
// The rule DefaultJpkPassword applies to the variable's value (nullptr when it is unset).
// The value is UTF-8 outside Windows and is converted to GBK; one without a GBK form is
// ignored.
std::string DefaultJpkPasswordFrom(const char* environmentValue);

// The password in force: starts as DefaultJpkPassword, replaced by the conversion window's
// password command. Every new JPK library takes it as its initial password.
std::string& CurrentJpkPassword();

}  // namespace orvo
