"""Sphinx configuration of vorzi's documentation site.

Build it from the root of the clone, after pip install ".[docs]":

    python -m sphinx -W --keep-going -b html docs docs/_build/html

The API pages come from the docstrings of the installed extension vorzi and of
plot/vorzi_plot.py; the command's reference from cli/vorzi_kpath.py's parser; the gallery
runs docs/examples/*.py and keeps the pictures they draw.
"""

import pathlib
import sys

import matplotlib

matplotlib.use("Agg")  # the gallery draws into files; no display is needed

import vorzi

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
# The pure-Python modules from the tree (the extension is the installed one), and the
# local extension that renders the command's parser.
for path in (ROOT / "cli", ROOT / "plot", HERE / "_ext"):
    sys.path.insert(0, str(path))

project = "vorzi"
author = "The vorzi developers"
copyright = "the vorzi developers, MIT licence"
release = vorzi.__version__
version = release

extensions = [
    "sphinx.ext.autodoc",
    "numpydoc",
    "myst_parser",
    "sphinx_gallery.gen_gallery",
    "vorzi_kpath_reference",
]

source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
exclude_patterns = ["_build", "examples", "gallery/*.py", "gallery/*.ipynb", "gallery/*.zip", "gallery/*.json"]
root_doc = "index"

# MyST: GitHub-style anchors for the headings of the guide pages, so that a link such as
# classification.md#crystals-the-space-group-decides resolves, and a broken one warns.
myst_heading_anchors = 3
myst_enable_extensions = ["dollarmath"]

# autodoc and numpydoc: the API pages list every public name; numpydoc renders the
# docstrings' sections and checks that each has the sections it must have.
autodoc_default_options = {"members": True, "undoc-members": True}
autodoc_member_order = "bysource"
autodoc_docstring_signature = True
numpydoc_show_class_members = False
numpydoc_class_members_toctree = False
numpydoc_xref_param_type = False
numpydoc_validation_checks = {"GL08"}  # every public object has a docstring

sphinx_gallery_conf = {
    "examples_dirs": "examples",
    "gallery_dirs": "gallery",
    "filename_pattern": r"/plot_",
    "download_all_examples": False,
    "remove_config_comments": True,
    "matplotlib_animations": False,
    "image_scrapers": ("matplotlib",),
    "within_subsection_order": "FileNameSortKey",
    "show_memory": False,
    "line_numbers": False,
    "reset_modules_order": "both",
    "min_reported_time": 3600,
}

html_theme = "pydata_sphinx_theme"
html_title = f"vorzi {release}"
html_static_path = []
html_theme_options = {
    "navigation_with_keys": False,
    "show_toc_level": 2,
    "footer_start": ["copyright"],
    "footer_end": ["sphinx-version"],
}
html_show_sourcelink = False
