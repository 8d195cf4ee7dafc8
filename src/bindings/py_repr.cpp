#include "bindings/py_repr.hpp"

#include <cstdint>

#include <utf8proc.h>

namespace tessary::py {

namespace {

// Characters written as they are in a repr: everything except control, format, surrogate,
// private-use and unassigned characters, line and paragraph separators and spaces other than
// the ASCII space.
bool is_printable(utf8proc_int32_t c) {
  if (c == ' ') return true;
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_ZS:
      return false;
    default:
      return true;
  }
}

// Combining (grapheme-extending) characters; the emoji skin-tone modifiers extend a cluster
// but are not combining characters.
bool is_grapheme_extend(utf8proc_int32_t c) {
  if (c >= 0x1F3FB && c <= 0x1F3FF) return false;
  return utf8proc_get_property(c)->boundclass == UTF8PROC_BOUNDCLASS_EXTEND;
}

void append_hex_escape(std::string& out, std::uint32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
  out += buffer;
}

}  // namespace

std::string repr_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t pos = 0;
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  while (pos < size) {
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t length = utf8proc_iterate(bytes + pos, size - pos, &c);
    if (length <= 0) {  // not UTF-8 (cannot come from a Python str): show the byte
      append_hex_escape(out, bytes[pos]);
      ++pos;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (is_grapheme_extend(c) || !is_printable(c)) {
          append_hex_escape(out, static_cast<std::uint32_t>(c));
        } else {
          out.append(text.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(length)));
        }
    }
    pos += length;
  }
  out += '"';
  return out;
}

}  // namespace tessary::py
