/*
 * Registers command line options with CLI11 so that text is decoded and checked during parsing and
 * the caller's variables receive finished values. A validator returns an empty string to accept a
 * value and an error text to reject it; a transform may also rewrite the value for the steps after
 * it. Options either bind to their target directly or store through a callback, which CLI11 runs
 * after the validators. Both ways keep a reference, so each target must outlive the parse. For
 * Base64, folder and text options the target's type decides the presence rule: a plain string
 * makes the option required, an optional one stays without a value when the option is absent.
 */
#include "updater/commands/option_kinds.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <limits>

#include "updater/util/encoding/base64.h"
#include "updater/util/encoding/utf8.h"

namespace com::quorvex::updater::commands {

namespace {

CLI::Validator base64Decoder() {
  return CLI::Validator(
      [](std::string& value) {
        std::string error;
        const std::optional<std::string> bytes = util::base64Decode(value, &error);
        if (!bytes) {
          return error;
        }
        // Overwrites the argument in place, so later checks and the target get the decoded text,
        // not the Base64.
        value = util::toValidUtf8(*bytes);
        return std::string();
      },
      "", "BASE64");
}

// Runs after the decoding.
CLI::Validator nonEmptyFolder() {
  return CLI::Validator(
      [](std::string& value) {
        return value.empty() ? std::string("The folder must not be empty") : std::string();
      },
      "", "FOLDER");
}

// Accepts the whole text or nothing: "12x" fails because parsing stops at "x", and "0x10" because
// it stops after the 0.
std::optional<int64_t> parseDecimal(const std::string& text) {
  std::string_view digits(text);
  // from_chars takes a leading "-" but no "+", so the plus is removed here. Without the inner
  // test, "+-5" would then be read as -5.
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') {
      return std::nullopt;
    }
  }
  int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The empty test covers both "" and a lone "+".
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

CLI::Validator integerValidator(bool nonNegative) {
  return CLI::Validator(
      [nonNegative](std::string& value) {
        const std::optional<int64_t> number = parseDecimal(value);
        // Parsing in 64 bits lets the 32-bit range be tested before narrowing: 2147483647 passes,
        // 2147483648 is refused. The test for a missing number must come first, since the others
        // dereference it.
        if (!number || *number < std::numeric_limits<int32_t>::min() ||
            *number > std::numeric_limits<int32_t>::max()) {
          return std::string("Value ") + value + " is not a valid 32-bit decimal integer";
        }
        if (nonNegative && *number < 0) {
          return std::string("Value ") + value + " must not be negative";
        }
        return std::string();
      },
      "", "INT");
}

}  // namespace

CLI::Option* addBase64Option(CLI::App& app,
                             const std::string& names,
                             std::string& target,
                             const std::string& help) {
  return app.add_option(names, target, help)
      ->required()
      ->transform(base64Decoder())
      ->type_name("BASE64");
}

CLI::Option* addBase64Option(CLI::App& app,
                             const std::string& names,
                             std::optional<std::string>& target,
                             const std::string& help) {
  return app
      .add_option_function<std::string>(
          names, [&target](const std::string& value) { target = value; }, help)
      ->transform(base64Decoder())
      ->type_name("BASE64");
}

CLI::Option* addFolderOption(CLI::App& app,
                             const std::string& names,
                             std::string& target,
                             const std::string& help) {
  // CLI11 puts a transform at the front of the validator list and appends a check, so the folder
  // test sees decoded text.
  return addBase64Option(app, names, target, help)->check(nonEmptyFolder());
}

CLI::Option* addFolderOption(CLI::App& app,
                             const std::string& names,
                             std::optional<std::string>& target,
                             const std::string& help) {
  // Leaving the option out is accepted; only a given value that decodes to empty text is refused.
  return addBase64Option(app, names, target, help)->check(nonEmptyFolder());
}

CLI::Option* addBase64Arguments(CLI::App& app,
                                const std::string& name,
                                std::vector<std::string>& target) {
  // The transform runs on each value separately, so one bad argument fails the parse.
  return app.add_option(name, target)->transform(base64Decoder())->type_name("BASE64");
}

CLI::Option* addTextOption(CLI::App& app,
                           const std::string& names,
                           std::string& target,
                           const std::string& help) {
  return app.add_option(names, target, help)->required()->type_name("TEXT");
}

CLI::Option* addTextOption(CLI::App& app,
                           const std::string& names,
                           std::optional<std::string>& target,
                           const std::string& help) {
  return app
      .add_option_function<std::string>(
          names, [&target](const std::string& value) { target = value; }, help)
      ->type_name("TEXT");
}

CLI::Option* addIntegerOption(CLI::App& app,
                              const std::string& names,
                              int32_t& target,
                              const std::string& help,
                              Presence presence,
                              bool nonNegative) {
  // Taken as a string so that parseDecimal alone decides the syntax; CLI11's own integer
  // conversion would also accept other bases.
  CLI::Option* option = app.add_option_function<std::string>(
                               names,
                               [&target](const std::string& value) {
                                 // The validator has already accepted this text with the same
                                 // parser, so the fallback 0 is not reached and the cast keeps the
                                 // number intact.
                                 target = static_cast<int32_t>(parseDecimal(value).value_or(0));
                               },
                               help)
                            ->check(integerValidator(nonNegative))
                            ->type_name("INT");
  if (presence == Presence::kRequired) {
    option->required();
  }
  return option;
}

CLI::Option* addVerificationSwitch(CLI::App& app,
                                   const std::string& names,
                                   bool& target,
                                   const std::string& help) {
  return app
      .add_option_function<std::string>(
          names,
          [&target](const std::string& value) {
            std::string lower = value;
            for (char& c : lower) {
              // The cast to unsigned char is needed because tolower is undefined for negative
              // values, which non-ASCII bytes can be where char is signed.
              c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            // Only the exact word turns the switch off: "FALSE" gives false, while "0", "no" and
            // "false " with a trailing space give true.
            target = lower != "false";
          },
          help)
      ->required()
      ->type_name("BOOLEAN");
}

}  // namespace com::quorvex::updater::commands
