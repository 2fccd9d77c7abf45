#!/usr/bin/python3
"""Writes tests/diffraction/sf_fixture.inc: structure factors by direct
summation and reflection multiplicities, independent of our symmetry code.

  - symmetry operations, centring, absences and the cell metric: gemmi
  - f0: the Waasmaier-Kirfel (1995) coefficients of python3-periodictable
    (xsf/f0_WaasKirf.dat)
  - f' and f'': explicit inputs, listed per element below (the Henke values
    of python3-periodictable at the Cu Kalpha1 energy, rounded); the tests
    give the same numbers to the scattering powers

For each structure, every reflection with 0 < sin(theta)/lambda < smax:
F = sum over atoms j and all operations g of o_j (f0 + f' + i f'') T_j
exp(2 pi i h.(g r_j)), T = exp(-B s^2), with and without f'', and the sum
S = sum_j n_ops |o_j| (|f0 + f'| + |f''|) T_j that the accuracy bounds scale.
Atoms are placed at random (fixed seed), at least 1.2 A from their own
symmetry copies and from other atoms of the same element, except the atom
that a case puts on an inversion centre (occupancy correction 1/2).

Multiplicities: the orbits of (h,k,l) under gemmi's rotations (Friedel mates
merged when the group is centrosymmetric or f'' is ignored), absences
removed, below a limit chosen half-way between two reflection shells.

Run:  /usr/bin/python3 tools/gen_sf_fixture.py   (needs python3-gemmi, python3-periodictable)
"""
import math
import os
import random

import gemmi
import periodictable

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "diffraction",
                   "sf_fixture.inc")
WK95 = os.path.join(os.path.dirname(periodictable.__file__), "xsf", "f0_WaasKirf.dat")
LAMBDA = 1.5406

# Explicit resonant terms (f', f'') at 8048 eV.
RESONANT = {"C": (0.0181, 0.0091), "N": (0.0311, 0.0180), "O": (0.0492, 0.0322),
            "S": (0.3331, 0.5567), "Cl": (0.3639, 0.7018), "Fe": (-1.1336, 3.1974)}

# symbol, cell (A, degrees), smax for F, atoms (element, B; None = random
# position) or (element, B, (x, y, z)) for a fixed site, occupancy correction.
CASES = [
    ("C m c 21", (8.1, 11.3, 9.2, 90, 90, 90), 0.32, [("Fe", 0.8), ("S", 1.1), ("O", 1.5), ("C", 2.0)]),
    ("F d -3 m:1", (14.3, 14.3, 14.3, 90, 90, 90), 0.22, [("Fe", 0.6), ("O", 1.2)]),
    ("R -3:H", (12.4, 12.4, 15.1, 90, 90, 120), 0.26, [("Cl", 1.0), ("N", 1.4), ("C", 1.8)]),
    ("P 63 m c", (8.6, 8.6, 11.2, 90, 90, 120), 0.32, [("Fe", 0.7), ("O", 1.3), ("C", 1.6)]),
    ("P 21 21 21", (7.3, 9.1, 10.7, 90, 90, 90), 0.33, [("S", 1.0), ("Cl", 1.2), ("N", 1.5), ("O", 1.9)]),
    ("P 1 21/c 1", (7.9, 9.6, 8.8, 90, 104.3, 90), 0.30,
     [("Fe", 0.9, (0.5, 0.0, 0.5)), ("S", 1.1), ("O", 1.6), ("C", 2.1)]),
]

# symbol, cell, smax target (moved to the middle of a gap between shells)
MULT_CASES = [
    ("P 1", (7.1, 8.3, 9.4, 81, 97, 104), 0.25),
    ("P -1", (7.1, 8.3, 9.4, 81, 97, 104), 0.25),
    ("P 1 21 1", (9.93817, 8.49777, 7.31696, 90, 111.1893, 90), 0.3),
    ("C m c 21", (8.1, 11.3, 9.2, 90, 90, 90), 0.35),
    ("F d -3 m:1", (14.3, 14.3, 14.3, 90, 90, 90), 0.3),
    ("R -3:H", (12.4, 12.4, 15.1, 90, 90, 120), 0.3),
    ("P 63 m c", (8.6, 8.6, 11.2, 90, 90, 120), 0.35),
    ("P 21 21 21", (7.3, 9.1, 10.7, 90, 90, 90), 0.35),
    ("I a -3 d", (12.1, 12.1, 12.1, 90, 90, 90), 0.35),
]


