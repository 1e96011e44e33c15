"""The README's examples run as written and print what the README shows.

Every ```python block is saved as a script and run on its own with `python example.py`
in a child process, from the root of the clone, as a reader would run it; where a
```text block follows it directly, that is its exact standard output. Its first line
names the extra it needs, and that extra must provide what it imports. The set-up
block and the demonstration in it, and the command lines of the command's example, run
too; CITATION.cff is held against the installed version and the README's reference.
"""

import ast
import contextlib
import importlib.metadata
import io
import pathlib
import re
import os
import shlex
import shutil
import subprocess
import sys

import pytest

import vorzi

ROOT = pathlib.Path(__file__).resolve().parents[1]
README = (ROOT / "README.md").read_text(encoding="utf-8")


def fenced_blocks(text, name="README.md"):
    """(language, code, first line number of the code, section heading) per fence."""
    blocks, heading, fence = [], "", None
    for number, line in enumerate(text.splitlines(), 1):
        if fence is None:
            if line.startswith("#"):
                heading = line.lstrip("#").strip()
                blocks.append(None)
            elif line.startswith("```"):
                fence = (line[3:].strip(), [], number + 1, heading)
            elif line.strip():
                blocks.append(None)  # prose between blocks
        elif line.startswith("```"):
            blocks.append((fence[0], "\n".join(fence[1]) + "\n", fence[2], fence[3]))
            fence = None
        else:
            fence[1].append(line)
    assert fence is None, f"unclosed code fence in {name}"
    return blocks


def examples(text=README, name="README.md"):
    """A pytest.param (code, line, shown) per ```python block of text, shown the ```text
    block that follows it, if one does."""
    blocks = fenced_blocks(text, name)
    count = {}
    for i, block in enumerate(blocks):
        if block is None or block[0] != "python":
            continue
        _, code, line, heading = block
        after = blocks[i + 1] if i + 1 < len(blocks) else None
        shown = after[1] if after is not None and after[0] == "text" else None
        slug = re.sub(r"[^a-z0-9]+", "-", heading.lower()).strip("-")
        count[slug] = count.get(slug, 0) + 1
        prefix = "" if name == "README.md" else f"{name}:"
        yield pytest.param(code, line, shown, id=f"{prefix}{slug}-{count[slug]}")


EXAMPLES = list(examples())


def run(code, line):
    """Run code in-process as if it stood at its line of README.md; return what it printed."""
    out = io.StringIO()
    compiled = compile("\n" * (line - 1) + code, str(ROOT / "README.md"), "exec")
    with contextlib.redirect_stdout(out):
        exec(compiled, {"__name__": "__main__"})
    return out.getvalue()


