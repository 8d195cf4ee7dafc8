#pragma once
// Conversions of results from C++ to Python.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "bindings/py_ref.hpp"

namespace tessary::py {

Ref new_text(std::string_view text);
Ref new_bool(bool value);
Ref new_optional_text(const std::optional<std::string>& text);

// A new list of convert(item) for each item of `items`, in order. `convert` returns a Ref,
// null with an error set on failure; it may move from the item when `items` is not const.
template <class Range, class Convert>
Ref new_list(Range&& items, Convert&& convert) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(std::size(items))));
  if (!list) return list;
  Py_ssize_t i = 0;
  for (auto&& item : items) {
    Ref converted = convert(item);
    if (!converted) return Ref();
    PyList_SET_ITEM(list.get(), i++, converted.release());
  }
  return list;
}

template <class Range>
Ref new_text_list(const Range& items) {
  return new_list(items, [](const auto& item) { return new_text(std::string_view(item)); });
}

}  // namespace tessary::py
