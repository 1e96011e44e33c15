"""vorzi-kpath: the band path of a structure file, as the input that a DFT code reads.

    vorzi-kpath POSCAR > KPOINTS
    vorzi-kpath si.cif --format qe --density 40 >> pw.in
    vorzi-kpath */POSCAR --output-dir paths
    vorzi-kpath Si.cif --primitive POSCAR > KPOINTS

POSCAR/CONTCAR files are read by the command's own reader and CIF files through gemmi
(vorzi_readers); every other format that ASE reads goes through ASE (pip install
"vorzi[io]"). The crystal
is classified with its atoms (vorzi.classify), the convention's path sampled in the file's
own cell (vorzi.bandpath) and written in one format. With one file the output goes to
standard output and one line naming the variant to standard error; with --output-dir each
structure's output goes to a file of its own, several files in parallel. A note on
standard error names a group of higher holohedry that a larger tolerance (up to 1e-2)
finds, as for a relaxed structure at the strict default --symprec. A cell of several
lattice points (a conventional cell, a supercell) gets a note that its bands fold;
--primitive writes the structure in its primitive cell as a POSCAR and the path in that
cell's basis, the two files together.

Exit status: 0 on success; 1 when a file could not be read, classified or written (one
line on standard error each, nothing partial left as if written); 2 for a usage error;
141 when the reader of standard output goes away (a broken pipe, as a shell reports a
program ended by SIGPIPE), quietly.
"""

from __future__ import annotations

import argparse
import errno
import json
import math
import os
import re
import stat
import sys
from typing import Sequence

PROG = "vorzi-kpath"
# --2d's axis names.
AXES = {"a": 0, "b": 1, "c": 2}
# --format: the BandPath text each writes.
FORMATS = {
    "vasp": lambda bp: bp.vasp(),                                   # KPOINTS, line mode
    "vasp-explicit": lambda bp: bp.vasp("explicit"),                # every row, weight 1
    "vasp-cartesian": lambda bp: bp.vasp("explicit", cartesian=True),
    "qe": lambda bp: bp.qe(),                                       # K_POINTS crystal_b
    "castep": lambda bp: bp.castep(),                               # spectral_kpoint_path
    "castep-explicit": lambda bp: bp.castep(explicit=True),         # spectral_kpoint_list
    "aims": lambda bp: bp.aims(),                                   # output band lines
    "abinit": lambda bp: bp.abinit(),                               # kptbounds, ndivk
    "wannier90": lambda bp: bp.wannier90(),                         # kpoint_path block
    "phonopy": lambda bp: bp.phonopy(),                             # BAND, BAND_LABELS
    "json": lambda bp: json.dumps(bp.as_dict(), ensure_ascii=False, indent=1) + "\n",
}
EXIT_OK, EXIT_FAILED, EXIT_USAGE, EXIT_PIPE = 0, 1, 2, 141
# classify's symprec where --symprec is not given.
DEFAULT_SYMPREC = 1e-5
# Read at most this much of a structure file (a guard against a device or a runaway file).
MAX_FILE_BYTES = 1 << 30


class Failure(Exception):
    """An error reported as one line on standard error."""


class Usage(Exception):
    """A usage error: one line and a hint, exit status 2."""


# ------------------------------------------------------------------- standard streams
def _reserve_standard_fds() -> set[int]:
    """Open /dev/null on whichever of 0, 1, 2 is closed, and return those that were.

    Otherwise a file the command opens would get the number of a closed standard stream,
    and text meant for standard output or error could land in it."""
    closed = set()
    for fd in (0, 1, 2):
        try:
            os.fstat(fd)
        except OSError:
            closed.add(fd)
    for fd in sorted(closed):
        opened = os.open(os.devnull, os.O_RDWR)
        if opened != fd:
            os.dup2(opened, fd)
            os.close(opened)
    return closed


CLOSED: set[int] = set()


def write_fd(fd: int, text: str) -> None:
    """Write all of text to fd, unbuffered (raises OSError, BrokenPipeError included)."""
    if fd in CLOSED:
        raise OSError(errno.EBADF, "Bad file descriptor")
    data = text.encode("utf-8")
    while data:
        done = os.write(fd, data)
        data = data[done:]


def say(text: str) -> None:
    """A line on standard error, if there is one to write to; never on standard output."""
    try:
        write_fd(2, text if text.endswith("\n") else text + "\n")
    except OSError:
        pass


# ------------------------------------------------------------------------ arguments
class Parser(argparse.ArgumentParser):
    def error(self, message: str):  # argparse's own errors: one line and a hint
        raise Usage(message)