def read_wk95():
    table = {}
    label = None
    for line in open(WK95):
        if line.startswith("#S"):
            label = line.split()[2]
        elif not line.startswith("#") and label and line.strip():
            v = [float(x) for x in line.split()]
            table[label] = (v[0:5], v[5], v[6:11])
            label = None
    return table


F0 = read_wk95()


def f0(element, s):
    a, c, b = F0[element]
    return c + sum(a[i] * math.exp(-b[i] * s * s) for i in range(5))


def images(ops, xyz):
    return [op.apply_to_xyz(xyz) for op in ops]


def min_distance(cell, p, q):
    """Shortest distance between fractional points p and q over lattice shifts."""
    best = 1e9
    d0 = [p[i] - q[i] for i in range(3)]
    d0 = [x - round(x) for x in d0]
    for i in (-1, 0, 1):
        for j in (-1, 0, 1):
            for k in (-1, 0, 1):
                v = cell.orthogonalize(gemmi.Fractional(d0[0] + i, d0[1] + j, d0[2] + k))
                best = min(best, math.sqrt(v.x ** 2 + v.y ** 2 + v.z ** 2))
    return best


def place_atoms(cell, ops, atoms, rng):
    placed = []
    for atom in atoms:
        element, b = atom[0], atom[1]
        if len(atom) > 2:
            placed.append((element, atom[2], b, 0.5))
            continue
        for _ in range(20000):
            xyz = [round(rng.random(), 4) for _ in range(3)]
            copies = images(ops, xyz)
            ok = all(min_distance(cell, xyz, c) >= 1.2 for c in copies[1:])
            for other in placed:
                if not ok:
                    break
                if other[0] == element or other[3] != 1.0:
                    ok = all(min_distance(cell, c, other[1]) >= 1.2 for c in copies)
            if ok:
                placed.append((element, xyz, b, 1.0))
                break
        else:
            raise SystemExit("could not place %s" % element)
    return placed


def reflections(cell, smax):
    hmax = [int(2 * smax * cell.a) + 1, int(2 * smax * cell.b) + 1, int(2 * smax * cell.c) + 1]
    out = []
    for h in range(-hmax[0], hmax[0] + 1):
        for k in range(-hmax[1], hmax[1] + 1):
            for l in range(-hmax[2], hmax[2] + 1):
                if h == k == l == 0:
                    continue
                s = 0.5 * math.sqrt(cell.calculate_1_d2([h, k, l]))
                if s < smax:
                    out.append((s, h, k, l))
    out.sort()
    return out


def structure_factors(cell, ops, atoms, smax):
    nops = len(ops)
    rows = []
    for s, h, k, l in reflections(cell, smax):
        re = im = re0 = im0 = bound = 0.0
        for element, xyz, b, corr in atoms:
            fp, fs = RESONANT[element]
            f = f0(element, s) + fp
            t = math.exp(-b * s * s)
            gr = gi = 0.0
            for c in images(ops, xyz):
                phase = 2 * math.pi * (h * c[0] + k * c[1] + l * c[2])
                gr += math.cos(phase)
                gi += math.sin(phase)
            w = corr * t
            re += w * (f * gr - fs * gi)
            im += w * (f * gi + fs * gr)
            re0 += w * f * gr
            im0 += w * f * gi
            bound += nops * abs(corr) * (abs(f) + abs(fs)) * t
        rows.append((h, k, l, re, im, re0, im0, bound))
    return rows


def orbit_key(hkl):
    return tuple(hkl)


