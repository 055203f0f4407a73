/*
 * Builds a bash or zsh completion script from the CLI11 command tree. Collect walks the tree depth
 * first into a flat list of CommandEntry records, with the root first. Each record carries the
 * command's options, its positionals and its visible children, and a command's options are handed
 * down to its actions while the root's are not. ValueOf reads an option's type name to decide what
 * its value completes to: the words between bars, folders, files or command names. BashScript
 * turns the list into case branches keyed on the command path and the word before the cursor.
 * ZshScript writes one _arguments function per command, and each parent dispatches to its
 * children's functions.
 */
#include "cli/completion.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace orvo::cli {
namespace {

// What a value is, for completing it.
enum class ValueKind { None, Choices, Folder, File, Command };

// What an argument completes to. choices is filled only for Choices, and name is the label the zsh
// script shows for the value.
struct Value {
  ValueKind kind = ValueKind::None;
  std::vector<std::string> choices;
  std::string name;  // for the shell's message ("folder", "file", "N")
};

struct OptionEntry {
  std::vector<std::string> names;  // "-t", "--to"
  bool takesValue = false;
  Value value;
  std::string help;
};

struct Positional {
  Value value;
  // Set when the argument takes more than one item; the zsh script marks such an argument with a
  // leading asterisk.
  bool many = false;
  std::string name;
};

struct CommandEntry {
  std::vector<std::string> path;  // {"edit", "set-offset"}; empty for orvo itself
  std::string help;
  std::vector<OptionEntry> options;  // its own and those of the commands above it, orvo's aside
  std::vector<Positional> positionals;
  // Only children in a help group are kept, so completion offers the same commands the help lists.
  std::vector<const CLI::App*> children;
};

// The first sentence of a help text, without what follows in brackets.
std::string Short(const std::string& help) {
  // Cuts at the earliest of the three stops. A stop that is absent gives npos, which min ignores.
  // For example, 'Threads, 1 to 256 (default: ...)' becomes 'Threads, 1 to 256'.
  size_t end = help.size();
  for (const char* stop : {" (", "; ", ": "}) end = std::min(end, help.find(stop));
  return help.substr(0, end);
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Every separator ends a part, and the text after the last separator is the final part. So
  // 'wzl|jpk' gives {wzl, jpk}, and text with no separator gives itself alone.
  for (size_t bar = text.find(separator); bar != std::string::npos; bar = text.find(separator, start)) {
    parts.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// The value of an option from the name the help gives it ("wzl|jpk", "DIR", "FILE", ...).
Value ValueOf(const CLI::Option& option) {
  std::string name = option.get_type_name();
  // Drops everything from the first colon on; a name without a colon stays as it is.
  name = name.substr(0, name.find(':'));
  Value value;
  value.name = name;
  // Bars are checked first, so a name with bars is always a choice list. A positional named
  // COMMAND completes to the program's commands, and TEXT, CLI11's default name for a string, is
  // completed as a file. Any other name stays None.
  if (name.find('|') != std::string::npos) {
    value.kind = ValueKind::Choices;
    value.choices = Split(name, '|');
  } else if (name == kFolderValue) {
    value.kind = ValueKind::Folder;
    value.name = "folder";
  } else if (option.get_positional() && option.get_name(true) == "COMMAND") {
    value.kind = ValueKind::Command;
  } else if (name == kFileValue || name == "TEXT") {
    value.kind = ValueKind::File;
    value.name = "file";
  }
  return value;
}

std::vector<const CLI::App*> VisibleChildren(const CLI::App& app) {
  std::vector<const CLI::App*> children;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (!sub->get_group().empty()) children.push_back(sub);
  }
  return children;
}

void Collect(const CLI::App& app, std::vector<std::string> path, std::vector<OptionEntry> inherited,
             std::vector<CommandEntry>& commands) {
  CommandEntry command;
  command.path = path;
  command.help = Short(app.get_description());
  command.options = inherited;
  for (const CLI::Option* option : app.get_options()) {
    // A positional that also has a short or long name is handled as an option instead.
    if (option->get_positional() && !option->nonpositional()) {
      command.positionals.push_back({ValueOf(*option), option->get_items_expected_max() > 1, option->get_name(true)});
      continue;
    }
    OptionEntry completed;
    for (const std::string& name : option->get_snames()) completed.names.push_back("-" + name);
    for (const std::string& name : option->get_lnames()) completed.names.push_back("--" + name);
    // An option with no dashed name cannot be typed as an option, so it is left out.
    if (completed.names.empty()) continue;
    // Flags have a type size of zero and take no value; any larger size means the option is
    // followed by a value.
    completed.takesValue = option->get_type_size_max() > 0;
    if (completed.takesValue) completed.value = ValueOf(*option);
    completed.help = Short(option->get_description());
    command.options.push_back(completed);
  }
  command.children = VisibleChildren(app);
  // The options of a command hold for its actions below it (edit's --password); orvo's own
  // (--version) do not.
  std::vector<OptionEntry> below = path.empty() ? std::vector<OptionEntry>{} : command.options;
  below.erase(std::remove_if(below.begin(), below.end(),
                             [](const OptionEntry& option) {
                               return std::find(option.names.begin(), option.names.end(), "--help") !=
                                      option.names.end();
                             }),
              below.end());
  // The parent is pushed before its children are walked, so the root is always at the front. Both
  // scripts rely on this through commands.front().
  commands.push_back(std::move(command));
  for (const CLI::App* child : VisibleChildren(app)) {
    std::vector<std::string> childPath = path;
    childPath.push_back(child->get_name());
    Collect(*child, childPath, below, commands);
  }
}

std::string Joined(const std::vector<std::string>& words, const std::string& separator) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : separator) + word;
  return text;
}

