#!/usr/bin/python3
"""Writes tests/powder/powder_fixture.inc: calculated powder patterns of
PbSO4 (P n m a, the refined structure of the shared data's README) by an
independent route, for an X-ray tube (Cu, Kalpha2/Kalpha1 = 0.5) and for
neutrons, with zero shift, displacement, transparency and a pseudo-Voigt
profile whose width and mixing vary with the angle.

  - reflections, absences and multiplicities (Friedel mates merged):
    gemmi's operations; F by direct summation over every operation with
    special positions counted once
  - f0: Waasmaier-Kirfel (1995) of python3-periodictable (xsf/f0_WaasKirf.dat);
    f': Henke (python3-periodictable) at 12398.4/lambda eV, lambda the
    intensity-weighted mean of the doublet; f'' left out, as for every powder
  - neutron lengths: python3-periodictable (they differ from the program's
    table by up to 0.004 fm)
  - I = |F|^2 m (1/sin 2theta)(1/sin theta)[(1 + cos^2 2theta)/2 for X-rays];
    Kalpha1 at theta - tan(theta) dl r/((1+r) lambda) with I/(1+r), Kalpha2 at
    theta + tan(theta) dl/((1+r) lambda) with I r/(1+r); a line at 2theta'
    sits at 2theta' + displ cos(theta') + zero + transp sin(2theta');
    FWHM^2 = U theta^2 + V theta + W, eta = eta0 + eta1 2theta; normalised
    Gaussian and Lorentzian per radian of 2theta, cut at the half width the
    pattern's end gives (5 FWHM there)

Run:  /usr/bin/python3 tools/gen_powder_fixture.py   (needs python3-gemmi, python3-periodictable)
"""
import cmath
import math
import os

import gemmi
import periodictable

from gen_sf_fixture import f0

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "powder", "powder_fixture.inc")

CELL = (8.4804, 5.3986, 6.9601)
ATOMS = [("Pb", 0.18764, 0.25, 0.16721, 0.0217), ("S", 0.06516, 0.25, 0.68419, 0.0088),
         ("O", -0.09221, 0.25, 0.59537, 0.0254), ("O", 0.19315, 0.25, 0.54228, 0.0187),
         ("O", 0.08094, 0.02729, 0.80858, 0.0180)]
ZERO, DISPL, TRANSP = 0.001, 0.0005, 0.0003
U, V, W, ETA0, ETA1 = 2e-5, -1e-5, 1e-5, 0.3, 0.1
# name, neutron, grid start and step (degrees), number of points
CASES = [("kXrayTube", False, 10.0, 0.05, 2000), ("kNeutron", True, 10.0, 0.1, 1400)]
CU1, CU2, RATIO = 1.54056, 1.54439, 0.5


def sites(ops):
    out = []
    for el, x, y, z, u in ATOMS:
        pos = []
        for op in ops:
            p = [v - math.floor(v) for v in op.apply_to_xyz([x, y, z])]
            if not any(sum(min(abs(p[i] - q[i]), 1 - abs(p[i] - q[i])) for i in range(3)) < 1e-4 for q in pos):
                pos.append(p)
        out += [(el, p, 8 * math.pi ** 2 * u) for p in pos]
    return out


