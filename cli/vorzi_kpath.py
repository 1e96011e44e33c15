"""vorzi-kpath: the band path of a structure file, as the input that a DFT code reads.

    vorzi-kpath POSCAR > KPOINTS
    vorzi-kpath si.cif --format qe --density 40 >> pw.in

Reads any structure file that ASE reads (ASE comes with the extra: pip install "vorzi[io]"),
classifies the crystal with its atoms (vorzi.classify), samples the convention's path in
the file's own cell (vorzi.bandpath) and writes one format to standard output: a VASP
line-mode KPOINTS file (the default), a Quantum ESPRESSO K_POINTS crystal_b block, or the
path as JSON. The variant and the space group go to standard error. Nothing is written to
standard output unless everything succeeded; an error is one line on standard error and
exit status 1.
"""

from __future__ import annotations

import argparse
import json
import os
import sys
from typing import Sequence

import vorzi

FORMATS = ("vasp", "qe", "json")


class Failure(Exception):
    """An error reported as one line on standard error."""


def parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(
        prog="vorzi-kpath",
        description="Write the Setyawan-Curtarolo band path of a structure file for a DFT code.",
    )
    p.add_argument("structure", metavar="STRUCTURE", help="a structure file that ASE reads (POSCAR, CIF, ...)")
    p.add_argument("--density", type=float, default=None,
                   help="points per unit of inverse length, 2 pi included (default 20)")
    p.add_argument("--format", choices=FORMATS, default="vasp", help="output format (default vasp)")
    p.add_argument("--symprec", type=float, default=None,
                   help="symmetry tolerance for the space group, in the file's length unit (default 1e-5)")
    return p


def read_structure(path: str):  # -> ase.Atoms
    try:
        import ase.io
    except ImportError:
        raise Failure('reading structure files needs ASE: pip install "vorzi[io]"') from None
    try:
        return ase.io.read(path)
    except FileNotFoundError:
        raise Failure(f"{path}: no such file") from None
    except IsADirectoryError:
        raise Failure(f"{path}: is a directory") from None
    except Exception as err:  # ASE raises many kinds for a file it cannot parse
        text = " ".join(str(err).split()) or f"ASE could not parse it ({type(err).__name__})"
        raise Failure(f"{path}: cannot read the structure: {text}") from None


def render(args: argparse.Namespace) -> tuple[str, str]:
    """(standard output, standard error) of a successful run."""
    atoms = read_structure(args.structure)
    options = {} if args.symprec is None else {"symprec": args.symprec}
    try:
        c = vorzi.classify(atoms.cell[:], atoms.get_scaled_positions(), atoms.numbers, **options)
        bp = vorzi.bandpath(c, density=args.density)
    except (ValueError, TypeError) as err:
        raise Failure(f"{args.structure}: {' '.join(str(err).split())}") from None
    if args.format == "vasp":
        out = bp.vasp()
    elif args.format == "qe":
        out = bp.qe()
    else:
        out = json.dumps(bp.as_dict(), ensure_ascii=False, indent=1) + "\n"
    group = "" if c.spacegroup is None else f", space group {c.spacegroup}"
    path = " | ".join("-".join(segment) for segment in bp.path)
    return out, f"{c.variant}{group}: {path} ({len(bp)} points)\n"


def main(argv: Sequence[str] | None = None) -> int:
    args = parser().parse_args(argv)
    if args.density is not None and not (args.density > 0 and args.density != float("inf")):
        print(f"vorzi-kpath: --density must be finite and positive, got {args.density}", file=sys.stderr)
        return 1
    if args.symprec is not None and not (args.symprec > 0 and args.symprec != float("inf")):
        print(f"vorzi-kpath: --symprec must be finite and positive, got {args.symprec}", file=sys.stderr)
        return 1
    try:
        out, err = render(args)
    except Failure as failure:
        print(f"vorzi-kpath: {failure}", file=sys.stderr)
        return 1
    sys.stderr.write(err)
    try:
        sys.stdout.write(out)
        sys.stdout.flush()
    except BrokenPipeError:
        # The reader went away (vorzi-kpath POSCAR | head): silence the interpreter's own
        # flush at exit, which would fail the same way.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