def parser() -> Parser:
    p = Parser(
        prog=PROG, add_help=False,
        description="Write the Setyawan-Curtarolo band path of structure files for a DFT code.",
        epilog="Exit status: 0 success, 1 a file failed, 2 usage error, 141 broken pipe.",
    )
    p.add_argument("structures", metavar="FILE", nargs="*",
                   help="structure files: POSCAR/CONTCAR read directly, CIF through gemmi, any other format through ASE")
    p.add_argument("--format", choices=list(FORMATS), default="vasp", metavar="FORMAT",
                   help=f"output format: {', '.join(FORMATS)} (default vasp)")
    p.add_argument("--density", type=float, default=None,
                   help="points per unit of inverse length, 2 pi included (default 20)")
    p.add_argument("--npoints", type=int, default=None, help="exactly this many points on the path")
    p.add_argument("--symprec", type=float, default=None,
                   help="symmetry tolerance for the space group, in the file's length unit (default 1e-5); "
                        "a note names a group of higher holohedry found at a larger one up to 1e-2")
    p.add_argument("--convention", choices=["sc", "hpkot", "bc"], default="sc", metavar="NAME",
                   help="the convention of labels, points and path: sc (Setyawan-Curtarolo, the default), "
                        "hpkot (Hinuma, Pizzi, Kumagai, Oba and Tanaka) or bc (Bradley and Cracknell)")
    p.add_argument("--no-time-reversal", dest="time_reversal", action="store_false",
                   help="hpkot: a crystal without inversion gets the path through -k as well")
    p.add_argument("--path", default=None,
                   help="the path in the variant's labels instead of the convention's, e.g. 'G-X-W|L-G'")
    p.add_argument("--point", action="append", default=None, metavar="LABEL=X,Y,Z",
                   help="a point of one's own for --path, in fractions of the reciprocal basis of the cell "
                        "the path is written in, e.g. 'A=0.5,0.5,0.25' (repeatable)")
    p.add_argument("--magmoms", default=None, metavar="MAGMOM",
                   help="initial magnetic moments in VASP's MAGMOM syntax, e.g. '2*1.5 -1.5 0': atoms "
                        "whose moments differ are not equivalent (default: those the file carries)")
    p.add_argument("--2d", dest="two_d", nargs="?", const="auto", choices=["auto", *AXES],
                   default=None, metavar="AXIS",
                   help="a slab or monolayer: classify the plane of the two periodic axes; AXIS (a, b "
                        "or c) is the non-periodic one, by default the one across the vacuum. The word "
                        "after --2d is its axis only if it is a, b or c (a file named so: ./a)")
    p.add_argument("--hybrid", metavar="IBZKPT", default=None,
                   help="a KPOINTS file for a hybrid-functional or meta-GGA band structure: the "
                        "IBZKPT's k-points with their weights, then the path's with weight 0")
    p.add_argument("--splits", type=int, default=1, metavar="N",
                   help="with --hybrid, N files, each with the IBZKPT's k-points and a consecutive "
                        "part of the path's (needs --output-dir: FILE.vasp.1 ... FILE.vasp.N)")
    p.add_argument("--ignore-occupancy", action="store_true",
                   help="classify a CIF with partial occupancies, shared sites or guessed species anyway "
                        "(each place keeps the atom of largest occupancy)")
    p.add_argument("--primitive", metavar="OUT", default=None,
                   help="write the structure in its primitive cell as a POSCAR (VASP 5, species named, "
                        "Direct) to OUT, and the path in that cell's basis: OUT a file, or a directory "
                        "that gets FILE.POSCAR; with --output-dir a directory (DIR itself puts each "
                        "POSCAR beside its path)")
    p.add_argument("--output-dir", metavar="DIR", default=None,
                   help="write one file per structure into DIR (FILE.FORMAT), in parallel")
    p.add_argument("--jobs", type=int, default=None, metavar="N",
                   help="processes for --output-dir (default: the cores this process may use)")
    p.add_argument("--version", action="store_true", help="print the version and exit")
    p.add_argument("-h", "--help", action="store_true", help="show this help and exit")
    return p


def two_d_words(argv: Sequence[str]) -> list[str]:
    """The arguments with --2d's optional axis made explicit: '--2d c' is '--2d=c' when the
    word after --2d is a, b or c, and a bare --2d is '--2d=auto' (the axis across the
    vacuum), so that a file name after --2d is never read as its axis. After '--' every
    word is a file."""
    out: list[str] = []
    words = list(argv)
    i = 0
    while i < len(words):
        word = words[i]
        if word == "--":
            out.extend(words[i:])
            break
        if word == "--2d":
            if i + 1 < len(words) and words[i + 1] in AXES:
                word = f"--2d={words[i + 1]}"
                i += 1
            else:
                word = "--2d=auto"
        out.append(word)
        i += 1
    return out


