"""The command vorzi-kpath, run as users run it: on structure files written by ASE, its
output on standard output only, one line on standard error for each kind of failure."""

import json
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import vorzi

ase_io = pytest.importorskip("ase.io")
from ase.build import bulk  # noqa: E402

EXAMPLES = pathlib.Path(__file__).resolve().parents[1] / "examples"


def command():
    """The installed script beside this interpreter, else the module it runs."""
    script = shutil.which("vorzi-kpath", path=os.path.dirname(sys.executable))
    return [script] if script else [sys.executable, "-m", "vorzi_kpath"]


def run(*args, **kwargs):
    return subprocess.run([*command(), *map(str, args)], capture_output=True, text=True, timeout=120, **kwargs)


def expected(atoms, **options):
    c = vorzi.classify(atoms.cell[:], atoms.get_scaled_positions(), atoms.numbers)
    return c, vorzi.bandpath(c, **options)


@pytest.fixture(scope="module")
def structures(tmp_path_factory):
    """A rotated silicon cell as POSCAR and wurtzite ZnO as CIF, written by ASE."""
    where = tmp_path_factory.mktemp("structures")
    si = bulk("Si", "diamond", a=5.431)
    si.rotate(30, "z", rotate_cell=True)
    zno = bulk("ZnO", "wurtzite", a=3.25, c=5.21)
    ase_io.write(where / "POSCAR", si, format="vasp")
    ase_io.write(where / "zno.cif", zno)
    return {"POSCAR": (where / "POSCAR", "FCC", 227), "zno.cif": (where / "zno.cif", "HEX", 186)}


@pytest.mark.parametrize("name, fmt", [("POSCAR", "vasp"), ("POSCAR", "qe"), ("POSCAR", "json"), ("zno.cif", "vasp")])
def test_writes_the_format_and_names_the_variant(structures, name, fmt):
    path, variant, group = structures[name]
    done = run(path, "--format", fmt, "--density", 30)
    assert done.returncode == 0, done.stderr
    c, bp = expected(ase_io.read(path), density=30)
    assert (c.variant, c.spacegroup) == (variant, group)
    if fmt == "json":
        assert json.loads(done.stdout) == bp.as_dict()
    else:
        assert done.stdout == getattr(bp, fmt)()
    assert done.stderr.startswith(f"{variant}, space group {group}: ")
    assert len(done.stderr.splitlines()) == 1


def test_default_is_vasp_at_the_default_density(structures):
    path, _, _ = structures["POSCAR"]
    done = run(path)
    assert done.returncode == 0
    assert done.stdout == expected(ase_io.read(path))[1].vasp()
    assert "FCC" in done.stdout.splitlines()[0] and "227" in done.stdout.splitlines()[0]


def test_symprec_reaches_the_space_group(structures, tmp_path):
    # silicon with one atom moved by 1e-3: the diamond group only within a loose symprec
    si = bulk("Si", "diamond", a=5.431)
    si.positions[1] += [1e-3, 0, 0]
    ase_io.write(tmp_path / "POSCAR", si, format="vasp")
    tight, loose = run(tmp_path / "POSCAR"), run(tmp_path / "POSCAR", "--symprec", 0.01)
    assert loose.returncode == 0 and "space group 227" in loose.stderr
    assert "space group 227" not in tight.stderr


@pytest.mark.parametrize("example", ["Si.poscar", "ZnO.cif"])
def test_shipped_examples(example):
    done = run(EXAMPLES / example)
    assert done.returncode == 0, done.stderr
    assert done.stdout == expected(ase_io.read(EXAMPLES / example))[1].vasp()


def failure(done):
    assert done.returncode != 0
    assert done.stdout == ""
    lines = done.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith("vorzi-kpath: "), done.stderr
    return lines[0]


def test_missing_file(tmp_path):
    assert "no such file" in failure(run(tmp_path / "absent.cif"))


def test_unreadable_file(tmp_path):
    (tmp_path / "garbage.cif").write_text("this is no structure\n")
    assert "cannot read" in failure(run(tmp_path / "garbage.cif"))


def test_a_molecule_has_no_lattice(tmp_path):
    (tmp_path / "water.xyz").write_text("3\n\nO 0 0 0\nH 0.76 0.59 0\nH -0.76 0.59 0\n")
    failure(run(tmp_path / "water.xyz"))


def test_no_symmetry_found(tmp_path):
    # two atoms on one site: spglib finds no symmetry dataset
    from ase import Atoms

    ase_io.write(tmp_path / "POSCAR", Atoms("Si2", scaled_positions=[[0, 0, 0]] * 2, cell=[3, 3, 3], pbc=True),
                 format="vasp")
    assert "symmetry" in failure(run(tmp_path / "POSCAR"))


@pytest.mark.parametrize("option", [["--density", "0"], ["--density", "nan"], ["--symprec", "-1"]])
def test_bad_numbers(structures, option):
    failure(run(structures["POSCAR"][0], *option))


def test_without_ase_names_the_extra(structures):
    # ASE made unimportable in the child process
    code = "import sys; sys.modules['ase'] = None; import vorzi_kpath; sys.exit(vorzi_kpath.main(sys.argv[1:]))"
    done = subprocess.run([sys.executable, "-c", code, str(structures["POSCAR"][0])],
                          capture_output=True, text=True, timeout=120)
    assert 'pip install "vorzi[io]"' in failure(done)
