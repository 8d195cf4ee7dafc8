#pragma once
// Schemas of numbered and near-duplicate names, and queries of up to 64 KiB full of unknown names
// close to them: the "did you mean" searches where many candidates lie near the limit of 3 edits.
//
// A schema of `count` names has `count` labels, `count` relationship types and a label "Item"
// with `count` property keys, all of one style: numbered (Label00042, TYPE_00042, prop00042: the
// same prefix and digits that differ) or near-duplicate (CustomerAddress42, HAS_ADDRESS_42,
// address_line_42: a long shared stem and a number of varying length). The unknown names of the
// cases:
//   near:   a numbered name with a letter of its stem left out, numbers past the list (every
//           candidate 2 or more edits away, many of them 2 or 3);
//   within: the same names with numbers in the list (a candidate 1 edit away);
//   far:    two letters of the stem replaced, numbers past the list (many candidates at 3 or 4,
//           few within);
// for labels, relationship types and property keys.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "schema.hpp"
#include "worst_cases.hpp"

namespace tessary::bench {

enum class NameStyle { Numbered, NearDuplicate };

// The formats of a style's names: label, relationship type, property key; then the unknown ones
// with a letter left out and with two replaced.
struct NameFormats {
  const char* label;
  const char* type;
  const char* key;
  const char* label_near;
  const char* type_near;
  const char* key_near;
  const char* label_far;
  const char* type_far;
  const char* key_far;
};

inline const NameFormats& name_formats(NameStyle style) {
  static const NameFormats numbered = {"Label%05d", "TYPE_%05d", "prop%05d",
                                       "Labe%05d",  "TYPE%05d",  "prp%05d",
                                       "Lqbxl%05d", "TYQX_%05d", "pqxp%05d"};
  static const NameFormats near_duplicate = {
      "CustomerAddress%d", "HAS_ADDRESS_%d", "address_line_%d",
      "CustomerAdress%d",  "HAS_ADRESS_%d",  "adress_line_%d",
      "CustomqrAddrxss%d", "HAS_ADDQXSS_%d", "address_lqnx_%d"};
  return style == NameStyle::Numbered ? numbered : near_duplicate;
}

inline std::string format_name(const char* format, std::size_t i) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, static_cast<int>(i));
  return buffer;
}

inline Schema numbered_schema(NameStyle style, std::size_t count) {
  const NameFormats& f = name_formats(style);
  Schema schema;
  PropertySet keys;
  for (std::size_t i = 0; i < count; ++i) keys.insert(format_name(f.key, i));
  schema.insert_node("Item", std::move(keys));
  for (std::size_t i = 0; i < count; ++i) schema.insert_node(format_name(f.label, i), {"name"});
  for (std::size_t i = 0; i < count; ++i) {
    schema.insert_relationship(format_name(f.type, i), "Item", "Item", {"since"});
  }
  return schema;
}

// The cases for a schema of `count` names: each a 64 KiB query of unknown names.
inline std::vector<WorstCase> numbered_cases(NameStyle style, std::size_t count) {
  const NameFormats& f = name_formats(style);
  struct Kind {
    const char* name;
    const char* label;
    const char* type;
    const char* key;
    bool past;  // numbers past the list, else in it
  };
  const Kind kinds[] = {{"near", f.label_near, f.type_near, f.key_near, true},
                        {"within", f.label_near, f.type_near, f.key_near, false},
                        {"far", f.label_far, f.type_far, f.key_far, true}};
  std::vector<WorstCase> cases;
  for (const Kind& kind : kinds) {
    auto number = [count, past = kind.past](std::size_t i) { return past ? count + i : i % count; };
    cases.push_back({nullptr, [kind, number] {
                       return fill("MATCH ", ",", " RETURN 1", [&](std::size_t i) {
                         return "(:" + format_name(kind.label, number(i)) + ")";
                       });
                     }});
    cases.push_back({nullptr, [kind, number] {
                       return fill("MATCH (a:Item)", "", " RETURN a", [&](std::size_t i) {
                         return "-[:" + format_name(kind.type, number(i)) + "]-()";
                       });
                     }});
    cases.push_back({nullptr, [kind, number] {
                       return fill("MATCH (n:Item) RETURN ", ",", "", [&](std::size_t i) {
                         return "n." + format_name(kind.key, number(i));
                       });
                     }});
  }
  static const char* const kNames[] = {"near_labels",   "near_types",   "near_keys",
                                       "within_labels", "within_types", "within_keys",
                                       "far_labels",    "far_types",    "far_keys"};
  for (std::size_t k = 0; k < cases.size(); ++k) cases[k].name = kNames[k];
  return cases;
}

}  // namespace tessary::bench