def parse_points(texts: list[str] | None) -> dict[str, tuple[float, float, float]] | None:
    """--point 'A=0.5,0.5,0.25' (commas or spaces between the numbers), each label once."""
    if not texts:
        return None
    points: dict[str, tuple[float, float, float]] = {}
    for text in texts:
        label, equals, numbers = text.partition("=")
        label = label.strip()
        try:
            values = tuple(float(w) for w in numbers.replace(",", " ").split())
        except ValueError:
            values = ()
        if not equals or not label or len(values) != 3 or not all(math.isfinite(v) for v in values):
            raise Usage(f"--point {text!r}: write a label and three finite numbers, e.g. 'A=0.5,0.5,0.25'")
        if label in points:
            raise Usage(f"--point: {label!r} is given twice")
        points[label] = values  # type: ignore[assignment]
    return points


def positive(name: str, value: float | None) -> None:
    if value is not None and not (value > 0 and value != float("inf")):
        raise Usage(f"{name} must be finite and positive, got {value}")


# -------------------------------------------------------------------------- reading
def read_once(path: str) -> bytes:
    """The bytes of a regular file, opened once; FIFOs, devices, sockets and directories refused."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
    except FileNotFoundError:
        raise Failure("no such file") from None
    except IsADirectoryError:
        raise Failure("is a directory") from None
    except PermissionError:
        raise Failure("permission denied") from None
    except OSError as err:
        raise Failure(f"cannot open it: {err.strerror}") from None
    try:
        mode = os.fstat(fd).st_mode
        if stat.S_ISDIR(mode):
            raise Failure("is a directory")
        if not stat.S_ISREG(mode):
            kind = "a FIFO" if stat.S_ISFIFO(mode) else "a socket" if stat.S_ISSOCK(mode) else "a device"
            raise Failure(f"is {kind}, not a regular file: save the structure to a file first")
        os.set_blocking(fd, True)
        chunks, size = [], 0
        while True:
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                break
            size += len(chunk)
            if size > MAX_FILE_BYTES:
                raise Failure(f"is larger than {MAX_FILE_BYTES >> 20} MiB")
            chunks.append(chunk)
        return b"".join(chunks)
    except OSError as err:
        raise Failure(f"cannot read it: {err.strerror}") from None
    finally:
        os.close(fd)


def light_format(path: str) -> str | None:
    name = os.path.basename(path)
    lower = name.lower()
    if lower.endswith(".cif"):
        return "cif"
    if "poscar" in lower or "contcar" in lower or lower.endswith(".vasp"):
        return "poscar"
    return None


# What the command reads, for the line that says a file is none of it.
READ_FORMATS = ("POSCAR/CONTCAR (a name containing POSCAR or CONTCAR, or ending in .vasp), CIF (.cif) "
                "and the formats ASE reads (extended XYZ, Quantum ESPRESSO, CASTEP, FHI-aims, ...)")


def binary(data: bytes) -> bool:
    """A NUL byte in the first 64 KiB: no text format has one."""
    return b"\0" in data[:1 << 16]


def read_with_ase(path: str, data: bytes):
    """(cell, positions, numbers, magmoms or None, partial or None, pbc) of any file ASE reads."""
    import io

    try:
        import ase.io
        from ase.io.formats import filetype, ioformats
    except ImportError:
        raise Failure(f'reading this format needs ASE (pip install "vorzi[io]"); read are {READ_FORMATS}') from None
    fmt = reader = None
    for guess in (lambda: filetype(path, read=False), lambda: filetype(io.BytesIO(data), read=True)):
        try:
            fmt = guess()
        except Exception:  # ASE's UnknownFileTypeError, and others for odd content
            continue
        reader = ioformats.get(fmt)
        if reader is not None and reader.can_read:
            break
        reader = None
    if reader is None:
        if binary(data):
            raise Failure(f"is a binary file of no format that is read; read are {READ_FORMATS}")
        raise Failure(f"is of no format that is read; read are {READ_FORMATS}")
    if not reader.isbinary and binary(data):
        raise Failure(f"is a binary file, not {fmt} text")
    try:
        if reader.acceptsfd:
            handle = io.BytesIO(data) if reader.isbinary else io.StringIO(data.decode("utf-8", "replace"))
            atoms = ase.io.read(handle, format=fmt)
        else:  # a reader that wants a name: the file is a regular file, read once more
            atoms = ase.io.read(path, format=fmt)
    except (MemoryError, KeyboardInterrupt):
        raise
    except Exception as err:  # ASE raises many kinds for a file it cannot parse
        text = " ".join(str(err).split()) or f"ASE could not parse it ({type(err).__name__})"
        raise Failure(f"cannot read the structure ({fmt}): {text}") from None
    if isinstance(atoms, list):
        atoms = atoms[-1]
    if atoms.cell.rank < 3:
        raise Failure("the file has no lattice (three cell vectors), only atoms: a molecule?")
    magmoms = atoms.get_initial_magnetic_moments() if atoms.has("initial_magmoms") else None
    occupancy = atoms.info.get("occupancy")
    partial = None
    if isinstance(occupancy, dict):
        import vorzi_readers

        for site, species in occupancy.items():
            if isinstance(species, dict) and (len(species) > 1 or any(v < 1 for v in species.values())):
                partial = vorzi_readers.partial_site(str(site), [(str(k), float(v)) for k, v in species.items()])
                break
    pbc = tuple(bool(x) for x in atoms.pbc)
    return atoms.cell[:], atoms.get_scaled_positions(), atoms.numbers, magmoms, partial, pbc


def load(path: str, ignore_occupancy: bool):
    """(cell, positions, numbers, magmoms or None, pbc or None) of a structure file, or Failure.

    magmoms and pbc are those the file carries, where ASE reads them (extended XYZ, ...)."""
    import vorzi_readers

    data = read_once(path)
    if not data.strip():
        raise Failure("is empty" if not data else "is empty (blank)")
    kind = light_format(path)
    partial = guessed = None
    magmoms = pbc = None
    if kind is not None and binary(data):
        raise Failure(f"is a binary file, not a {'CIF' if kind == 'cif' else 'POSCAR'}")
    try:
        structure = None
        if kind == "poscar":
            structure = vorzi_readers.read_poscar(data.decode("utf-8", "replace"))
        elif kind == "cif":
            structure = vorzi_readers.read_cif(data.decode("utf-8", "replace"))
    except vorzi_readers.ReadError as err:
        raise Failure(f"cannot read the structure: {err}") from None
    if structure is not None:
        cell, positions, numbers = structure.cell, structure.positions, structure.numbers
        partial, guessed = structure.partial, structure.guessed
    else:
        cell, positions, numbers, magmoms, partial, pbc = read_with_ase(path, data)
    if not ignore_occupancy:
        for problem in (partial, guessed):
            if problem is not None:
                raise Failure(f"{problem}: the path would be that of a crystal the file does not "
                              "describe; --ignore-occupancy classifies it anyway")
    return cell, positions, numbers, magmoms, pbc


# ---------------------------------------------------------------------- the result
def parse_magmoms(text: str) -> list[float]:
    """VASP's MAGMOM syntax: numbers, and N*value for N equal ones ('2*1.5 -1.5 0')."""
    values: list[float] = []
    for word in text.replace(",", " ").split():
        count, star, value = word.rpartition("*")
        try:
            n = int(count) if star else 1
            number = float(value)
        except ValueError:
            raise Usage(f"--magmoms: cannot read {word!r} (numbers, or N*value as in 2*1.5)") from None
        if n < 1 or n > 10**7 or number != number or abs(number) == float("inf"):
            raise Usage(f"--magmoms: {word!r} is not a count and a finite moment")
        values.extend([number] * n)
    if not values:
        raise Usage("--magmoms: no moments given")
    return values