def run_script(code, line, where):
    """Run code as the script example.py from the root of the clone; return its output.

    Blank lines before the code keep the line numbers of a traceback those of its page."""
    script = where / "example.py"
    script.write_text("\n" * (line - 1) + code, encoding="utf-8")
    done = subprocess.run([sys.executable, str(script)], cwd=ROOT, capture_output=True,
                          text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_readme_has_examples_with_outputs():
    assert len(EXAMPLES) >= 3
    assert any(p.values[2] is not None for p in EXAMPLES)


@pytest.mark.parametrize("code, line, shown", EXAMPLES)
def test_example(code, line, shown, tmp_path):
    printed = run_script(code, line, tmp_path)
    if shown is not None:
        assert printed == shown


# The distribution that provides each top-level module an example may import.
DISTRIBUTIONS = {"numpy": "numpy", "vorzi": "vorzi", "vorzi_plot": "vorzi", "ase": "ase", "dask": "dask",
                 "distributed": "distributed", "pymatgen": "pymatgen",
                 "matplotlib": "matplotlib", "spglib": "spglib"}


def extras_providing():
    """{distribution: set of extras of vorzi that install it}; "" for the package itself."""
    provided = {"vorzi": {""}}
    for requirement in importlib.metadata.requires("vorzi") or []:
        name = re.match(r"[A-Za-z0-9_.-]+", requirement).group(0).lower()
        extra = re.search(r"""extra\s*==\s*["']([^"']+)["']""", requirement)
        provided.setdefault(name, set()).add(extra.group(1) if extra else "")
    return provided


@pytest.mark.parametrize("code, line, shown", EXAMPLES)
def test_example_names_the_extra_it_needs(code, line, shown):
    check_extra_named(code, line, "README.md")


def check_extra_named(code, line, name):
    """The example's first line names an extra that provides every module it imports."""
    first = code.splitlines()[0]
    named = set(re.findall(r'"\.\[(\w+)\]"', first))
    if first == "# needs nothing beyond the package":
        named = {""}
    assert first.startswith("# needs ") and named, f"{name}:{line}: first line must name its extra"
    imported = set()
    for node in ast.walk(ast.parse(code)):
        if isinstance(node, ast.Import):
            imported |= {alias.name.split(".")[0] for alias in node.names}
        elif isinstance(node, ast.ImportFrom) and node.level == 0:
            imported.add(node.module.split(".")[0])
    provided = extras_providing()
    named.add("")  # an extra installs the package and its dependencies too
    for module in imported:
        if module in sys.stdlib_module_names:
            continue
        extras = provided[DISTRIBUTIONS[module]]
        assert named & extras, f"{name}:{line}: {module} comes with {sorted(extras)}, not {sorted(named)}"


def setup_commands():
    section = README.split("\n## Set-up\n", 1)[1].split("\n## ", 1)[0]
    sh = [b for b in fenced_blocks(section) if b is not None and b[0] == "sh"]
    return [c for c in sh[0][1].splitlines() if c.strip()]


def test_setup_makes_an_environment_then_installs_then_tests():
    # .ci/run runs exactly these lines, in one shell, in a copy of the clone.
    venv, activate, install, tests = setup_commands()
    assert (venv, activate) == ("python3 -m venv .venv", ". .venv/bin/activate")
    assert install.startswith("pip install . && python -c ")
    assert tests == 'pip install ".[test]" && python -m pytest -n auto'


def test_setup_demonstration():
    words = shlex.split(setup_commands()[2])
    code = words[words.index("-c") + 1]
    printed = run(code, 1)
    # The README says it prints the nine ORCF1 points of a = 1.1, b = 1.7, c = 2.9.
    assert ast.literal_eval(printed) == vorzi.kp(7, 1.1, 1.7, 2.9, 90, 90)
    assert len(ast.literal_eval(printed)) == len(vorzi.labels(7)) == 9


def test_citation_file_matches_package_and_readme():
    cff = (ROOT / "CITATION.cff").read_text(encoding="utf-8")
    version = re.search(r"^version: (\S+)$", cff, re.M).group(1)
    doi = re.search(r"^  doi: (\S+)$", cff, re.M).group(1)
    assert version == importlib.metadata.version("vorzi")
    assert f"doi:[{doi}]" in README


def test_version_is_the_distribution_version():
    assert vorzi.__version__ == importlib.metadata.version("vorzi")


def command_lines(section):
    """The vorzi-kpath lines of the command's example (the first sh block of section)."""
    sh = [b for b in fenced_blocks(section) if b is not None and b[0] == "sh"]
    return [c for c in sh[0][1].splitlines() if c.startswith("vorzi-kpath ")]


def test_command_example_runs(tmp_path):
    section = README.split("\n## From a structure file to a band path\n", 1)[1].split("\n## ", 1)[0]
    check_command_example(command_lines(section), EXAMPLES, tmp_path)


def check_command_example(lines, examples, tmp_path):
    """Each command line runs and writes its output; the first writes the KPOINTS text
    whose first lines the Python example reading examples/Si.poscar prints after its
    BandPath line."""
    pytest.importorskip("ase.io")
    assert len(lines) >= 3
    shutil.copytree(ROOT / "examples", tmp_path / "examples")
    bin_dir = pathlib.Path(sys.executable).parent
    env = {**os.environ, "PATH": f"{bin_dir}:{os.environ.get('PATH', '')}"}
    for line in lines:
        done = subprocess.run(["bash", "-euo", "pipefail", "-c", line], cwd=tmp_path, env=env,
                              capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, (line, done.stderr)
        words = shlex.split(line, comments=True)
        if "--output-dir" in words:  # one file per structure, named after it
            directory = tmp_path / words[words.index("--output-dir") + 1]
            fmt = words[words.index("--format") + 1]
            inputs = [p.name for p in (tmp_path / "examples").iterdir() if p.suffix in (".poscar", ".cif")]
            assert sorted(p.name for p in directory.iterdir()) == sorted(f"{n}.{fmt}" for n in inputs)
        else:
            target = line.split(">")[-1].split("#")[0].strip()
            assert (tmp_path / target).stat().st_size > 0, line
    # "the text below": the first line writes the file whose first lines the Python example
    # prints after its BandPath line
    python_example = next(p for p in examples if "examples/Si.poscar" in p.values[0])
    shown = "".join(python_example.values[2].splitlines(True)[2:])
    assert shown.count("\n") >= 8 and (tmp_path / "KPOINTS").read_text().startswith(shown)
