"""Pickling: every function of the module pickles by reference and comes back as the
same object, with every protocol and with cloudpickle; nothing else in the process
pickles differently for it."""

import datetime
import pickle
import subprocess
import sys
import textwrap

import pytest

import vorzi

cloudpickle = pytest.importorskip("cloudpickle")

# Every callable in the namespace at collection time, so functions added to the module
# later are covered without being named here.
FUNCTIONS = sorted(name for name, value in vars(vorzi).items()
                   if callable(value) and not isinstance(value, type))

PICKLERS = [pytest.param(lambda f, p=p: pickle.loads(pickle.dumps(f, p)), id=f"protocol-{p}")
            for p in range(pickle.HIGHEST_PROTOCOL + 1)]
PICKLERS.append(pytest.param(lambda f: cloudpickle.loads(cloudpickle.dumps(f)), id="cloudpickle"))

# An unrelated capsule from the standard library.
CAPSULE = datetime.datetime_CAPI


def test_functions_found():
    assert {"kp", "kpuni", "kpeuni", "kps", "kpstack", "labels"} <= set(FUNCTIONS)


@pytest.mark.parametrize("round_trip", PICKLERS)
@pytest.mark.parametrize("name", FUNCTIONS)
def test_function_comes_back_as_itself(name, round_trip):
    function = getattr(vorzi, name)
    assert round_trip(function) is function


def test_pickles_by_reference():
    # The module's name and the function's, nothing of the C++ record.
    data = pickle.dumps(vorzi.kpstack, 0)
    assert b"vorzi" in data and b"kpstack" in data and len(data) < 100


def run(code):
    """The lines that code prints in a fresh interpreter."""
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], check=True,
                          capture_output=True, text=True, timeout=60)
    return done.stdout.splitlines()


REFUSALS = """
    import datetime, pickle, cloudpickle
    for dumps in [lambda c, p=p: pickle.dumps(c, p) for p in range(pickle.HIGHEST_PROTOCOL + 1)] \\
            + [cloudpickle.dumps]:
        try:
            dumps(datetime.datetime_CAPI)
        except Exception as error:
            print(type(error).__name__, error)
        else:
            print("pickled")
"""


def test_unrelated_capsule_still_refuses_as_without_vorzi():
    without = run("import sys\n" + textwrap.dedent(REFUSALS) + "print('vorzi' in sys.modules)")
    assert without[-1] == "False"
    assert set(without[:-1]) == {"TypeError cannot pickle 'PyCapsule' object"}
    with_vorzi = run("import vorzi\n" + textwrap.dedent(REFUSALS))
    assert with_vorzi == without[:-1]


def test_unrelated_capsule_refuses_in_this_process():
    with pytest.raises(TypeError, match="^cannot pickle 'PyCapsule' object$"):
        pickle.dumps(CAPSULE)


def test_reducer_registered_before_is_kept():
    # Another library's reducer for the capsule type, registered before vorzi is imported,
    # still handles that library's capsules; vorzi's functions pickle as themselves.
    printed = run("""
        import copyreg, datetime, pickle, cloudpickle
        def foreign(capsule):
            if capsule is datetime.datetime_CAPI:
                return (str, ("the foreign reducer",))
            raise TypeError("not a capsule of the foreign library")
        copyreg.pickle(type(datetime.datetime_CAPI), foreign)
        import vorzi
        print(pickle.loads(pickle.dumps(datetime.datetime_CAPI)))
        print(cloudpickle.loads(cloudpickle.dumps(datetime.datetime_CAPI)))
        print(pickle.loads(pickle.dumps(vorzi.kp)) is vorzi.kp)
        print(cloudpickle.loads(cloudpickle.dumps(vorzi.kpstack)) is vorzi.kpstack)
        import _socket
        try:
            pickle.dumps(_socket.CAPI)
        except TypeError as error:
            print(error)
    """)
    assert printed == ["the foreign reducer", "the foreign reducer", "True", "True",
                       "not a capsule of the foreign library"]


def test_import_stays_light():
    printed = run("""
        import sys
        before = set(sys.modules)
        import vorzi
        print(sorted(set(sys.modules) - before))
    """)
    assert printed == ["['vorzi']"]