def moments(given: list[float], atoms: int):
    """One moment per atom (collinear), or three per atom (non-collinear), as VASP reads MAGMOM."""
    import numpy as np

    if len(given) == atoms:
        return np.array(given)
    if len(given) == 3 * atoms:
        return np.array(given).reshape(atoms, 3)
    raise Failure(f"--magmoms gives {len(given)} moments for {atoms} atoms (one per atom, or three per "
                  "atom for non-collinear moments, in the order of the file)")


# The lattice system of a space group, from its number, ranked by its holohedry (the point
# group of its lattice): triclinic 1-2, monoclinic 3-15, orthorhombic 16-74, tetragonal
# 75-142, rhombohedral (the seven R groups among 143-167, whose lattice is hR), hexagonal
# (the other trigonal groups, whose lattice is hP like that of 168-194), cubic 195-230.
# The rhombohedral holohedry -3m is a subgroup of the hexagonal 6/mmm, hence the order of
# the two; a trigonal P group and a hexagonal group have one lattice and one path, hence
# one rank.
RHOMBOHEDRAL = frozenset({146, 148, 155, 160, 161, 166, 167})
CUBIC = 6


def holohedry(number: int) -> int:
    """0 triclinic, 1 monoclinic, 2 orthorhombic, 3 tetragonal, 4 rhombohedral, 5 hexagonal,
    6 cubic: the rank of the lattice system of space group `number`."""
    if number in RHOMBOHEDRAL:
        return 4
    family = sum(number > last for last in (2, 15, 74, 142, 194))  # the last group of each family
    return (0, 1, 2, 3, 5, CUBIC)[family]


# The larger tolerances at which the command looks for a group of higher holohedry than
# the one found at --symprec: up to 1e-2 in the file's length unit, a relaxation's usual
# miss; beyond it a different crystal's group may be found.
LOOSER = (1e-4, 1e-3, 1e-2)


def tolerance_text(x: float) -> str:
    """A tolerance as one types it: 1e-05 as '1e-5', 0.001 as '1e-3', 0.00025 as '2.5e-4'."""
    mantissa, exponent = f"{x:.12e}".split("e")
    return f"{mantissa.rstrip('0').rstrip('.')}e{int(exponent)}"


