"""The examples of the documentation site's pages (docs/index.md, docs/guide/*.md) run as
written and print what the pages show, by the rules of the README's (tests/test_readme.py):
each ```python block runs as a script from the root of the clone, its output compared with
the ```text block after it, its first line naming the extra it needs; the command lines of
the command's page run too."""

import pathlib

import pytest

from test_readme import check_command_example, check_extra_named, command_lines, examples, run_script

ROOT = pathlib.Path(__file__).resolve().parents[1]
PAGES = {path.relative_to(ROOT).as_posix(): path.read_text(encoding="utf-8")
         for path in [ROOT / "docs" / "index.md", *sorted((ROOT / "docs" / "guide").glob("*.md"))]}
EXAMPLES = [example for name, text in PAGES.items() for example in examples(text, name)]


def test_pages_have_examples_with_outputs():
    assert len(EXAMPLES) >= 20
    assert sum(p.values[2] is not None for p in EXAMPLES) >= 20


@pytest.mark.parametrize("code, line, shown", EXAMPLES)
def test_example(code, line, shown, tmp_path):
    printed = run_script(code, line, tmp_path)
    if shown is not None:
        assert printed == shown


@pytest.mark.parametrize("code, line, shown", EXAMPLES)
def test_example_names_the_extra_it_needs(code, line, shown):
    check_extra_named(code, line, "docs")


def test_command_example_runs(tmp_path):
    name = "docs/guide/from-a-file.md"
    check_command_example(command_lines(PAGES[name]), list(examples(PAGES[name], name)), tmp_path)
