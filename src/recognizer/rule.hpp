#pragma once
// The grammar's rules, numbered in the order that sorts a parse error's expected list. The list
// of rules is written once, in rules.def; everything here is expanded from it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessary {

enum class Rule : std::uint8_t {
#define TESSARY_RULE(name, kind) name,
#include "recognizer/rules.def"
};

// How a rule runs: see rules.def.
enum class RuleKind : std::uint8_t { normal, atomic, silent };

// How messages spell a rule named `name` in C++: as the grammar names it, without the "_" that
// a grammar name which is a C++ keyword takes on.
constexpr std::string_view grammar_name(std::string_view name) {
  return name.ends_with('_') ? name.substr(0, name.size() - 1) : name;
}

inline constexpr auto kRuleNames = std::to_array<std::string_view>({
#define TESSARY_RULE(name, kind) grammar_name(#name),
#include "recognizer/rules.def"
});

inline constexpr std::size_t kRuleCount = kRuleNames.size();

inline constexpr std::array<RuleKind, kRuleCount> kRuleKinds = {
#define TESSARY_RULE(name, kind) RuleKind::kind,
#include "recognizer/rules.def"
};

// Display name of a rule: its name as written in the grammar. A token's rule byte may be a
// marked form of a rule instead (see Token), which is no enumerator: it has no name here, and
// reads as an empty name rather than past the table.
constexpr std::string_view rule_name(Rule rule) {
  const auto i = static_cast<std::size_t>(rule);
  return i < kRuleCount ? kRuleNames[i] : std::string_view();
}

constexpr RuleKind rule_kind(Rule rule) { return kRuleKinds[static_cast<std::size_t>(rule)]; }

}  // namespace tessary