std::vector<std::string> Names(const std::vector<const CLI::App*>& commands) {
  std::vector<std::string> names;
  for (const CLI::App* command : commands) names.push_back(command->get_name());
  return names;
}

// A word that a shell takes as it is between single quotes.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // Each single quote becomes '\'' which closes the quote, adds an escaped quote and reopens it.
  // For example, it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string BashScript(const std::vector<CommandEntry>& commands) {
  // known is a case pattern of 'parent|word' for every command below the root, and a top-level
  // command has an empty parent, as in '|export'. The script therefore extends its command only
  // when a word names a child of the command found so far.
  const std::vector<std::string> rootCommands = Names(commands.front().children);
  std::string known;
  for (const CommandEntry& command : commands) {
    if (command.path.empty()) continue;
    const std::vector<std::string> above(command.path.begin(), command.path.end() - 1);
    known += (known.empty() ? "" : "|") + Quoted(Joined(above, " ") + "|" + command.path.back());
  }
  std::string values;
  std::string lists;
  for (const CommandEntry& command : commands) {
    const std::string path = Joined(command.path, " ");
    std::string optionNames;
    for (const OptionEntry& option : command.options) {
      optionNames += (optionNames.empty() ? "" : " ") + Joined(option.names, " ");
      if (!option.takesValue) continue;
      // One pattern per name of the option, all keyed on the command path, so both -t and --to get
      // the same reply after them.
      std::string patterns;
      for (const std::string& name : option.names) {
        if (!patterns.empty()) patterns += '|';
        patterns += Quoted(path + "|" + name);
      }
      std::string reply;
      switch (option.value.kind) {
        case ValueKind::Choices:
          reply = "COMPREPLY=($(compgen -W " + Quoted(Joined(option.value.choices, " ")) + " -- \"$cur\"))";
          break;
        case ValueKind::Folder: reply = "compopt -o filenames; COMPREPLY=($(compgen -d -- \"$cur\"))"; break;
        case ValueKind::File: reply = "compopt -o filenames; COMPREPLY=($(compgen -f -- \"$cur\"))"; break;
        case ValueKind::Command:
        case ValueKind::None: reply = "COMPREPLY=()"; break;
      }
      values += "    " + patterns + ") " + reply + "; return ;;\n";
    }
    std::string words = Joined(Names(command.children), " ");
    bool files = false;
    for (const Positional& positional : command.positionals) {
      // A positional with choices or with command names replaces the child names as the offered
      // words; if several positionals do so, the last one wins.
      if (positional.value.kind == ValueKind::Choices) words = Joined(positional.value.choices, " ");
      if (positional.value.kind == ValueKind::Command) words = Joined(rootCommands, " ");
      files = files || positional.value.kind == ValueKind::File || positional.value.kind == ValueKind::Folder;
    }
    // files is left empty rather than set to 0, because the script tests it with -n.
    lists += "    " + Quoted(path) + ") options=" + Quoted(optionNames) + "; words=" + Quoted(words) +
             "; files=" + (files ? "1" : "") + " ;;\n";
  }
  // The word loop moves down the tree only on known pairs, so option values and other arguments
  // before the cursor are skipped. After that, a word starting with a dash is offered the options,
  // then the words, then file names.
  return "# bash completion for orvo, made by 'orvo completion bash' from its command table.\n"
         "_orvo() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  local command='' word i options='' words='' files=''\n"
         "  # The command, and the action of a command that has actions, named before the cursor.\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    word=${COMP_WORDS[i]}\n"
         "    case \"$command|$word\" in\n"
         "    " +
         known +
         ") command=${command:+$command }$word ;;\n"
         "    esac\n"
         "  done\n"
         "  # The value of the option before the cursor.\n"
         "  case \"$command|$prev\" in\n" +
         values +
         "  esac\n"
         "  case \"$command\" in\n" +
         lists +
         "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
         "  elif [[ -n $words ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
         "  elif [[ -n $files ]]; then\n"
         "    compopt -o filenames\n"
         "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -F _orvo orvo\n";
}

