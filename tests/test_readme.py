"""The README's examples run as written and print what the README shows.

Every ```python block is run on its own, in a fresh namespace, as a reader would paste
it; where a ```text block follows it directly, that is its exact standard output. The
demonstration in the first set-up command is run too, and CITATION.cff is held against
the installed version and the README's reference.
"""

import ast
import contextlib
import importlib.metadata
import io
import pathlib
import re
import shlex

import pytest

import vorzi

ROOT = pathlib.Path(__file__).resolve().parents[1]
README = (ROOT / "README.md").read_text(encoding="utf-8")


def fenced_blocks(text):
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
    assert fence is None, "unclosed code fence in README.md"
    return blocks


def examples():
    blocks = fenced_blocks(README)
    count = {}
    for i, block in enumerate(blocks):
        if block is None or block[0] != "python":
            continue
        _, code, line, heading = block
        after = blocks[i + 1] if i + 1 < len(blocks) else None
        shown = after[1] if after is not None and after[0] == "text" else None
        slug = re.sub(r"[^a-z0-9]+", "-", heading.lower()).strip("-")
        count[slug] = count.get(slug, 0) + 1
        yield pytest.param(code, line, shown, id=f"{slug}-{count[slug]}")


EXAMPLES = list(examples())


def run(code, line):
    """Run code as if it stood at its line of README.md; return what it printed."""
    out = io.StringIO()
    compiled = compile("\n" * (line - 1) + code, str(ROOT / "README.md"), "exec")
    with contextlib.redirect_stdout(out):
        exec(compiled, {"__name__": "__main__"})
    return out.getvalue()


def test_readme_has_examples_with_outputs():
    assert len(EXAMPLES) >= 3
    assert any(p.values[2] is not None for p in EXAMPLES)


@pytest.mark.parametrize("code, line, shown", EXAMPLES)
def test_example(code, line, shown):
    printed = run(code, line)
    if shown is not None:
        assert printed == shown


def setup_commands():
    section = README.split("\n## Set-up\n", 1)[1].split("\n## ", 1)[0]
    sh = [b for b in fenced_blocks(section) if b is not None and b[0] == "sh"]
    return [c for c in sh[0][1].splitlines() if c.strip()]


def test_setup_is_two_commands_install_then_tests():
    # .ci/run runs exactly these two lines.
    install, tests = setup_commands()
    assert install.startswith("pip install . && python -c ")
    assert tests == 'pip install ".[test]" && python -m pytest'


def test_setup_demonstration():
    words = shlex.split(setup_commands()[0])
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