def case(neutron, start, step, n):
    cell = gemmi.UnitCell(CELL[0], CELL[1], CELL[2], 90, 90, 90)
    ops = gemmi.SpaceGroup("P n m a").operations()
    lam = 1.909 if neutron else CU1 + (CU2 - CU1) * RATIO / (1 + RATIO)
    amp = {}
    for el in ("Pb", "S", "O"):
        e = periodictable.elements.symbol(el)
        if neutron:
            amp[el] = e.neutron.b_c
        else:
            f1, _ = e.xray.scattering_factors(energy=12398.4 / lam / 1000.0)
            amp[el] = f1 - e.number
    mn, st = math.radians(start), math.radians(step)
    smax = math.sin((mn + n * st) / 2) / lam
    lim = [int(2 * a * smax) + 1 for a in CELL]
    seen, refl = set(), []
    atoms = sites(ops)
    for h in range(-lim[0], lim[0] + 1):
        for k in range(-lim[1], lim[1] + 1):
            for l in range(-lim[2], lim[2] + 1):
                if (h, k, l) == (0, 0, 0) or (h, k, l) in seen:
                    continue
                s = 0.5 / cell.calculate_d([h, k, l])
                if s >= smax:
                    continue
                orbit = set()
                for op in ops:
                    e = op.apply_to_hkl([h, k, l])
                    orbit.add(tuple(e))
                    orbit.add(tuple(-v for v in e))
                seen |= orbit
                if ops.is_systematically_absent([h, k, l]):
                    continue
                f = 0j
                for el, p, b in atoms:
                    a = amp[el] if neutron else f0(el, s) + amp[el]
                    f += a * math.exp(-b * s * s) * cmath.exp(2j * math.pi * (h * p[0] + k * p[1] + l * p[2]))
                refl.append((s, max(orbit), len(orbit), abs(f) ** 2))
    refl.sort()
    fwhm = lambda t: math.sqrt(max(U * t * t + V * t + W, 1e-10))
    half = int(5 * fwhm((n * st + mn) / 2) / st)
    calc = [0.0] * n
    for s, _, m, f2 in refl:
        th = math.asin(s * lam)
        c = 1 / math.sin(2 * th) / math.sin(th)
        if not neutron:
            c *= (1 + math.cos(2 * th) ** 2) / 2
        big = f2 * m * c
        hw, eta = fwhm(th), ETA0 + ETA1 * 2 * th
        if neutron:
            lines = [(th, 1.0)]
        else:
            d = math.tan(th) * (CU2 - CU1) / ((1 + RATIO) * lam)
            lines = [(th - d * RATIO, 1 / (1 + RATIO)), (th + d, RATIO / (1 + RATIO))]
        for t, q in lines:
            pos = 2 * t + DISPL * math.cos(t) + ZERO + TRANSP * math.sin(2 * t)
            centre = int((pos - mn) / st)
            for i in range(max(0, centre - half), min(n, centre + half + 1)):
                x = mn + i * st - pos
                g = 2 / hw * math.sqrt(math.log(2) / math.pi) * math.exp(-4 * math.log(2) * x * x / hw / hw)
                lo = 2 / (math.pi * hw) / (1 + 4 * x * x / hw / hw)
                calc[i] += q * big * ((1 - eta) * g + eta * lo)
    return refl, calc


def main():
    lines = ["// Generated by tools/gen_powder_fixture.py from python3-gemmi and",
             "// python3-periodictable. Do not edit: re-run the generator.",
             "// PbSO4 patterns: {h, k, l, multiplicity, |F|^2} per reflection in",
             "// ascending sin(theta)/lambda, then the pattern on the grid.", ""]
    for name, neutron, start, step, n in CASES:
        refl, calc = case(neutron, start, step, n)
        lines.append("const PowderFixtureRefl %sRefl[] = {" % name)
        lines += ["  {%d, %d, %d, %d, %.7g}," % (r[1][0], r[1][1], r[1][2], r[2], r[3]) for r in refl]
        lines.append("};")
        lines.append("const float %sCalc[] = {" % name)
        for i in range(0, n, 8):
            lines.append("  " + " ".join("%.7ef," % v for v in calc[i:i + 8]))
        lines.append("};")
        lines.append("const PowderFixtureCase %s = {%s, %.6f, %.6f, %d, %sRefl," % (
            name, "true" if neutron else "false", start, step, n, name))
        lines.append("    sizeof(%sRefl) / sizeof(PowderFixtureRefl), %sCalc};" % (name, name))
        lines.append("")
    open(OUT, "w").write("\n".join(lines))


if __name__ == "__main__":
    main()
