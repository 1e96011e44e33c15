"""Writes conventions/hpkot_table.cpp from a directory of the HPKOT paper's tables as
plain text (one folder per extended Bravais lattice: k_vector_parameters.txt, points.txt,
path.txt), such as the band_path_data folder that seekpath installs.

    python tools/hpkot_table.py .../seekpath/hpkot/band_path_data > conventions/hpkot_table.cpp
"""
import pathlib
import sys

ORDER = ("cP1 cP2 cF1 cF2 cI1 tP1 tI1 tI2 oP1 oF1 oF2 oF3 oI1 oI2 oI3 oC1 oC2 oA1 oA2 "
         "hP1 hP2 hR1 hR2 mP1 mC1 mC2 mC3 aP2 aP3").split()
GREEK = {"GAMMA": "Γ", "SIGMA": "Σ", "DELTA": "Δ", "LAMBDA": "Λ"}
SUB = str.maketrans("0123456789", "₀₁₂₃₄₅₆₇₈₉")


def label(text: str) -> str:
    name, _, index = text.partition("_")
    return GREEK.get(name, name) + index.translate(SUB)


def rows(path: pathlib.Path) -> list[list[str]]:
    return [line.split() for line in path.read_text().splitlines() if line.strip()]


def main(folder: str) -> None:
    root = pathlib.Path(folder)
    out = ["// The extended Bravais lattices of Hinuma, Pizzi, Kumagai, Oba and Tanaka, Comput. Mater.",
           "// Sci. 128, 140 (2017): for each, its parameters (formulas of the standardized conventional",
           "// cell's a, b, c, cosbeta, sinbeta and of the parameters before it), its points (one row per",
           "// point: label and three coordinates, fractions of the reciprocal basis of the primitive",
           "// cell) and its suggested path (one row per line). Written by tools/hpkot_table.py from the",
           "// paper's tables as seekpath's data files transcribe them.",
           '#include "hpkot_table.h"', "", "namespace conventions {", "",
           "const std::vector<HpkotEntry>& hpkot_table() {",
           "    static const std::vector<HpkotEntry> table = {"]
    for name in ORDER:
        d = root / name
        out.append(f'        {{"{name}",')
        params = rows(d / "k_vector_parameters.txt")
        out.append("         {" + ", ".join(f'{{"{p[0]}", "{p[1]}"}}' for p in params) + "},")
        out.append("         {")
        for p in rows(d / "points.txt"):
            out.append(f'          {{"{label(p[0])}", {{"{p[1]}", "{p[2]}", "{p[3]}"}}}},')
        out.append("         },")
        out.append("         {" + ", ".join(f'{{"{label(p[0])}", "{label(p[1])}"}}' for p in rows(d / "path.txt")) + "}},")
    out += ["    };", "    return table;", "}", "", "}  // namespace conventions", ""]
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
