"""The docstrings that help() shows: every public name of vorzi and vorzi_plot has the
numpydoc sections Parameters, Returns, Raises and Examples, and every example runs as a
doctest and prints what it shows."""

import doctest
import inspect
import re

import pytest

import vorzi

SECTIONS = ("Parameters", "Returns", "Raises", "Examples")


def public_names():
    """(qualified name, object) of every public function, class, method and attribute."""
    names = []
    for name in sorted(dir(vorzi)):
        obj = getattr(vorzi, name)
        if name.startswith("_") or not (callable(obj) or inspect.isclass(obj)):
            continue
        names.append((f"vorzi.{name}", obj))
        if inspect.isclass(obj):  # its own members; those inherited (tuple's count, ...) are not its
            for member, value in vars(obj).items():
                if not member.startswith("_"):
                    names.append((f"vorzi.{name}.{member}", value))
    plot = pytest.importorskip("vorzi_plot")
    names += [(f"vorzi_plot.{name}", getattr(plot, name)) for name in plot.__all__]
    return names


NAMES = public_names()


def docstring(name, obj):
    """The docstring without the signature line the binding library puts first."""
    text = (obj.__doc__ or "").lstrip("\n")
    if text.startswith(name.rsplit(".", 1)[1] + "("):
        text = text.split("\n", 1)[1].lstrip("\n") if "\n" in text else ""
    return inspect.cleandoc(text)


def test_every_kind_of_public_name_is_checked():
    names = {name for name, _ in NAMES}
    assert {"vorzi.kp", "vorzi.classify", "vorzi.bandpath", "vorzi.Classification.points",
            "vorzi.BandPath.kpts", "vorzi.BandPath.vasp", "vorzi.LadderRung.symbol",
            "vorzi_plot.plot_zone"} <= names
    assert "vorzi.LadderRung.count" not in names  # tuple's


@pytest.mark.parametrize("name, obj", NAMES, ids=[name for name, _ in NAMES])
def test_numpydoc_sections(name, obj):
    text = docstring(name, obj)
    headings = re.findall(r"^(\w[\w ]*)\n-+$", text, re.M)
    assert [h for h in headings if h in SECTIONS] == list(SECTIONS), f"{name}: sections {headings}"
    summary = text.split("\n\n", 1)[0].strip()
    assert summary and summary not in SECTIONS, f"{name}: no summary"
    for section in SECTIONS:
        body = text.split(f"{section}\n{'-' * len(section)}\n", 1)[1]
        body = re.split(r"^\w[\w ]*\n-+$", body, maxsplit=1, flags=re.M)[0]
        assert body.strip(), f"{name}: {section} is empty"
    assert ">>> " in text.split("Examples\n--------\n", 1)[1], f"{name}: no example"


@pytest.mark.parametrize("name, obj", NAMES, ids=[name for name, _ in NAMES])
def test_examples_run(name, obj):
    if name.startswith("vorzi_plot."):
        matplotlib = pytest.importorskip("matplotlib")
        matplotlib.use("Agg")
    test = doctest.DocTestParser().get_doctest(docstring(name, obj), {}, name, None, 0)
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    out = []
    runner.run(test, out=out.append)
    assert runner.failures == 0, "".join(out)
    assert runner.tries >= 1
