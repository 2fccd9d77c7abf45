#!/usr/bin/python3
"""Reads a CIF written by Drel with gemmi, an independent CIF reader, and
prints what it understood, one item per line, fields separated by tabs:

  block   <block name>
  cell    a b c alpha beta gamma
  hm      <_symmetry_space_group_name_H-M as read by make_small_structure_from_block>
  hall    <_symmetry_space_group_name_Hall>
  ops     hm|hall|loop  <sorted operation triplets, ';'-separated>
  site    label  type  x  y  z  occupancy  Uiso
  image   label  x  y  z      (every distinct copy of a site in the cell,
                               under the operations of the loop when there
                               is one, else of the Hall symbol)

Used by the CIF tests; exits 3 when gemmi is not installed, 2 when the file
cannot be read.
"""
import sys

try:
    import gemmi
except ImportError:
    print("gemmi is not installed")
    sys.exit(3)


def sorted_triplets(ops):
    return ";".join(sorted(op.wrap().triplet() for op in ops))


def main(path):
    try:
        doc = gemmi.cif.read_file(path)
        block = doc.sole_block()
        small = gemmi.make_small_structure_from_block(block)
    except Exception as e:  # a CIF gemmi cannot read fails the test
        print("error\t%s" % e)
        return 2
    out = []
    out.append("block\t" + block.name)
    c = small.cell
    out.append("cell\t%.5f\t%.5f\t%.5f\t%.4f\t%.4f\t%.4f" % (c.a, c.b, c.c, c.alpha, c.beta, c.gamma))
    out.append("hm\t" + small.spacegroup_hm)
    hall_value = block.find_value("_symmetry_space_group_name_Hall")
    hall = gemmi.cif.as_string(hall_value) if hall_value is not None else ""
    out.append("hall\t" + hall)

    group = None
    if small.spacegroup_hm:
        sg = gemmi.find_spacegroup_by_name(small.spacegroup_hm, c.alpha, c.gamma)
        if sg is not None:
            out.append("ops\thm\t" + sorted_triplets(sg.operations()))
    if hall.strip():
        group = gemmi.symops_from_hall(hall.strip())
        out.append("ops\thall\t" + sorted_triplets(group))
    loop = block.find_values("_symmetry_equiv_pos_as_xyz")
    if len(loop) > 0:
        ops = [gemmi.Op(gemmi.cif.as_string(t)) for t in loop]
        out.append("ops\tloop\t" + sorted_triplets(ops))
        group = ops

    for site in small.sites:
        f = site.fract
        out.append("site\t%s\t%s\t%.5f\t%.5f\t%.5f\t%.5f\t%.5f"
                   % (site.label, site.type_symbol, f.x, f.y, f.z, site.occ, site.u_iso))
        if group is None:
            continue
        seen = []
        for op in group:
            x, y, z = (v % 1.0 for v in op.apply_to_xyz([f.x, f.y, f.z]))
            p = [round(v, 5) % 1.0 for v in (x, y, z)]
            if not any(all(abs(a - b) < 1e-4 or abs(abs(a - b) - 1) < 1e-4 for a, b in zip(p, q))
                       for q in seen):
                seen.append(p)
        for p in seen:
            out.append("image\t%s\t%.5f\t%.5f\t%.5f" % (site.label, p[0], p[1], p[2]))
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print("usage: check_cif.py FILE.cif")
        sys.exit(1)
    sys.exit(main(sys.argv[1]))
