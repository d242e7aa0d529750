#!/usr/bin/env bash
# Runs the example programs of the README's "Using the library" and checks
# each answer against a count made without the library: from the text of
# the file (grep, a small Python scan) or from how a fixture was written.
#   usage: examples_check.sh EXAMPLES_BUILD_DIR STEP21 [CORPUS]
# Without CORPUS (or when it is absent) only the examples' own fixture is
# used. Exits non-zero at the first wrong answer.
set -euo pipefail

ex=$1
step21=$2
corpus=${3:-}
cd "$(dirname "${BASH_SOURCE[0]}")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "examples_check: $*" >&2; exit 1; }

# The faults of a broken file: one fault per record, as the fixture was written.
expected=$'#1 undefined_reference\n#2 duplicate_instance\n#3 invalid_entity\n#4 invalid_enum_value\n#5 wrong_argument_count\n#6 syntax_error'
found=$("$ex/read_faults" examples/shapes.exp examples/broken_shapes.stp | awk '/^line/ {print $3, $5}' | sed 's/:$//' | sort) || true
[[ $found == "$expected" ]] || fail "read_faults found"$'\n'"$found"$'\n'"where the fixture has"$'\n'"$expected"
status=0
"$ex/read_faults" examples/shapes.exp examples/broken_shapes.stp >/dev/null || status=$?
[[ $status == 1 ]] || fail "read_faults gave status $status for a read with errors, not 1"

[[ -n $corpus && -d $corpus ]] || { echo "examples_check: no corpus, fixture checks only"; exit 0; }
ifc2x3=$corpus/schemas/ifc2x3_tc1.exp
ifc4=$corpus/schemas/ifc4_add2_tc1.exp
ap214=$corpus/schemas/ap214e3_automotive_design.exp
duplex=$corpus/ifc/ifc2x3_duplex_apartment.ifc

# The walls: records of IFCWALL and its one subtype in the file, and the
# corpus index's 57.
walls=$("$ex/ifc_walls" "$ifc2x3" "$duplex" | tail -1)
records=$(grep -cE '^#[0-9]+= *IFCWALL(STANDARDCASE)?\(' "$duplex")
[[ $walls == "$records walls" && $records == 57 ]] || fail "ifc_walls: '$walls', the file has $records wall records"
# A wall without its OPTIONAL placement is listed too, and says so.
cat >"$work/unplaced.ifc" <<'EOF'
ISO-10303-21;
HEADER;
FILE_DESCRIPTION((''),'2;1');
FILE_NAME('unplaced.ifc','2026-01-01T00:00:00',(''),(''),'','','');
FILE_SCHEMA(('IFC2X3'));
ENDSEC;
DATA;
#1=IFCWALL('0TaLDIoYXEPeVxvDmQjOcf',$,'w',$,$,$,$,$);
ENDSEC;
END-ISO-10303-21;
EOF
unplaced=$("$ex/ifc_walls" "$ifc2x3" "$work/unplaced.ifc") || fail "ifc_walls failed on a wall without placement"
[[ $unplaced == *"#1 w at (0, 0, 0) (no placement)"*"1 walls" ]] || fail "ifc_walls on a wall without placement: '$unplaced'"

# The bounding box of the points, from the file's CARTESIAN_POINT records.
for f in cad/ap214_motor_assembly.step cad/ap214_part_11752.stp; do
  bounds=$("$ex/point_bounds" "$ap214" "$corpus/$f")
  scanned=$(python3 - "$corpus/$f" <<'EOF'
import re, sys
text = open(sys.argv[1], encoding="latin-1").read()
points = re.findall(r"=\s*CARTESIAN_POINT\s*\(\s*'(?:[^']|'')*'\s*,\s*\(([^)]*)\)\s*\)", text)
low, high = [1e300] * 3, [-1e300] * 3
for p in points:
    for i, x in enumerate(float(v) for v in p.split(",")):
        if i < 3:
            low[i], high[i] = min(low[i], x), max(high[i], x)
print("%d points from (%g, %g, %g) to (%g, %g, %g)" % (len(points), *low, *high))
EOF
)
  [[ $bounds == "$scanned" ]] || fail "point_bounds on $f: '$bounds', the file's text gives '$scanned'"
done

# The built model reads back cleanly, and the complex unit is the record
# written, before and after a read and a write of the file.
[[ $("$ex/build_with_unit" "$ap214" "$work/unit.stp") == written ]] || fail "build_with_unit did not write"
unit='#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.)) ;'
grep -qxF "$unit" "$work/unit.stp" || fail "build_with_unit wrote no $unit"
"$step21" check "$work/unit.stp" --schema "$ap214" >/dev/null 2>&1 || fail "the built model does not read back with code 0"
"$step21" convert "$work/unit.stp" "$work/again.stp" --schema "$ap214" >/dev/null 2>&1
[[ $(sed -n '/^DATA;/,$p' "$work/again.stp") == $(sed -n '/^DATA;/,$p' "$work/unit.stp") ]] \
  || fail "the built model reads back to other records"

# The referrers of a wall: the records whose text names it.
referrers=$("$ex/wall_referrers" "$ifc2x3" "$duplex" 4131 | grep '^#' | cut -d' ' -f1 | sort -u | wc -l)
named=$(grep -v '^#4131=' "$duplex" | grep -c '#4131[^0-9]')
[[ $referrers == "$named" ]] || fail "wall_referrers: $referrers referrers of #4131, $named records name it"

# The faults of real broken files: a number given again is reported once
# for each record that repeats it.
for f in edge/p21_fail_duplicate_id.ifc edge/p21_fail_multiple_duplicate_ids.ifc; do
  reported=$("$ex/read_faults" "$ifc4" "$corpus/$f" | grep -c ' duplicate_instance:') || true
  repeated=$(grep -o '^#[0-9]*=' "$corpus/$f" | sort | uniq -c | awk '$1 > 1 {n += $1 - 1} END {print n + 0}')
  [[ $reported == "$repeated" ]] || fail "read_faults on $f: $reported numbers given again, the file repeats $repeated"
done
echo "examples_check: every answer agrees"
