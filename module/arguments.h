// The caller's scalars and short sequences, read so that an error of the caller's own
// (KeyboardInterrupt, MemoryError, any BaseException that is no Exception) raised by the
// value while it is read (__bool__, __float__, __index__, __len__, __iter__, ...)
// propagates as itself; every other error of the reading is the module's TypeError naming
// the argument, the original chained as its cause. Call with the GIL held.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#include <pybind11/eigen.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace vorzi {

// Whether the error pending (PyErr_Occurred) is one the caller's own code raised that no
// conversion may turn into another: a BaseException that is no Exception, or MemoryError.
bool pending_error_is_callers_own();

// Throws the pending error as it is where it is the caller's own; otherwise clears it and
// throws TypeError(message) with it as the cause.
[[noreturn]] void conversion_error(const char* message);

// A real number: a float, an int or anything with __float__ or __index__, never a str or
// bytes; TypeError(message) for anything else.
double real_argument(const pybind11::handle& obj, const char* message);

// The truth value of obj, bool(obj); TypeError(message) where it has none.
bool truth_argument(const pybind11::handle& obj, const char* message);

// An integer: an int or anything with __index__ (never a bool, float or str), clipped to
// the range of long long; TypeError(message) for anything else.
long long integer_argument(const pybind11::handle& obj, const char* message);

// The first items of an iterable, at most `most` + 1 of them (one more than the most an
// argument may hold, to tell "too many" without reading an endless iterator to its end);
// TypeError(message) where obj is not iterable or its iteration fails.
std::vector<pybind11::object> first_items(const pybind11::handle& obj, std::size_t most, const char* message);

// An argument of a bound function read by the binding library's own rules (a float, an
// int, a bool, a NumPy array of float32 for an Eigen matrix), with one difference: an
// error of the caller's own raised while reading propagates as itself, where the library
// would drop it and report the call as incompatible. The signature shows T's name.
template <class T>
struct Guarded {
    T value;
};

}  // namespace vorzi

namespace pybind11 {
namespace detail {

// Numbers: pybind11's arithmetic conversion (cast.h) step for step.
template <class T>
struct type_caster<vorzi::Guarded<T>, enable_if_t<std::is_arithmetic<T>::value && !std::is_same<T, bool>::value>> {
    PYBIND11_TYPE_CASTER(vorzi::Guarded<T>, make_caster<T>::name);

    bool load(handle src, bool convert) {
        if (!src) return false;
        if constexpr (std::is_floating_point<T>::value) {
            if (!convert && !PyFloat_Check(src.ptr())) return false;
            const double v = PyFloat_AsDouble(src.ptr());
            if (v == -1.0 && PyErr_Occurred()) return retry(src, convert);
            value.value = static_cast<T>(v);
        } else {
            static_assert(std::is_same<T, long long>::value, "integers are read as long long");
            if (PyFloat_Check(src.ptr()) || (!convert && !PyLong_Check(src.ptr()) && !PyIndex_Check(src.ptr()))) {
                return false;
            }
            const long long v = PyLong_AsLongLong(src.ptr());
            if (v == -1 && PyErr_Occurred()) return retry(src, convert);
            value.value = v;
        }
        return true;
    }

    static handle cast(const vorzi::Guarded<T>& src, return_value_policy policy, handle parent) {
        return make_caster<T>::cast(src.value, policy, parent);
    }

  private:
    // The conversion raised: the caller's own error propagates; any other is dropped and,
    // converting, the number's own float() or int() is tried once more.
    bool retry(handle src, bool convert) {
        if (vorzi::pending_error_is_callers_own()) throw error_already_set();
        PyErr_Clear();
        if (!convert || PyNumber_Check(src.ptr()) == 0) return false;
        const object tmp = reinterpret_steal<object>(std::is_floating_point<T>::value ? PyNumber_Float(src.ptr())
                                                                                       : PyNumber_Long(src.ptr()));
        if (!tmp && vorzi::pending_error_is_callers_own()) throw error_already_set();
        PyErr_Clear();
        return load(tmp, false);
    }
};

// bool: pybind11's conversion (True, False, NumPy's bools; converting, None and __bool__).
template <>
struct type_caster<vorzi::Guarded<bool>> {
    PYBIND11_TYPE_CASTER(vorzi::Guarded<bool>, make_caster<bool>::name);

    bool load(handle src, bool convert) {
        if (!src) return false;
        if (src.ptr() == Py_True || src.ptr() == Py_False) {
            value.value = src.ptr() == Py_True;
            return true;
        }
        const char* type = Py_TYPE(src.ptr())->tp_name;
        if (!convert && std::strcmp("numpy.bool", type) != 0 && std::strcmp("numpy.bool_", type) != 0) return false;
        int res = -1;
        if (src.is_none()) {
            res = 0;
        } else if (PyNumberMethods* n = Py_TYPE(src.ptr())->tp_as_number; n != nullptr && n->nb_bool != nullptr) {
            res = n->nb_bool(src.ptr());
        }
        if (res == 0 || res == 1) {
            value.value = res != 0;
            return true;
        }
        if (PyErr_Occurred() && vorzi::pending_error_is_callers_own()) throw error_already_set();
        PyErr_Clear();
        return false;
    }

    static handle cast(const vorzi::Guarded<bool>& src, return_value_policy policy, handle parent) {
        return make_caster<bool>::cast(src.value, policy, parent);
    }
};

// Eigen matrices: NumPy's reading of the argument and its cast to the matrix's scalars
// done first, guarded, then pybind11's conversion of the array that results (which can no
// longer call into the caller's objects).
template <class M>
struct type_caster<vorzi::Guarded<M>, enable_if_t<is_eigen_dense_plain<M>::value>> {
    PYBIND11_TYPE_CASTER(vorzi::Guarded<M>, make_caster<M>::name);

    bool load(handle src, bool convert) {
        using Scalar = typename M::Scalar;
        if (!convert && !isinstance<array_t<Scalar>>(src)) return false;
        const auto& api = npy_api::get();
        object buf = reinterpret_steal<object>(api.PyArray_FromAny_(src.ptr(), nullptr, 0, 0, npy_api::NPY_ARRAY_ENSUREARRAY_, nullptr));
        if (!buf) return dropped();
        const object cast = reinterpret_steal<object>(api.PyArray_FromAny_(
            buf.ptr(), dtype::of<Scalar>().release().ptr(), 0, 0,
            npy_api::NPY_ARRAY_ENSUREARRAY_ | npy_api::NPY_ARRAY_FORCECAST_, nullptr));
        if (!cast) return dropped();
        make_caster<M> inner;
        if (!inner.load(cast, convert)) return false;
        value.value = std::move(cast_op<M&&>(std::move(inner)));
        return true;
    }

    static handle cast(const vorzi::Guarded<M>& src, return_value_policy policy, handle parent) {
        return make_caster<M>::cast(src.value, policy, parent);
    }

  private:
    static bool dropped() {
        if (vorzi::pending_error_is_callers_own()) throw error_already_set();
        PyErr_Clear();
        return false;
    }
};

}  // namespace detail
}  // namespace pybind11