// A help text inside the brackets of a zsh option description.
std::string ZshHelp(const std::string& help) {
  std::string text;
  for (const char c : help) {
    // Brackets and backslashes are escaped because the text sits between the brackets of an
    // _arguments spec.
    if (c == '[' || c == ']' || c == '\\') text += '\\';
    text += c;
  }
  return text;
}

std::string ZshAction(const Value& value, const std::vector<std::string>& rootCommands) {
  switch (value.kind) {
    case ValueKind::Choices: return "(" + Joined(value.choices, " ") + ")";
    case ValueKind::Folder: return "_files -/";
    case ValueKind::File: return "_files";
    case ValueKind::Command: return "(" + Joined(rootCommands, " ") + ")";
    // A single space is the zsh action for a value that gets no completions.
    case ValueKind::None: return " ";
  }
  return " ";
}

std::string ZshFunction(const std::vector<std::string>& path) {
  std::string name = "_orvo";
  for (const std::string& word : path) name += "_" + word;
  // Dashes become underscores so the name is a valid function name; for example, the path {edit,
  // set-offset} gives _orvo_edit_set_offset.
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

std::string ZshScript(const std::vector<CommandEntry>& commands) {
  const std::vector<std::string> rootCommands = Names(commands.front().children);
  std::string functions;
  // The list is walked backwards, so every child function is written before the parent that calls
  // it. _orvo for the root comes last, just above the call that starts completion.
  for (auto it = commands.rbegin(); it != commands.rend(); ++it) {
    const CommandEntry& command = *it;
    std::vector<std::string> arguments;
    for (const OptionEntry& option : command.options) {
      const bool help = std::find(option.names.begin(), option.names.end(), "--help") != option.names.end();
      // --help excludes every other argument ('(- *)'). An option with several names excludes its
      // own other names, so the option is not offered twice. The brace expansion yields one spec
      // per name.
      std::string argument = help ? "'(- *)'" : option.names.size() > 1 ? "'(" + Joined(option.names, " ") + ")'" : "";
      argument += option.names.size() > 1 ? "{" + Joined(option.names, ",") + "}" : Quoted(option.names.front());
      std::string description = "[" + ZshHelp(option.help) + "]";
      if (option.takesValue) {
        description += ":" + option.value.name + ":" + ZshAction(option.value, rootCommands);
      }
      arguments.push_back(argument + Quoted(description));
    }
    const bool hasChildren = !command.children.empty();
    // A command with children takes its first word as a child name and hands the remaining words
    // to that child's function. Its own positionals are not offered.
    if (hasChildren) {
      arguments.push_back("'1: :->command'");
      arguments.push_back("'*:: :->arguments'");
    } else {
      for (const Positional& positional : command.positionals) {
        arguments.push_back(Quoted(std::string(positional.many ? "*" : "") + ":" + positional.name + ":" +
                                   ZshAction(positional.value, rootCommands)));
      }
    }
    functions += ZshFunction(command.path) + "() {\n";
    if (hasChildren) functions += "  local curcontext=$curcontext state line\n";
    // -C lets _arguments set $state, which the case below dispatches on.
    functions += std::string("  _arguments -s -S") + (hasChildren ? " -C" : "");
    for (const std::string& argument : arguments) functions += " \\\n    " + argument;
    functions += "\n";
    if (hasChildren) {
      functions += "  case $state in\n    command)\n      local -a commands\n      commands=(";
      for (const CLI::App* child : command.children) {
        functions += "\n        " + Quoted(child->get_name() + ":" + Short(child->get_description()));
      }
      functions +=
          "\n      )\n      _describe -t commands command commands\n      ;;\n    arguments)\n"
          "      case $line[1] in\n";
      for (const CLI::App* child : command.children) {
        std::vector<std::string> childPath = command.path;
        childPath.push_back(child->get_name());
        functions += "        " + child->get_name() + ") " + ZshFunction(childPath) + " ;;\n";
      }
      functions += "      esac\n      ;;\n  esac\n";
    }
    functions += "}\n\n";
  }
  return "#compdef orvo\n"
         "# zsh completion for orvo, made by 'orvo completion zsh' from its command table.\n\n" +
         functions + "_orvo \"$@\"\n";
}

}  // namespace

std::string CompletionScript(const CLI::App& root, const std::string& shell) {
  std::vector<CommandEntry> commands;
  Collect(root, {}, {}, commands);
  if (shell == "bash") return BashScript(commands);
  if (shell == "zsh") return ZshScript(commands);
  // Only bash and zsh are handled; the completion command already limits SHELL to these two.
  throw std::invalid_argument("no completion for the shell " + shell);
}

}  // namespace orvo::cli
