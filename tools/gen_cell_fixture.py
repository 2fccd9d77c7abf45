#!/usr/bin/python3
"""Writes tests/cell/gemmi_fixture.inc: reference data for the space-group and
unit-cell tests, computed with gemmi (independent of our symmetry library).

  - systematic absences of every |h|,|k|,|l| <= 6 for all 530 tabulated settings
  - symmetric positions of a general point for a table of settings
  - the asymmetric-unit box of the 230 reference settings, found by the same
    grid search as SpaceGroup's (float arithmetic) but over gemmi's operations
  - orthogonalisation, fractionalisation and B matrices of random cells

Run:  /usr/bin/python3 tools/gen_cell_fixture.py   (needs python3-gemmi, numpy)
"""
import math
import os
import random

import gemmi
import numpy as np

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "cell",
                   "gemmi_fixture.inc")
HKL_MAX = 6


def symbol_of(sg):
    """The text our lookup takes for a tabulated setting: its Hermann-Mauguin
    symbol, with ":1", ":2", ":H" or ":R" when the row has two alternatives."""
    return sg.xhm()


def cstr(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def absences(lines, table):
    n = 2 * HKL_MAX + 1
    lines.append("// Absence bits of (h,k,l), h,k,l from -%d to %d, h outermost; bit i is in byte"
                 " i/8, mask 1<<(i%%8), written as hex." % (HKL_MAX, HKL_MAX))
    lines.append("const int kAbsenceHklMax = %d;" % HKL_MAX)
    lines.append("const AbsenceCase kAbsenceCases[] = {")
    for sg in table:
        ops = sg.operations()
        bits = bytearray((n ** 3 + 7) // 8)
        i = 0
        for h in range(-HKL_MAX, HKL_MAX + 1):
            for k in range(-HKL_MAX, HKL_MAX + 1):
                for l in range(-HKL_MAX, HKL_MAX + 1):
                    if ops.is_systematically_absent([h, k, l]):
                        bits[i // 8] |= 1 << (i % 8)
                    i += 1
        lines.append("  {%s, %s, %d,\n   \"%s\"}," % (cstr(symbol_of(sg)), cstr(sg.hall),
                                                    sg.number, bits.hex()))
    lines.append("};")


POSITION_SETTINGS = [
    "P 1", "P -1", "P 1 21 1", "P 1 21/c 1", "C 1 2/c 1", "P 1 1 21/b", "P n m a", "C m c m",
    "F d d d:1", "F d d d:2", "I 41/a m d:1", "I 41/a m d:2", "P 42/n:1", "P 31 2 1",
    "R 3:H", "R 3:R", "R -3 c:H", "R -3 c:R", "P 63/m m c", "P -6 2 m", "F d -3 m:1",
    "F d -3 m:2", "I a -3 d", "F m -3 m", "P 21 3",
]
GENERAL_POINT = (0.1234, 0.2345, 0.3456)


def positions(lines, by_xhm):
    lines.append("const double kGeneralPoint[3] = {%r, %r, %r};" % GENERAL_POINT)
    lines.append("// Positions of the general point under every operation, wrapped into [0,1).")
    lines.append("const PositionCase kPositionCases[] = {")
    for name in POSITION_SETTINGS:
        sg = by_xhm[name]
        ops = sg.operations()
        rows = []
        for op in ops:
            p = op.apply_to_xyz(list(GENERAL_POINT))
            rows.append(tuple(v - math.floor(v) for v in p))
        flat = ", ".join("%.9f" % v for r in rows for v in r)
        lines.append("  {%s, %d, %d, %d, %d,\n   {%s}}," % (
            cstr(name), len(rows), len(ops.cen_ops), 1 if ops.is_centrosymmetric() else 0,
            sg.number, flat))
    lines.append("};")


CANDIDATES = [0.125, 1.0 / 6, 0.25, 1.0 / 3, 0.5, 2.0 / 3, 0.75, 1.0]


def asu_box(sg, dtype, jitter=0.0):
    """The grid search of the asymmetric unit, over gemmi's operations, in the
    given float type; jitter shifts the test points (not their images)."""
    f = dtype
    grid = np.arange(13, dtype=f) / f(13)
    pts = np.array([(x, y, z) for x in grid for y in grid for z in grid], dtype=f)
    pts = pts + f(0.01) + f(jitter)
    imgs = []
    for op in sg.operations():
        r = np.array(op.rot, dtype=f) / f(op.DEN)
        t = np.array(op.tran, dtype=f) / f(op.DEN)
        p = pts @ r.T + t + f(10)
        imgs.append(p - np.floor(p))
    imgs = np.stack(imgs, axis=1)  # point, image, xyz
    best = (1.0, 1.0, 1.0)
    if sg.number == 1:
        return best
    vbest = 1.0
    cands = [f(c) for c in CANDIDATES]
    for X in cands:
        okx = imgs[:, :, 0] < X
        for Y in cands:
            okxy = okx & (imgs[:, :, 1] < Y)
            for Z in cands:
                if float(X) * float(Y) * float(Z) - 0.0001 > vbest:
                    break
                ok = okxy & (imgs[:, :, 2] < Z)
                if ok.any(axis=1).all():
                    best = (float(X), float(Y), float(Z))
                    vbest = float(X) * float(Y) * float(Z)
                    break
    return best


def same_box(u, v):
    return all(abs(p - q) < 1e-6 for p, q in zip(u, v))


def asym_units(lines, table):
    first = {}
    for sg in table:
        first.setdefault(sg.number, sg)
    lines.append("// Asymmetric-unit upper limits of the 230 reference settings (first tabulated")
    lines.append("// setting of each number), searched in float and in double. They differ only")
    lines.append("// where images fall exactly on a candidate limit (the rhombohedral groups on")
    lines.append("// hexagonal axes): there float rounding decides and either box is right.")
    lines.append("const AsuCase kAsuCases[] = {")
    for n in range(1, 231):
        sg = first[n]
        boxes = []
        for d in (np.float32, np.float64):
            box = asu_box(sg, d)
            # A box that moves when the test points move slightly would test
            # noise rather than symmetry: refuse to write such a fixture.
            for j in (1e-5, -1e-5):
                if not same_box(box, asu_box(sg, d, j)):
                    raise SystemExit("asymmetric unit of %d is unstable" % n)
            boxes.append(box)
        lines.append("  {%d, {%.9f, %.9f, %.9f}, {%.9f, %.9f, %.9f}}," % ((n,) + boxes[0] + boxes[1]))
    lines.append("};")


def constrained(sg, a, b, c, al, be, ga):
    """Lattice of a crystal system (well-known rules): lengths in A, angles in degrees."""
    cs = sg.crystal_system_str()
    if cs == "monoclinic":
        axis = sg.qualifier.lstrip("-")[0]
        if axis == "a":
            return a, b, c, al, 90, 90
        if axis == "b":
            return a, b, c, 90, be, 90
        return a, b, c, 90, 90, ga
    if cs == "orthorhombic":
        return a, b, c, 90, 90, 90
    if cs == "tetragonal":
        return a, a, c, 90, 90, 90
    if sg.ext == "R":  # rhombohedral axes
        return a, a, a, al, al, al
    if cs in ("trigonal", "hexagonal"):
        return a, a, c, 90, 90, 120
    if cs == "cubic":
        return a, a, a, 90, 90, 90
    return a, b, c, al, be, ga


def random_triclinic(rng):
    while True:
        al, be, ga = (rng.uniform(60, 125) for _ in range(3))
        ca, cb, cg = (math.cos(math.radians(x)) for x in (al, be, ga))
        if 1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg > 0.05:
            return al, be, ga


CELL_SYMBOLS = ["P 1", "P -1", "P 1", "P -1", "P 1", "P -1", "P 1", "P -1", "P 1", "P -1",
                "P 1 21/c 1", "P 1 1 2", "P 2 1 1", "P n m a", "I 41/a m d:2", "P 4/m m m",
                "P 63/m m c", "R -3:H", "F d -3 m:2", "R -3 c:R"]


def matrix(m):
    return ", ".join("%.9g" % m[i][j] for i in range(3) for j in range(3))


def cells(lines, by_xhm):
    rng = random.Random(20261221)
    lines.append("// Cells: input lattice (A, degrees) and symbol; the matrices of the lattice"
                 " the space group allows.")
    lines.append("const CellCase kCellCases[] = {")
    for sym in CELL_SYMBOLS:
        sg = by_xhm[sym]
        a, b, c = (rng.uniform(3, 30) for _ in range(3))
        al, be, ga = random_triclinic(rng)
        if sg.ext == "R" and al > 110:  # a rhombohedral cell needs alpha < 120
            al -= 30
        p = constrained(sg, a, b, c, al, be, ga)
        cell = gemmi.UnitCell(*p)
        orth = cell.orth.mat.tolist()
        frac = cell.frac.mat.tolist()
        # B: upper triangular with B^T B = G*, the reciprocal metric tensor
        # (Busing & Levy), i.e. the transposed Cholesky factor of G*.
        g = np.array(cell.reciprocal_metric_tensor().as_mat33().tolist())
        bmat = np.linalg.cholesky(g).T.tolist()
        lines.append("  {%s, {%.9g, %.9g, %.9g, %.9g, %.9g, %.9g},\n   {%s},\n   {%s},\n   {%s}},"
                     % (cstr(sym), a, b, c, al, be, ga, matrix(orth), matrix(frac),
                        matrix(bmat)))
    lines.append("};")


def main():
    table = list(gemmi.spacegroup_table_itb())
    assert len(table) == 530
    by_xhm = {sg.xhm(): sg for sg in table}
    assert len(by_xhm) == 530
    lines = ["// Generated by tools/gen_cell_fixture.py from gemmi %s; do not edit."
             % gemmi.__version__, ""]
    absences(lines, table)
    lines.append("")
    positions(lines, by_xhm)
    lines.append("")
    asym_units(lines, table)
    lines.append("")
    cells(lines, by_xhm)
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
