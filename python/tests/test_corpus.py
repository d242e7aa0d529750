"""Against the corpus of real files (skipped when it is absent): counts and referrers equal to a grep
of the file text, a round trip equal to the tool's, the points through NumPy, and the examples."""

import os
import pathlib
import re
import subprocess
import sys

import pytest

import dxsdmstep
from conftest import SOURCE, corpus_dir, corpus_file

DUPLEX = "ifc/ifc2x3_duplex_apartment.ifc"
MOTOR = "cad/ap214_motor_assembly.step"


def records(path):
    """Instance number -> record text, from the file text alone."""
    text = pathlib.Path(path).read_text(errors="replace")
    out = {}
    for m in re.finditer(r"^#(\d+)\s*=(.*?);\s*$", text, re.M | re.S):
        out[int(m.group(1))] = m.group(2)
    return out


@pytest.fixture(scope="module")
def duplex_records():
    return records(corpus_file(DUPLEX))


def test_walls_of_the_duplex(duplex, duplex_records):
    walls = duplex.by_type("IfcWall")
    assert len(walls) == 57
    in_text = sorted(n for n, r in duplex_records.items() if re.match(r"\s*IFCWALL(STANDARDCASE)?\(", r))
    assert sorted(w.id for w in walls) == in_text
    assert len(duplex.by_type("IfcWall", include_subtypes=False)) == sum(
        1 for r in duplex_records.values() if re.match(r"\s*IFCWALL\(", r))


@pytest.mark.parametrize("number", [4131, 38150, 38195])
def test_used_in_and_inverse_equal_a_grep(duplex, duplex_records, number):
    target = re.compile(rf"#{number}(?!\d)")
    referring = sorted(n for n, r in duplex_records.items() if n != number and target.search(r))
    wall = duplex[number]
    assert sorted({inst.id for inst, _ in duplex.used_in(wall)}) == referring
    contained = sorted(n for n in referring if duplex_records[n].lstrip().startswith("IFCRELCONTAINEDINSPATIALSTRUCTURE("))
    assert [r.id for r in wall.inverse("ContainedInStructure")] == contained
    assert wall.ContainedInStructure == wall.inverse("containedinstructure")


def masked(text):
    """The text without FILE_NAME's time stamp, which a write sets to the time of writing."""
    return re.sub(r"(FILE_NAME\('(?:[^']|'')*',)'[^']*'", r"\1'T'", text)


@pytest.mark.parametrize("relative,exact", [(DUPLEX, False), (MOTOR, False), (MOTOR, True)])
def test_round_trip_equals_the_tool(tmp_path, relative, exact):
    step21 = os.environ.get("DXSDMSTEP_STEP21")
    if not step21 or not os.access(step21, os.X_OK):
        pytest.skip("no step21 (DXSDMSTEP_STEP21)")
    path = corpus_file(relative)
    schemas = corpus_dir() / "schemas"
    f = dxsdmstep.open(path, schema=schemas / ("ifc2x3_tc1.exp" if "ifc" in relative else
                                              "ap214e3_automotive_design.exp"))
    ours, theirs = tmp_path / "python.stp", tmp_path / "tool.stp"
    f.write(ours, exact_reals=exact)
    subprocess.run([step21, "convert", str(path), str(theirs)] + (["--exact-reals"] if exact else []),
                   check=True, env=dict(os.environ, DXSDMSTEP_SCHEMA_PATH=str(schemas)), capture_output=True)
    a, b = ours.read_text(), theirs.read_text()
    assert len(a) > 1000 and masked(a) == masked(b)


def test_points_through_numpy(ap214):
    numpy = pytest.importorskip("numpy")
    f = dxsdmstep.open(corpus_file(MOTOR), schema=ap214)
    points = f.points("CARTESIAN_POINT")
    instances = f.by_type("CARTESIAN_POINT")
    assert points.shape == (len(instances), 3) and points.dtype == numpy.float64
    by_hand = [tuple(p.Coordinates) + (float("nan"),) * (3 - len(p.Coordinates)) for p in instances]
    assert numpy.array_equal(points, numpy.array(by_hand), equal_nan=True)
    assert numpy.array_equal(f.reals(instances[7], "Coordinates"), numpy.array(instances[7].Coordinates))
    with pytest.raises(AttributeError):
        f.points("CARTESIAN_POINT", "nothing")


EXAMPLES = [
    ("ifc_walls.py", [DUPLEX], r"^57 walls$"),
    ("point_bounds.py", [MOTOR], r"^\d+ points from \("),
    ("build_with_unit.py", ["{out}"], r"^written$"),
    ("wall_referrers.py", [DUPLEX, "4131"], r"^contained in \['Level 1'\]$"),
    ("file_faults.py", ["edge/ap214_corrupted_records.stp"], r"^read code 1, \d+ reports$"),
]


@pytest.mark.parametrize("script,args,last", EXAMPLES)
def test_examples(tmp_path, script, args, last):
    out = tmp_path / "out.stp"
    argv = [str(out) if a == "{out}" else (a if a.isdigit() else str(corpus_file(a))) for a in args]
    env = dict(os.environ, DXSDMSTEP_SCHEMA_PATH=str(corpus_dir() / "schemas"))
    if not (corpus_dir() / "schemas").is_dir():
        pytest.skip("no corpus")
    r = subprocess.run([sys.executable, str(SOURCE / "python" / "examples" / script)] + argv,
                       env=env, capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    assert r.stderr == ""
    assert re.search(last, r.stdout.splitlines()[-1])
    if script == "build_with_unit.py":
        again = dxsdmstep.open(out, schema=corpus_dir() / "schemas" / "ap214e3_automotive_design.exp")
        assert again.code == 0 and len(again) == 4
        assert again.by_type("SI_UNIT")[0].prefix == "MILLI"


def test_threads_share_a_schema(ifc2x3, duplex):
    """Reads and validations of one schema on a thread (without the GIL) while another thread walks a
    file of the same schema: the walk waits for each and always sees the same model."""
    import threading

    names = [w.Name for w in duplex.by_type("IfcWall")]
    done = []

    def work():
        for _ in range(3):
            f = dxsdmstep.open(duplex.path, schema=ifc2x3)
            done.append((len(f), len(f.validate(max_findings=5))))

    t = threading.Thread(target=work)
    t.start()
    walks = 0
    while t.is_alive() or walks == 0:
        assert [w.Name for w in duplex.by_type("IfcWall")] == names
        walks += 1
    t.join()
    assert len(done) == 3 and {n for n, _ in done} == {len(duplex)}


def test_derived_attributes_of_ifc(duplex):
    """Evaluated from the schema: IfcDirection.Dim, the entity value IfcSIUnit.Dimensions builds."""
    d = duplex.by_type("IfcDirection")[0]
    assert d.Dim == len(d.DirectionRatios)
    metre = next(u for u in duplex.by_type("IfcSIUnit") if u.UnitType == "LENGTHUNIT")
    assert metre.get_info()["DIMENSIONS"] is dxsdmstep.DERIVED
    dims = metre.Dimensions
    assert dims["type"] == "IFCDIMENSIONALEXPONENTS" and dims["LENGTHEXPONENT"] == 1 and dims["MASSEXPONENT"] == 0