def symmetry_note(vorzi, structure: tuple, magmoms, symprec: float, number: int) -> str | None:
    """The note naming the group of highest holohedry found at a tolerance of LOOSER larger
    than symprec (the smallest such tolerance), where it is higher than that of `number`,
    the group found at symprec; None otherwise. The tolerances are searched in increasing
    order, and not beyond a cubic group."""
    rank, best = holohedry(number), None
    for tolerance in LOOSER:
        if rank == CUBIC:
            break
        if tolerance > symprec:
            (rung,) = vorzi.symmetry_ladder(*structure, symprecs=(tolerance,), magmoms=magmoms)
            if rung.number is not None and holohedry(rung.number) > rank:
                rank, best = holohedry(rung.number), rung
    if best is None:
        return None
    (here,) = vorzi.symmetry_ladder(*structure, symprecs=(symprec,), magmoms=magmoms)
    return (f"note: {best.symbol} ({best.number}) at --symprec {tolerance_text(best.symprec)}; "
            f"this is {here.symbol} ({number}) at {tolerance_text(symprec)}")


def magmom_text(values) -> str:
    """Moments in VASP's MAGMOM syntax, equal neighbours as N*value ('2*1.5 -1.5 0')."""
    words: list[str] = []
    for value in (float(v) + 0.0 for v in values):  # + 0.0: no -0
        word = f"{value:g}"
        count, star, last = words[-1].rpartition("*") if words else ("", "", "")
        if words and last == word:
            words[-1] = f"{int(count) + 1 if star else 2}*{word}"
        else:
            words.append(word)
    return " ".join(words)


def poscar(cell, positions, numbers, magmoms, comment: str) -> str:
    """A POSCAR in VASP 5's layout: the lattice as rows, scale 1, the species named and
    grouped in the order they first appear, Direct coordinates; the moments, where there
    are, in the comment line as MAGMOM in the order written."""
    import numpy as np
    import vorzi_readers

    numbers = np.asarray(numbers)
    species = list(dict.fromkeys(int(z) for z in numbers))
    for z in species:
        if not 1 <= z <= len(vorzi_readers.SYMBOLS):
            raise Failure(f"--primitive: species {z} is no element: a POSCAR names its species")
    order = np.concatenate([np.flatnonzero(numbers == z) for z in species])
    if magmoms is not None:
        comment += "; MAGMOM = " + magmom_text(np.asarray(magmoms, dtype=float)[order].ravel())
    lines = [" ".join(comment.split()), "1.0"]
    lines += ["".join(f"{float(x)!r:>24}" for x in row) for row in cell]
    lines.append(" ".join(f"{vorzi_readers.SYMBOLS[z - 1]:>4}" for z in species))
    lines.append(" ".join(f"{int(np.count_nonzero(numbers == z)):>4}" for z in species))
    lines.append("Direct")
    lines += ["".join(f"{float(x):20.16f}" for x in positions[i]) for i in order]
    return "\n".join(lines) + "\n"


