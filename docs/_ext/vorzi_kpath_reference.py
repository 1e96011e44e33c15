"""The directive ``vorzi-kpath-reference``: the command's reference, from its own parser.

It imports vorzi_kpath, builds the parser the command runs with (vorzi_kpath.parser())
and writes its usage, description, every argument with its help text and its epilog, so
that the page and ``vorzi-kpath --help`` cannot drift apart.
"""

import argparse

from docutils import nodes
from docutils.statemachine import StringList
from sphinx.util.docutils import SphinxDirective


def invocation(action: argparse.Action) -> str:
    """How an argument is written on the command line: '--npoints NPOINTS', 'FILE ...'."""
    if not action.option_strings:
        return f"{action.metavar or action.dest} ..." if action.nargs in ("*", "+") else str(action.metavar)
    if action.nargs == 0:
        return ", ".join(action.option_strings)
    metavar = action.metavar or action.dest.upper()
    if action.nargs == "?":
        metavar = f"[{metavar}]"
    return ", ".join(f"{option} {metavar}" for option in action.option_strings)


def escape(text: str) -> str:
    return text.replace("\\", "\\\\").replace("*", "\\*").replace("`", "\\`").replace("|", "\\|")


class KpathReference(SphinxDirective):
    has_content = False

    def run(self):
        import vorzi_kpath

        parser = vorzi_kpath.parser()
        usage = parser.format_usage().strip()
        lines = [".. code-block:: text", "", *("   " + line for line in usage.splitlines()), ""]
        lines += [escape(parser.description or ""), ""]
        for action in parser._actions:
            lines.append(f"``{invocation(action)}``")
            text = escape(action.help or "")
            if action.choices and action.metavar and action.option_strings and action.dest != "format":
                text += f" Choices: {', '.join(f'``{c}``' for c in action.choices if c != 'auto')}."
            lines += [f"   {text}", ""]
        lines += [escape(parser.epilog or ""), ""]
        container = nodes.section()
        container.document = self.state.document
        self.state.nested_parse(StringList(lines, source="vorzi_kpath.parser()"), self.content_offset, container)
        return container.children


def setup(app):
    app.add_directive("vorzi-kpath-reference", KpathReference)
    return {"parallel_read_safe": True, "parallel_write_safe": True, "version": "1"}
