// The caller's scalars and short sequences (arguments.h).
#include "arguments.h"

#include <climits>
#include <string>

namespace py = pybind11;

namespace vorzi {

bool pending_error_is_callers_own() {
    return !PyErr_ExceptionMatches(PyExc_Exception) || PyErr_ExceptionMatches(PyExc_MemoryError);
}

void conversion_error(const char* message) {
    if (pending_error_is_callers_own()) throw py::error_already_set();
    py::error_already_set cause;
    py::raise_from(cause, PyExc_TypeError, message);
    throw py::error_already_set();
}

double real_argument(const py::handle& obj, const char* message) {
    PyObject* p = obj.ptr();
    if (PyFloat_Check(p)) return PyFloat_AS_DOUBLE(p);
    if (PyUnicode_Check(p) || PyBytes_Check(p) || PyByteArray_Check(p)) throw py::type_error(message);
    const double v = PyFloat_AsDouble(p);  // __float__, or __index__
    if (v == -1.0 && PyErr_Occurred()) conversion_error(message);
    return v;
}

bool truth_argument(const py::handle& obj, const char* message) {
    const int v = PyObject_IsTrue(obj.ptr());
    if (v < 0) conversion_error(message);
    return v == 1;
}

long long integer_argument(const py::handle& obj, const char* message) {
    PyObject* p = obj.ptr();
    if (PyBool_Check(p) || !PyIndex_Check(p)) throw py::type_error(message);
    const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(p));
    if (!index) conversion_error(message);
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) conversion_error(message);
    if (overflow != 0) return overflow > 0 ? LLONG_MAX : LLONG_MIN;
    return v;
}

std::vector<py::object> first_items(const py::handle& obj, std::size_t most, const char* message) {
    const py::object it = py::reinterpret_steal<py::object>(PyObject_GetIter(obj.ptr()));
    if (!it) conversion_error(message);
    std::vector<py::object> out;
    while (out.size() <= most) {
        PyObject* item = PyIter_Next(it.ptr());
        if (item == nullptr) {
            if (PyErr_Occurred()) conversion_error(message);
            break;
        }
        out.push_back(py::reinterpret_steal<py::object>(item));
    }
    return out;
}

}  // namespace vorzi