def render(path: str, options: dict) -> tuple[str | list[str], str, list[str], str | None]:
    """(the output text, or texts with --splits, the line for standard error, the notes, and
    with --primitive the POSCAR of the primitive cell, else None) of one structure file."""
    import numpy as np
    import vorzi

    cell, positions, numbers, magmoms, pbc = load(path, options["ignore_occupancy"])
    if options["magmoms"] is not None:
        magmoms = moments(options["magmoms"], len(numbers))
    notes: list[str] = []
    primitive = None
    try:
        if options["two_d"] is not None:
            axis = AXES.get(options["two_d"])
            if axis is None:  # the axis across the vacuum
                axis = vorzi.vacuum_axis(cell, positions)
                if axis is None:
                    raise Failure("--2d: the atoms leave no vacuum gap across any axis; name the "
                                  "non-periodic one: --2d a, b or c")
            pbc = tuple(i != axis for i in range(3))
        elif pbc is not None and sum(pbc) != 2:
            pbc = None  # the file's periodicity counts where it is that of a slab
        if pbc is None:
            axis = vorzi.vacuum_axis(cell, positions)
            if axis is not None:
                notes.append(f"the atoms leave a vacuum gap across {'abc'[axis]}: a slab or monolayer? "
                             "--2d classifies its plane")
        kwargs = {name: options[name] for name in ("symprec",) if options[name] is not None}
        if pbc is not None:
            kwargs["pbc"] = pbc
        if magmoms is not None:
            kwargs["magmoms"] = magmoms
        sampling = {name: options[name] for name in ("density", "npoints", "path", "points")
                    if options[name] is not None}
        if options["primitive"] is not None:
            if pbc is not None:
                raise Failure("--primitive folds a three-dimensional crystal; the file's periodicity is "
                              "that of a slab or monolayer")
            folded = vorzi.primitive(cell, positions, numbers, **kwargs)
            cell, positions, numbers = folded[:3]
            if magmoms is not None:
                kwargs["magmoms"] = magmoms = folded[3]
        if options["convention"] != "sc" or not options["time_reversal"]:
            if pbc is not None:
                raise Failure(f"--convention {options['convention']} is for three-dimensional crystals; the file's "
                              "periodicity is that of a slab or monolayer")
            kwargs["convention"] = options["convention"]
            kwargs["time_reversal"] = options["time_reversal"]
        c = vorzi.classify(cell, positions, numbers, **kwargs)
        if c.spacegroup is not None:  # a crystal in three dimensions
            symprec = options["symprec"] if options["symprec"] is not None else DEFAULT_SYMPREC
            note = symmetry_note(vorzi, (cell, positions, numbers), magmoms, symprec, c.spacegroup)
            if note is not None:
                notes.append(note)
        bp = vorzi.bandpath(c, **sampling)
        points = round(abs(np.linalg.det(c.transformation)))
        if points > 1 and all(c.pbc) and options["primitive"] is None:
            notes.append(f"a {points}-fold cell of its primitive cell: its bands fold; --primitive writes "
                         "the primitive cell and its path")
        if options["primitive"] is not None:
            group = "" if c.spacegroup is None else f", space group {c.spacegroup}"
            primitive = poscar(cell, positions, numbers, magmoms,
                               f"primitive cell of {os.path.basename(path)} ({c.variant}{group})")
        if options["hybrid"] is not None:
            out = bp.vasp_hybrid(options["hybrid"], options["splits"])
        else:
            out = FORMATS[options["format"]](bp)
    except (ValueError, TypeError) as err:
        raise Failure(" ".join(str(err).split())) from None
    group = getattr(c, "layergroup", None)
    group = (f", layer group {group}" if group is not None
             else "" if c.spacegroup is None else f", space group {c.spacegroup}")
    route = " | ".join("-".join(segment) for segment in bp.path)
    return out, f"{c.variant}{group}: {route} ({len(bp)} points)", notes, primitive


def write_file(target: str, text: str) -> None:
    """Write text to target whole or not at all (a temporary file renamed over it); a
    target that is a device or a FIFO (/dev/stdout, a pipe) is written as it is, never
    replaced."""
    try:
        special = not stat.S_ISREG(os.stat(target).st_mode)
    except OSError:
        special = False  # absent (or unreachable: the open below says why)
    if special:
        try:
            # non-blocking to open: a FIFO without a reader is an error, not a wait
            fd = os.open(target, os.O_WRONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
            try:
                os.set_blocking(fd, True)
                write_all(fd, text)
            finally:
                os.close(fd)
        except OSError as err:
            raise Failure(f"cannot write {target}: {err.strerror}") from None
        return
    directory = os.path.dirname(target) or "."
    temporary = os.path.join(directory, f".{os.path.basename(target)}.{os.getpid()}.tmp")
    try:
        os.makedirs(directory, exist_ok=True)
        fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | getattr(os, "O_CLOEXEC", 0), 0o644)
        try:
            write_all(fd, text)
        finally:
            os.close(fd)
        os.replace(temporary, target)
    except OSError as err:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise Failure(f"cannot write {target}: {err.strerror}") from None


def write_all(fd: int, text: str) -> None:
    data = text.encode("utf-8")
    while data:
        data = data[os.write(fd, data):]


def remove(paths: list[str]) -> None:
    """Remove the regular files among paths, as far as it goes (what was written for an
    output that failed)."""
    for path in paths:
        try:
            if stat.S_ISREG(os.lstat(path).st_mode):
                os.unlink(path)
        except OSError:
            pass


def write_outputs(target: str, out: str | list[str], poscar_target: str | None, poscar_text: str | None) -> int:
    """The POSCAR of the primitive cell (with --primitive), then the path's file or files;
    the number of files written. If any cannot be written, those written for it are
    removed again."""
    written: list[str] = []
    try:
        if poscar_target is not None and poscar_text is not None:
            write_file(poscar_target, poscar_text)
            written.append(poscar_target)
        if isinstance(out, list):  # --hybrid --splits N: FILE.vasp.1 ... FILE.vasp.N
            for i, text in enumerate(out, 1):
                write_file(f"{target}.{i}", text)
                written.append(f"{target}.{i}")
        else:
            write_file(target, out)
            written.append(target)
    except Failure:
        remove(written)
        raise
    return len(written)


