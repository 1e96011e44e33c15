// Pickling of the module's functions by reference, for every function in its namespace.
#include "bindings.h"

namespace py = pybind11;

namespace vorzi {

// A pybind11 function is a builtin whose __self__ is a capsule holding its C++ record, so
// pickle reduces vorzi.kp to getattr(<capsule>, "kp") and then fails on the capsule.
// Here one reducer for the capsule type goes into copyreg.dispatch_table, which pickle,
// cloudpickle and multiprocessing all consult. At pickling time it looks through the
// module's namespace: a capsule that is the __self__ of one of its functions reduces to
// __import__("vorzi"), so the function unpickles as getattr(vorzi, "kp"), the very same
// object. Functions bound after this call, or added to the namespace later, are covered
// alike. Any other capsule goes to the reducer registered for the type before this one,
// if there was one, or gets the interpreter's own refusal, exactly as without vorzi.
// A reducer another library registers for the type after this one replaces it.
void install_pickling(py::module_& m) {
    py::dict table = py::module_::import("copyreg").attr("dispatch_table");
    py::object capsule_type =
        py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyCapsule_Type));
    py::object previous = table.attr("get")(capsule_type);  // None when there is none
    py::module_ builtins = py::module_::import("builtins");
    py::object import = builtins.attr("__import__");
    py::object default_reduce = builtins.attr("object").attr("__reduce_ex__");
    py::object name = m.attr("__name__");
    py::object module = m;
    table[capsule_type] = py::cpp_function(
        [module, previous, import, default_reduce, name](py::object capsule) -> py::object {
            py::dict names = module.attr("__dict__");
            for (auto item : names) {
                PyObject* value = item.second.ptr();
                if (PyCFunction_Check(value) && PyCFunction_GET_SELF(value) == capsule.ptr()) {
                    return py::make_tuple(import, py::make_tuple(name));
                }
            }
            if (!previous.is_none()) {
                return previous(capsule);
            }
            return default_reduce(capsule, 2);  // for a capsule: TypeError, cannot pickle
        });
}

}  // namespace vorzi