def multiplicities(cell, sg, smax, friedel):
    ops = sg.operations()
    rots = [op for op in ops.sym_ops]
    refl = reflections(cell, smax + 0.05)
    # the limit goes to the middle of the widest gap between shells near smax
    shells = sorted(set(round(r[0], 9) for r in refl))
    near = [j for j in range(1, len(shells)) if abs(shells[j] - smax) < 0.02]
    i = max(near, key=lambda j: shells[j] - shells[j - 1])
    limit = 0.5 * (shells[i - 1] + shells[i])
    members = []
    seen = {}
    nb_orbit = 0
    for s, h, k, l in refl:
        if s >= limit or ops.is_systematically_absent([h, k, l]):
            continue
        if (h, k, l) in seen:
            continue
        orbit = set()
        for op in rots:
            orbit.add(tuple(op.apply_to_hkl([h, k, l])))
        if friedel:
            orbit |= set((-a, -b, -c) for a, b, c in orbit)
        nb_orbit += 1
        for m in orbit:
            seen[m] = len(orbit)
    for m, n in sorted(seen.items()):
        members.append((m[0], m[1], m[2], n))
    return limit, nb_orbit, members


def main():
    rng = random.Random(19)
    lines = ["// Generated by tools/gen_sf_fixture.py from gemmi %s and python3-periodictable %s"
             " (WK95 f0); do not edit." % (gemmi.__version__, periodictable.__version__),
             "const double kSfLambda = %.6f;" % LAMBDA, ""]
    lines.append("const SfElement kSfElements[] = {")
    for e, (fp, fs) in sorted(RESONANT.items()):
        lines.append('  {"%s", %.4ff, %.4ff},' % (e, fp, fs))
    lines.append("};")
    for n, (symbol, par, smax, atoms) in enumerate(CASES):
        cell = gemmi.UnitCell(*par)
        ops = list(gemmi.find_spacegroup_by_name(symbol).operations())
        placed = place_atoms(cell, ops, atoms, rng)
        lines.append("const SfAtom kSfAtoms%d[] = {" % n)
        for element, xyz, b, corr in placed:
            lines.append('  {"%s", %.4ff, %.4ff, %.4ff, %.2ff, %.2ff},' % (element, xyz[0], xyz[1], xyz[2], b, corr))
        lines.append("};")
        lines.append("const SfRefl kSfRefl%d[] = {" % n)
        for r in structure_factors(cell, ops, placed, smax):
            lines.append("  {%d, %d, %d, %.9g, %.9g, %.9g, %.9g, %.9g}," % r)
        lines.append("};")
    lines.append("const SfCase kSfCases[] = {")
    for n, (symbol, par, smax, atoms) in enumerate(CASES):
        lines.append('  {"%s", {%s}, %d, kSfAtoms%d, sizeof(kSfRefl%d) / sizeof(SfRefl), kSfRefl%d},'
                     % (symbol, ", ".join("%.10g" % p for p in par), len(atoms), n, n, n))
    lines.append("};")
    lines.append("")
    body = []
    for n, (symbol, par, smax) in enumerate(MULT_CASES):
        cell = gemmi.UnitCell(*par)
        sg = gemmi.find_spacegroup_by_name(symbol)
        for friedel in (0, 1):
            limit, nb_orbit, members = multiplicities(cell, sg, smax, friedel or sg.is_centrosymmetric())
            name = "kMult%d_%d" % (n, friedel)
            lines.append("const MultMember %s[] = {" % name)
            for i in range(0, len(members), 6):
                lines.append("  " + " ".join("{%d, %d, %d, %d}," % m for m in members[i:i + 6]))
            lines.append("};")
            body.append('  {"%s", {%s}, %.9f, %d, %d, sizeof(%s) / sizeof(MultMember), %s},'
                        % (symbol, ", ".join("%.10g" % p for p in par), limit, friedel, nb_orbit, name, name))
    lines.append("const MultCase kMultCases[] = {")
    lines.extend(body)
    lines.append("};")
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
