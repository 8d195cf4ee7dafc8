/*
 * Builds new Python objects for results from C++ values: UTF-8 text, the bool singletons, and None
 * for an absent optional text.
 */
#include "bindings/py_convert.hpp"

namespace tessary::py {

Ref new_text(std::string_view text) {
  return Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

Ref new_bool(bool value) { return Ref::borrow(value ? Py_True : Py_False); }

Ref new_optional_text(const std::optional<std::string>& text) {
  if (!text) return Ref::borrow(Py_None);
  return new_text(*text);
}

}  // namespace tessary::py
