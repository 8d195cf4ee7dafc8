#pragma once
// The Python class CypherGenerator: random Cypher queries drawn from a schema.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace tessary::py {

// Creates the type (once per process) and adds it to the module as "CypherGenerator".
int add_generator_class(PyObject* module);

}  // namespace tessary::py
