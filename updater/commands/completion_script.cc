/*
 * Builds the text of a shell completion script from a CLI11 command tree. completionScript() picks
 * the shell, and collect() first copies the tree into plain CommandEntry and OptionEntry records,
 * so the script writers need nothing from CLI11. bash and zsh share one generated function, while
 * fish gets a list of declarative rules. Both writers read the first program name without a check,
 * so the test for an empty list has to stay ahead of them.
 */
#include "updater/commands/completion_script.h"

#include <CLI/CLI.hpp>

#include <sstream>

namespace com::quorvex::updater::commands {

namespace {

struct OptionEntry {
  // Names are held without their leading dashes; the bash writer adds "--" and "-" itself, and
  // fish takes them bare.
  std::vector<std::string> longNames;
  std::vector<std::string> shortNames;
  bool takesValue = false;
  std::string help;
};

struct CommandEntry {
  std::string name;
  std::string help;
  std::vector<OptionEntry> options;
};

// Goes one level deep: the direct subcommands of the root and their options. Subcommands nested
// further down are not visited.
std::vector<CommandEntry> collect(const CLI::App& root) {
  std::vector<CommandEntry> commands;
  // The filter matters: without one, CLI11 returns the subcommands that were parsed on this
  // command line, not those that are declared.
  for (const CLI::App* sub : root.get_subcommands([](const CLI::App*) { return true; })) {
    CommandEntry command{sub->get_name(), sub->get_description(), {}};
    for (const CLI::Option* option : sub->get_options([](const CLI::Option*) { return true; })) {
      // A purely positional argument has no dashed name to offer, so it is left out.
      if (!option->nonpositional()) {
        continue;
      }
      // CLI11 gives a plain flag a type size of 0, so anything else is taken to expect a value.
      command.options.push_back(OptionEntry{option->get_lnames(), option->get_snames(),
                                            option->get_type_size() != 0,
                                            option->get_description()});
    }
    commands.push_back(std::move(command));
  }
  return commands;
}

// Turns a program name into a valid shell identifier: "my-tool" becomes "_my_tool_completion". The
// cast keeps a negative char from reaching isalnum(), where it would be undefined behaviour.
std::string functionName(const std::string& program) {
  std::string name = "_";
  for (const char c : program) {
    name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  }
  return name + "_completion";
}

// Single-quoted for the shell.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
      // quote added and the string reopened: don't becomes 'don'\''t'.
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

std::string bashScript(const std::vector<CommandEntry>& commands,
                       const std::vector<std::string>& programs,
                       bool forZsh) {
  const std::string function = functionName(programs.front());
  std::ostringstream out;
  out << "# Completion for " << programs.front() << "\n";
  if (forZsh) {
    // zsh runs the same bash function through its bashcompinit layer, which has to be loaded
    // before "complete" is used below.
    out << "autoload -U +X bashcompinit && bashcompinit\n";
  }
  // The loop looks at the words before the cursor and stops at the first one that names a
  // subcommand; word 0 is the program itself.
  out << function << "() {\n"
      << "    local cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
      << "    local prev=\"\"\n"
      << "    if [[ ${COMP_CWORD} -gt 0 ]]; then prev=\"${COMP_WORDS[COMP_CWORD-1]}\"; fi\n"
      << "    local command=\"\"\n"
      << "    local i\n"
      << "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
      << "        case \"${COMP_WORDS[i]}\" in\n"
      << "            ";
  for (size_t i = 0; i < commands.size(); ++i) {
    out << (i ? "|" : "") << commands[i].name;
  }
  // An empty ${command} means that no subcommand was typed yet, and then the subcommand names are
  // offered.
  out << ") command=\"${COMP_WORDS[i]}\"; break ;;\n"
      << "        esac\n"
      << "    done\n"
      << "    local words=\"\"\n"
      << "    local valued=\"\"\n"
      << "    case \"${command}\" in\n"
      << "        \"\") words=\"";
  for (const CommandEntry& command : commands) {
    out << command.name << " ";
  }
  out << "--help -h\" ;;\n";
  for (const CommandEntry& command : commands) {
    std::string words;
    std::string valued;
    for (const OptionEntry& option : command.options) {
      for (const std::string& name : option.longNames) {
        words += "--" + name + " ";
        // `valued` repeats the names whose next word is a value, so that the script can stay
        // silent there.
        if (option.takesValue) {
          valued += "--" + name + " ";
        }
      }
      for (const std::string& name : option.shortNames) {
        words += "-" + name + " ";
        if (option.takesValue) {
          valued += "-" + name + " ";
        }
      }
    }
    out << "        " << command.name << ") words=\"" << words << "\"; valued=\"" << valued
        << "\" ;;\n";
  }
  // The spaces around both sides make the match cover whole words: "--try" is not found in "
  // --tryCount -t ", but "-t" is.
  out << "    esac\n"
      << "    # An option's value is free text; nothing to offer.\n"
      << "    if [[ -n \"${prev}\" && \" ${valued} \" == *\" ${prev} \"* ]]; then\n"
      << "        COMPREPLY=()\n"
      << "        return 0\n"
      << "    fi\n"
      << "    COMPREPLY=($(compgen -W \"${words}\" -- \"${cur}\"))\n"
      << "    return 0\n"
      << "}\n"
      << "complete -F " << function;
  for (const std::string& program : programs) {
    out << " " << program;
  }
  out << "\n";
  return out.str();
}

std::string fishScript(const std::vector<CommandEntry>& commands,
                       const std::vector<std::string>& programs) {
  std::ostringstream out;
  std::string all;
  for (const CommandEntry& command : commands) {
    all += (all.empty() ? "" : " ") + command.name;
  }
  out << "# Completion for " << programs.front() << "\n";
  for (const std::string& program : programs) {
    // -f turns off file name completion for the program.
    out << "complete -c " << program << " -f\n";
    for (const CommandEntry& command : commands) {
      // These rules hold only until a subcommand has been typed; the option rules below need the
      // matching one on the line.
      out << "complete -c " << program << " -n '__fish_use_subcommand' -a " << command.name
          << " -d " << quoted(command.help) << "\n";
    }
    for (const CommandEntry& command : commands) {
      for (const OptionEntry& option : command.options) {
        out << "complete -c " << program << " -n '__fish_seen_subcommand_from " << command.name
            << "'";
        for (const std::string& name : option.longNames) {
          out << " -l " << name;
        }
        for (const std::string& name : option.shortNames) {
          out << " -s " << name;
        }
        if (option.takesValue) {
          // -r tells fish that the option needs an argument.
          out << " -r";
        }
        if (!option.help.empty()) {
          out << " -d " << quoted(option.help);
        }
        out << "\n";
      }
    }
  }
  return out.str();
}

}  // namespace

std::optional<std::string> completionScript(const CLI::App& root,
                                            std::string_view shell,
                                            const std::vector<std::string>& programNames) {
  if (programNames.empty()) {
    return std::nullopt;
  }
  constexpr std::string_view kSuffix = "_source";
  // The strict comparison leaves a bare "_source" as it is, so it ends as an unknown shell.
  // "bash_source" becomes "bash"; a second suffix would not be removed.
  if (shell.size() > kSuffix.size() && shell.substr(shell.size() - kSuffix.size()) == kSuffix) {
    shell.remove_suffix(kSuffix.size());
  }
  const std::vector<CommandEntry> commands = collect(root);
  if (shell == "bash") {
    return bashScript(commands, programNames, false);
  }
  if (shell == "zsh") {
    return bashScript(commands, programNames, true);
  }
  if (shell == "fish") {
    return fishScript(commands, programNames);
  }
  return std::nullopt;
}

}  // namespace com::quorvex::updater::commands