def one_job(job: tuple[str, str, dict, str | None]) -> tuple[str, str | None, list[str], int]:
    """Worker: render one file into its target (and its POSCAR's, with --primitive);
    (file, the error or None, the notes, the number of files written)."""
    path, target, options, poscar_target = job
    try:
        out, _, notes, poscar_text = render(path, options)
        return path, None, notes, write_outputs(target, out, poscar_target, poscar_text)
    except Failure as failure:
        return path, str(failure), [], 0
    except (MemoryError, RecursionError) as err:
        return path, f"out of memory ({type(err).__name__})", [], 0


def targets(paths: list[str], directory: str, fmt: str) -> list[str]:
    """DIR/<the file's path below the files' common directory>.<format>."""
    absolute = [os.path.abspath(p) for p in paths]
    common = os.path.commonpath([os.path.dirname(p) for p in absolute])
    return [os.path.join(directory, os.path.relpath(p, common) + "." + fmt) for p in absolute]


def cores() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


class Progress:
    """A one-line progress bar on standard error when it is a terminal, nothing otherwise."""

    def __init__(self, total: int):
        self.total, self.done = total, 0
        self.shown = 2 not in CLOSED and os.isatty(2)

    def step(self) -> None:
        self.done += 1
        if self.shown:
            width = 30
            filled = width * self.done // self.total
            say_raw(f"\r[{'#' * filled}{'.' * (width - filled)}] {self.done}/{self.total}")

    def close(self) -> None:
        if self.shown:
            say_raw("\r" + " " * 60 + "\r")


def say_raw(text: str) -> None:
    try:
        write_fd(2, text)
    except OSError:
        pass


def many(paths: list[str], directory: str, options: dict, jobs: int | None) -> int:
    outs = targets(paths, directory, options["format"])
    poscars = targets(paths, options["primitive"], "POSCAR") if options["primitive"] is not None else [None] * len(paths)
    work = [(p, t, options, q) for p, t, q in zip(paths, outs, poscars)]
    workers = max(1, min(len(work), jobs or cores()))
    progress = Progress(len(work))
    failed: list[tuple[str, str]] = []
    notes: list[tuple[str, str]] = []
    files = 0  # written: the paths, and with --splits each part, and with --primitive the POSCARs
    if workers == 1:
        for job in work:
            path, error, said, count = one_job(job)
            if error is not None:
                failed.append((path, error))
            notes.extend((path, note) for note in said)
            files += count
            progress.step()
    else:
        import multiprocessing
        from concurrent.futures import ProcessPoolExecutor, as_completed
        from concurrent.futures.process import BrokenProcessPool

        method = "fork" if "fork" in multiprocessing.get_all_start_methods() else "spawn"
        if method == "fork":  # imported once here, the workers inherit them
            import moyopy  # noqa: F401
            import vorzi  # noqa: F401
            import vorzi_readers  # noqa: F401
        with ProcessPoolExecutor(max_workers=workers, mp_context=multiprocessing.get_context(method)) as pool:
            futures = {pool.submit(one_job, job): job[0] for job in work}
            for future in as_completed(futures):
                try:
                    path, error, said, count = future.result()
                except BrokenProcessPool:
                    path, error, said, count = futures[future], "the worker process died", [], 0
                if error is not None:
                    failed.append((path, error))
                notes.extend((path, note) for note in said)
                files += count
                progress.step()
    progress.close()
    order = {p: i for i, p in enumerate(paths)}
    failed.sort(key=lambda item: order[item[0]])
    for path, note in sorted(notes, key=lambda item: order[item[0]]):  # stable: a file's notes in order
        say(f"{PROG}: {path}: {note}")
    for path, error in failed:
        say(f"{PROG}: {path}: {error}")
    if failed:
        say(f"{PROG}: {len(failed)} of {len(work)} structure files failed; {files} files written to {directory}")
        return EXIT_FAILED
    say(f"{PROG}: {files} files written to {directory}")
    return EXIT_OK


