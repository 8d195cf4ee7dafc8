#pragma once
// The text of the module's reprs.
#include <string>
#include <string_view>

namespace tessary::py {

// The repr form of a list of texts: ["a", "b\n"] with the escapes of the module's reprs
// (backslash before " and \, \n \r \t \0, \u{..} for non-printable and combining characters).
std::string repr_text(std::string_view text);
template <class Range>
std::string repr_text_list(const Range& items) {
  std::string out = "[";
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ", ";
    first = false;
    out += repr_text(std::string_view(item));
  }
  out += "]";
  return out;
}

}  // namespace tessary::py
