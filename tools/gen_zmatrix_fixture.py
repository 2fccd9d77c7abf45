#!/usr/bin/python3
"""Fixtures of the Z-matrix tests, made with Open Babel (Debian's openbabel).

For each molecule: Open Babel builds 3D coordinates from a SMILES string and
writes them as a Fenske-Hall Z-matrix (<name>.fhz). The same rounded internal
coordinates are then handed back to Open Babel as a Gaussian Z-matrix, and its
own internal-to-Cartesian conversion gives the reference coordinates
(<name>.xyz). The Z-matrix tests import the .fhz file and compare their
coordinates with the .xyz file.

Run: /usr/bin/python3 tools/gen_zmatrix_fixture.py
"""
import os
import subprocess
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "zmatrix", "fixtures")

# name -> SMILES. L-alanine is chiral; acetonitrile has a linear C-C-N; the
# ring closes through a Z-matrix that knows nothing of the ring bond.
MOLECULES = {
    "alanine": "C[C@@H](N)C(=O)O",
    "acetonitrile": "CC#N",
    "cyclohexanol": "OC1CCCCC1",
}


def obabel(*args, stdin=None):
    # One thread: the force-field threads spin for minutes on a loaded machine.
    env = dict(os.environ, OMP_NUM_THREADS="1")
    r = subprocess.run(["obabel", *args], input=stdin if stdin is not None else "",
                       capture_output=True, text=True, check=True, env=env, timeout=120)
    return r.stdout


def fh_to_gzmat(fh):
    lines = fh.splitlines()
    # Title line (blank in Open Babel's output), count, rows.
    count = int(lines[1].split()[0])
    rows = [l.split() for l in lines[2:2 + count]]
    out = ["#", "", "fixture", "", "0 1"]
    for k, r in enumerate(rows, start=1):
        if k == 1:
            out.append(r[0])
        elif k == 2:
            out.append("%s %s %s" % (r[0], r[1], r[2]))
        elif k == 3:
            out.append("%s %s %s %s %s" % tuple(r[:5]))
        else:
            out.append("%s %s %s %s %s %s %s" % tuple(r[:7]))
    out.append("")
    return "\n".join(out) + "\n"


def main():
    os.makedirs(OUT, exist_ok=True)
    version = obabel("-V").strip()
    for name, smiles in MOLECULES.items():
        fh = obabel("-:" + smiles, "-h", "--gen3d", "-ofh")
        xyz = obabel("-igzmat", "-oxyz", stdin=fh_to_gzmat(fh))
        xyz_lines = xyz.splitlines()
        xyz_lines[1] = "%s from %s.fhz (%s)" % (name, name, version)
        with open(os.path.join(OUT, name + ".fhz"), "w") as f:
            f.write(fh)
        with open(os.path.join(OUT, name + ".xyz"), "w") as f:
            f.write("\n".join(xyz_lines) + "\n")
        print(name, "written", file=sys.stderr)


if __name__ == "__main__":
    main()