def run(argv: Sequence[str] | None) -> int:
    p = parser()
    args = p.parse_args(two_d_words(sys.argv[1:] if argv is None else argv))
    if args.help:
        return to_stdout(p.format_help())
    if args.version:
        import vorzi

        return to_stdout(f"{PROG} {vorzi.__version__}\n")
    if not args.structures:
        hint = ""
        if args.two_d in AXES and os.path.exists(args.two_d):
            hint = f" (--2d took {args.two_d!r} as its axis: write ./{args.two_d} for the file)"
        raise Usage("no structure file given" + hint)
    positive("--density", args.density)
    positive("--symprec", args.symprec)
    if args.density is not None and args.npoints is not None:
        raise Usage("give --density or --npoints, not both")
    if args.npoints is not None and args.npoints < 1:
        raise Usage(f"--npoints must be positive, got {args.npoints}")
    if args.splits < 1:
        raise Usage(f"--splits must be at least 1, got {args.splits}")
    if args.splits > 1 and args.hybrid is None:
        raise Usage("--splits is for --hybrid IBZKPT")
    if args.splits > 1 and args.output_dir is None:
        raise Usage("--splits writes several files: give --output-dir DIR")
    if args.hybrid is not None and args.format != "vasp":
        raise Usage("--hybrid writes a VASP KPOINTS file: leave out --format")
    if args.primitive is not None and args.two_d is not None:
        raise Usage("--primitive folds a three-dimensional crystal: not with --2d")
    if args.primitive in ("", "-"):
        raise Usage("--primitive needs a file or directory for the POSCAR (standard output holds the path)")
    points = parse_points(args.point)
    hybrid = None
    if args.hybrid is not None:
        try:
            hybrid = read_once(args.hybrid).decode("utf-8", "replace")
            check_ibzkpt(hybrid)
        except Failure as failure:
            say(f"{PROG}: {args.hybrid}: {failure}")
            return EXIT_FAILED
    if args.jobs is not None and args.jobs < 1:
        raise Usage(f"--jobs must be at least 1, got {args.jobs}")
    seen: set[str] = set()
    paths = []  # each file once, in the order given
    for p in args.structures:
        if os.path.abspath(p) not in seen:
            seen.add(os.path.abspath(p))
            paths.append(p)
    options = {"convention": args.convention, "time_reversal": args.time_reversal,
               "format": args.format, "density": args.density, "npoints": args.npoints,
               "path": args.path, "points": points, "symprec": args.symprec, "two_d": args.two_d,
               "magmoms": None if args.magmoms is None else parse_magmoms(args.magmoms),
               "hybrid": hybrid, "splits": args.splits, "ignore_occupancy": args.ignore_occupancy,
               "primitive": args.primitive}
    if args.output_dir is not None:
        if os.path.exists(args.output_dir) and not os.path.isdir(args.output_dir):
            raise Usage(f"--output-dir {args.output_dir} is not a directory")
        if args.primitive is not None and os.path.exists(args.primitive) and not os.path.isdir(args.primitive):
            raise Usage(f"--primitive {args.primitive} is not a directory: with --output-dir it names the "
                        "directory of the POSCARs")
        return many(paths, args.output_dir, options, args.jobs)
    if len(paths) > 1:
        raise Usage(f"{len(paths)} files need --output-dir DIR (one output each)")
    if 1 in CLOSED:
        say(f"{PROG}: standard output is closed: nothing written")
        return EXIT_FAILED
    path = paths[0]
    poscar_target = None
    if args.primitive is not None:
        poscar_target = args.primitive
        if os.path.isdir(poscar_target):
            poscar_target = os.path.join(poscar_target, os.path.basename(path) + ".POSCAR")
        if os.path.abspath(poscar_target) == os.path.abspath(path):
            raise Usage(f"--primitive {args.primitive} would overwrite the structure file")
    try:
        out, line, notes, poscar_text = render(path, options)
        if poscar_target is not None and poscar_text is not None:
            write_file(poscar_target, poscar_text)
    except Failure as failure:
        say(f"{PROG}: {path}: {failure}")
        return EXIT_FAILED
    for note in notes:
        say(f"{PROG}: {path}: {note}")
    status = to_stdout(out)
    if status == EXIT_OK:
        say(line)
    elif poscar_target is not None:
        remove([poscar_target])  # the POSCAR and its path are written together or not at all
    return status


def check_ibzkpt(text: str) -> None:
    """An IBZKPT text that --hybrid cannot take, as Failure naming its line: checked once,
    before any structure, on the path of a cubic cell."""
    import numpy as np
    import vorzi

    try:
        vorzi.bandpath(vorzi.classify(np.eye(3)), npoints=8).vasp_hybrid(text)
    except ValueError as err:
        raise Failure(" ".join(str(err).split()).removeprefix("IBZKPT ")) from None


def to_stdout(text: str) -> int:
    """Write the result to standard output; the exit status."""
    if 1 in CLOSED:
        say(f"{PROG}: standard output is closed: nothing written")
        return EXIT_FAILED
    try:
        write_fd(1, text)
    except BrokenPipeError:
        return EXIT_PIPE
    except OSError as err:
        say(f"{PROG}: cannot write to standard output: {err.strerror}; the output is incomplete")
        return EXIT_FAILED
    return EXIT_OK


def main(argv: Sequence[str] | None = None) -> int:
    CLOSED.clear()
    CLOSED.update(_reserve_standard_fds())
    try:
        return run(argv)
    except Usage as usage:
        say(f"{PROG}: {usage} (see {PROG} --help)")
        return EXIT_USAGE
    except BrokenPipeError:
        return EXIT_PIPE
    except KeyboardInterrupt:
        say(f"{PROG}: interrupted")
        return 130
    except Exception as err:  # never a traceback: one line naming what went wrong
        say(f"{PROG}: internal error: {type(err).__name__}: {' '.join(str(err).split())}")
        return EXIT_FAILED


if __name__ == "__main__":
    sys.exit(main())
