#pragma once
// The one argument parser of the module's entries and the conversions of arguments from Python
// to C++.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/text_batch.hpp"
#include "bindings/py_instance.hpp"

namespace tessary::py {

// The parameters of one entry, whatever their number: the matching of arguments to names and
// the messages. `qualname` is the name used in messages, e.g. "Schema.merge()" or
// "Schema.__new__()". Parameters [0, required) are required, the rest default to absent.
// Keyword names are interned once, on first use, and matched by identity before equality.
class ParamList {
 public:
  static constexpr std::size_t kMax = 4;

  std::size_t size() const noexcept { return count_; }
  const char* name(std::size_t i) const noexcept { return names_[i]; }

 protected:
  constexpr ParamList(const char* qualname, const char* const* names, std::size_t count,
                      std::size_t required)
      : qualname_(qualname), count_(count), required_(required) {
    for (std::size_t i = 0; i < count; ++i) names_[i] = names[i];
  }

  // Fast-call form. Fills out[0, size()) with borrowed references, null for an absent optional
  // parameter. Returns false with TypeError set.
  bool parse_into(PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
                  PyObject** out) const;
  // Tuple and dict form (type constructor slot).
  bool parse_into(PyObject* args, PyObject* kwargs, PyObject** out) const;

 private:
  bool intern() const;
  // Index of the parameter named `key`, or -1.
  Py_ssize_t find(PyObject* key) const;
  bool place(PyObject* key, PyObject* value, Py_ssize_t nargs, PyObject** out) const;
  bool too_many(Py_ssize_t given) const;
  bool check_missing(Py_ssize_t nargs, PyObject** out) const;

  const char* qualname_;
  std::array<const char*, kMax> names_{};
  std::size_t count_;
  std::size_t required_;
  // Interned-keyword cache: the parameter names as interned str objects, made on the first
  // call (under the interpreter lock) and kept for the life of the process, so that a keyword
  // spelled in the caller's source is found by identity before any string comparison.
  mutable std::array<PyObject*, kMax> interned_{};
};

// The N parameters of one entry. `parse` gives exactly N borrowed references (null for an
// absent optional parameter), or nullopt with TypeError set; taking them apart with a
// structured binding lets the compiler check their number.
template <std::size_t N>
class Params : public ParamList {
 public:
  static_assert(N >= 1 && N <= kMax);
  using Args = std::array<PyObject*, N>;

  constexpr Params(const char* qualname, const char* const (&names)[N], std::size_t required)
      : ParamList(qualname, names, N, required) {}

  // Fast-call form.
  std::optional<Args> parse(PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) const {
    Args out;
    if (!parse_into(args, nargsf, kwnames, out.data())) return std::nullopt;
    return out;
  }
  // Tuple and dict form (type constructor slot).
  std::optional<Args> parse(PyObject* args, PyObject* kwargs) const {
    Args out;
    if (!parse_into(args, kwargs, out.data())) return std::nullopt;
    return out;
  }
};

// Re-raises a pending TypeError as TypeError "argument '{name}': {message}"; other errors are
// left unchanged. Always returns null so callers can `return arg_error(...)`.
PyObject* arg_error(const char* name);

// ---------------------------------------------------------------------------------------------
// Conversions (Python to C++). Each returns nullopt/null with a Python error set on failure;
// the messages are the unwrapped ones, callers wrap them with `arg_error` where the argument
// has a name.

// The type's qualified name ("int", "dict", ...).
std::string type_name(PyObject* object);

// Sets TypeError "'{found}' object cannot be cast as '{wanted}'".
void raise_cast_error(PyObject* object, const char* wanted);

// A str (or subclass) as UTF-8. The view stays valid as long as `object` lives.
std::optional<std::string_view> to_text(PyObject* object);

// Any sequence except a str, each element a text.
std::optional<std::vector<std::string>> to_text_list(PyObject* object);

// The texts of to_text_list without copying them: views of the elements' UTF-8 forms, each
// with a reference to its element as its keeper. The views stay valid while this object
// lives, with or without the interpreter lock; it must be destroyed with the lock held.
struct BorrowedTexts {
  BorrowedTexts() = default;
  BorrowedTexts(BorrowedTexts&&) noexcept = default;
  BorrowedTexts& operator=(BorrowedTexts&&) = delete;
  ~BorrowedTexts();

  batch::TextBatch texts;
};
std::optional<BorrowedTexts> to_borrowed_texts(PyObject* object);

// None (or null, an absent argument) gives an empty optional; otherwise an int in [0, 2^64).
// The outer optional is empty on failure.
std::optional<std::optional<std::uint64_t>> to_optional_u64(PyObject* object);

// An int in [0, 2^64).
std::optional<std::uint64_t> to_u64(PyObject* object);

// The wrapper behind an instance of `type` (take a borrow of `->borrow` while reading
// `->value`); `class_name` names the class in the error message.
template <class T>
Instance<T>* to_instance(PyObject* object, PyTypeObject* type, const char* class_name) {
  if (type != nullptr && PyObject_TypeCheck(object, type)) return instance<T>(object);
  raise_cast_error(object, class_name);
  return nullptr;
}

// Converts argument `i` of `params` with `convert`, wrapping a TypeError with its name.
// Usage: auto query = convert_arg(params, 0, out[0], to_text);
template <class Convert>
auto convert_arg(const ParamList& params, std::size_t i, PyObject* object, Convert&& convert)
    -> decltype(convert(object)) {
  auto result = convert(object);
  if (!result) arg_error(params.name(i));
  return result;
}

}  // namespace tessary::py
