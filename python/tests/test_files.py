"""Navigation, lifetime, header and reports, building and validation over the package's own files."""

import gc
import threading

import pytest

import dxsdmstep
from conftest import FIXTURES, corpus_file


@pytest.mark.parametrize("entity,subtypes,numbers", [
    ("WIDGET", True, [1, 3]),
    ("widget", False, [1]),
    ("THING", True, [1, 2, 3, 4, 6]),
    ("gadget", True, [2, 4, 6]),
    ("GADGET", False, [2, 6]),
    ("NAMED_UNIT", True, [5]),
    ("SI_UNIT", True, [5]),
    ("SI_UNIT", False, []),
    ("SHAPE", True, []),
])
def test_by_type(values, entity, subtypes, numbers):
    assert [i.id for i in values.by_type(entity, include_subtypes=subtypes)] == numbers


def test_unknown_entity_is_an_error(values):
    with pytest.raises(ValueError, match="NO_SUCH"):
        values.by_type("NO_SUCH")


def test_lookup_length_and_order(values):
    assert len(values) == 6
    assert [i.id for i in values] == [1, 2, 3, 4, 5, 6]
    assert values.by_id(3) == values[3] and values[3].entity == "BIG_WIDGET"
    assert 3 in values and 7 not in values
    for missing in (lambda: values[7], lambda: values.by_id(0)):
        with pytest.raises(KeyError):
            missing()
    unit = values[5]
    assert unit.entity == "LENGTH_UNIT+NAMED_UNIT+SI_UNIT+UNIT"
    assert [unit.is_a(e) for e in ("UNIT", "si_unit", "LENGTH_UNIT", "WIDGET", "NOPE")] == [True, True, True, False, False]
    assert values[3].is_a("WIDGET") and values[3].is_a("thing") and not values[1].is_a("BIG_WIDGET")
    assert len({values[1], values[1], values[2]}) == 2


def test_inverse_and_used_in(values):
    w = values[1]
    assert w.inverse("USERS") == (values[2], values[6])
    assert w.users == (values[2], values[6])
    assert values[3].inverse("users") == (values[4],)
    with pytest.raises(AttributeError):
        w.inverse("name")
    assert values.used_in(w) == [(values[2], "TARGET"), (values[2], "OTHERS"), (values[3], "OWNER"),
                                 (values[6], "TARGET")]
    assert values.used_in(values[6]) == []


def test_instances_keep_the_file_alive(values_schema):
    f = dxsdmstep.open(FIXTURES / "values.stp", schema=values_schema)
    w = f[1]
    del f
    gc.collect()
    assert w.name == "w1" and w.owner is None and w.file[2].target == w


def test_closed_file_refuses_every_use(values_schema):
    with dxsdmstep.open(FIXTURES / "values.stp", schema=values_schema) as f:
        w = f[1]
    assert f.closed
    uses = [lambda: w.name, lambda: w.id, lambda: w.get_info(), lambda: setattr(w, "name", "x"), lambda: len(f),
            lambda: f[1], lambda: list(f), lambda: f.by_type("WIDGET"), lambda: f.write("/tmp/x.stp"),
            lambda: f.validate(), lambda: f.close()]
    for use in uses:
        with pytest.raises(ValueError, match="closed"):
            use()
    assert "closed" in repr(w)


def test_header(values):
    h = values.header
    assert h.description == ("values of every kind",)
    assert h.implementation_level == "2;1"
    assert (h.name, h.time_stamp) == ("values.stp", "2026-01-02T03:04:05")
    assert (h.author, h.organization) == (("an author",), ("an organization",))
    assert (h.preprocessor_version, h.originating_system, h.authorisation) == ("a preprocessor", "a system",
                                                                              "an authorisation")
    assert h.schema == ("PY_VALUES",)
    assert values.code == 0 and values.reports == [] and values.errors == 0


# The broken fixture's reports: (severity, kind, line, instance, entity, attribute).
BROKEN_REPORTS = [
    ("warning", "invalid_entity", 10, 3, "NO_SUCH_ENTITY", ""),
    ("warning", "undefined_reference", 8, 1, "WIDGET", "PART"),
    ("warning", "wrong_argument_count", 9, 2, "GADGET", ""),
    ("warning", "invalid_argument_type", 11, 4, "GADGET", "NAME"),
]


def test_reports_of_a_broken_file(values_schema):
    # The reader takes these faults as warnings: the file reads, with code 0.
    f = dxsdmstep.open(FIXTURES / "broken.stp", schema=values_schema)
    assert f.code == 0
    got = [(r.severity, r.kind, r.line, r.instance, r.entity, r.attribute) for r in f.reports]
    assert got == BROKEN_REPORTS
    assert all(r.text for r in f.reports)
    assert (f.errors, f.warnings) == (0, len(BROKEN_REPORTS))
    assert f[1].part is None
    assert [i.id for i in f] == [1, 2, 4, 5]


# The broken record's instance is made in the first pass either way; the
# parse stops there unless salvage skips it.
@pytest.mark.parametrize("salvage,code,numbers", [(False, 2, [1, 2]), (True, 1, [1, 2, 3])])
def test_salvage(values_schema, salvage, code, numbers):
    f = dxsdmstep.open(FIXTURES / "syntax.stp", schema=values_schema, salvage=salvage)
    assert f.code == code
    assert f.reports and f.reports[0].kind == "syntax_error" and f.reports[0].line == 9
    assert [i.id for i in f] == numbers


def _as_read(f):
    """What a read gave: code, counts, reports and every instance with its values."""
    reports = [(r.severity, r.kind, r.line, r.instance, r.entity, r.attribute, r.text) for r in f.reports]
    return f.code, f.errors, f.warnings, reports, [repr(i.get_info()) for i in f]


# The data section read on several threads gives the File one thread gives.
# Each read has a schema of its own: a read adds the complex entities it
# meets to its schema, with a notice that a later read would not give.
@pytest.mark.parametrize("name,salvage", [("values.stp", False), ("broken.stp", False), ("syntax.stp", False),
                                          ("syntax.stp", True)])
def test_threads_give_the_same_file(name, salvage):
    def read(threads):
        schema = dxsdmstep.load_schema(FIXTURES / "values.exp")
        return _as_read(dxsdmstep.open(FIXTURES / name, schema=schema, salvage=salvage, threads=threads))
    one = read(1)
    assert one[4], "the fixture makes instances"
    for threads in (2, 3, 0):
        assert read(threads) == one, f"{threads} threads"


def test_threads_is_a_count(values_schema):
    with pytest.raises(TypeError):
        dxsdmstep.open(FIXTURES / "values.stp", schema=values_schema, threads=-1)


def test_read_error_carries_the_result(values_schema, tmp_path):
    missing = tmp_path / "missing.stp"
    for schema in (values_schema, None):
        with pytest.raises(dxsdmstep.ReadError) as e:
            dxsdmstep.open(missing, schema=schema)
        assert e.value.result.code == 3 and e.value.result.path == str(missing)
        assert str(missing) in str(e.value)


def test_schema_errors(tmp_path, monkeypatch):
    with pytest.raises(dxsdmstep.SchemaError, match=r"broken\.exp:4:1: .*';'"):
        dxsdmstep.load_schema(FIXTURES / "broken.exp")
    monkeypatch.setenv("DXSDMSTEP_SCHEMA_PATH", str(tmp_path))
    with pytest.raises(dxsdmstep.SchemaError, match="PY_VALUES"):
        dxsdmstep.open(FIXTURES / "values.stp")
    # By name through the search path, and shared while held.
    monkeypatch.setenv("DXSDMSTEP_SCHEMA_PATH", str(FIXTURES))
    s = dxsdmstep.load_schema("py_values")
    assert s.name == "PY_VALUES" and "WIDGET" in s.entities
    f = dxsdmstep.open(FIXTURES / "values.stp")
    assert f.schema is s and len(f) == 6


def test_build_write_and_read_back(values_schema, tmp_path):
    f = dxsdmstep.new(values_schema)
    w = f.create("WIDGET", "w", 1, 0.5, True, False, None, b"\x07", "BLUE", (0.0, 1.0), ((1,),),
                 dxsdmstep.TypedValue("LABEL", "l"))
    g = f.create("GADGET", name="g", target=w, others=(w,))
    u = f.create_complex(["SI_UNIT", "LENGTH_UNIT", "NAMED_UNIT"], dims=1, prefix="RED")
    assert u.entity == "LENGTH_UNIT+NAMED_UNIT+SI_UNIT+UNIT" and u.is_a("UNIT")
    assert [i.id for i in f] == [w.id, g.id, u.id] and f.header is None
    out = tmp_path / "built.stp"
    f.write(out)
    text = out.read_text()
    assert "FILE_SCHEMA(('PY_VALUES'));" in text
    assert f"#{u.id}=(LENGTH_UNIT()NAMED_UNIT()SI_UNIT(.RED.)UNIT(1))" in text
    again = dxsdmstep.open(out, schema=values_schema)
    assert again.code == 0, [r.text for r in again.reports]
    def plain(v):
        if isinstance(v, dxsdmstep.Instance):
            return v.id
        return tuple(plain(m) for m in v) if isinstance(v, tuple) else v

    def info(i):
        return {k: plain(v) for k, v in i.get_info().items()}

    assert [info(i) for i in again] == [info(i) for i in f]
    assert again[w.id].size == dxsdmstep.TypedValue("LABEL", "l")
    assert again[g.id].target == again[w.id] and again[u.id].prefix == "RED"
    assert again.validate() == []


@pytest.mark.parametrize("make,error,words", [
    (lambda f: f.create("NOPE"), ValueError, "NOPE"),
    (lambda f: f.create("SHAPE"), ValueError, "abstract|ABSTRACT"),
    (lambda f: f.create("UNIT", 1, 2), TypeError, "1 attributes, 2 values"),
    (lambda f: f.create_complex(["SI_UNIT", "NOPE"]), ValueError, "NOPE"),
    (lambda f: f.create_complex(["SI_UNIT", "WIDGET"]), ValueError, "combin|supertype"),
])
def test_create_refused(values_schema, make, error, words):
    f = dxsdmstep.new(values_schema)
    with pytest.raises(error, match=words):
        make(f)
    assert len(f) == 0


@pytest.mark.parametrize("make,error,words", [
    (lambda f: f.create("UNIT", dims=1, nothing=2), AttributeError, "nothing"),
    (lambda f: f.create("UNIT", dims=object()), TypeError, "DIMS"),
    (lambda f: f.create("UNIT", object()), TypeError, "object"),
    (lambda f: f.create_complex(["SI_UNIT", "LENGTH_UNIT"], nothing=1), AttributeError, "nothing"),
])
def test_create_checks_before_making(values_schema, make, error, words):
    """Names, counts and conversions are checked before the instance is made: nothing is left behind."""
    f = dxsdmstep.new(values_schema)
    with pytest.raises(error, match=words):
        make(f)
    assert len(f) == 0


def test_validate_findings(values_schema, tmp_path):
    f = dxsdmstep.new(values_schema)
    w = f.create("WIDGET", name="w")
    findings = f.validate()
    assert findings and all(x.instance == w.id for x in findings)
    assert {x.kind for x in findings} == {"missing-value"}
    assert {x.attribute for x in findings} >= {"COUNT", "RATIO", "POINTS"}
    assert len(f.validate(max_findings=2)) == 2
    assert [x.text for x in f.validate(rules=False)] == [x.text for x in findings]


def test_validate_names_the_broken_rule():
    """A rule finding names its rule; the structural kinds name none."""
    f = dxsdmstep.new(dxsdmstep.load_schema(corpus_file("schemas/ifc4_add2_tc1.exp")))
    d = f.create("IFCDIRECTION", DirectionRatios=(0.0, 0.0, 0.0))
    f.create("IFCCARTESIANPOINT")
    findings = f.validate()
    rules = [(x.kind, x.instance, x.rule) for x in findings if x.rule]
    assert rules == [("where-rule", d.id, "IfcDirection.MagnitudeGreaterZero")]
    assert any(x.kind == "missing-value" and x.rule == "" for x in findings)


def test_write_failure_leaves_the_target(values, tmp_path):
    target = tmp_path / "keep.stp"
    target.write_text("old")
    with pytest.raises(dxsdmstep.WriteError):
        values.write(tmp_path / "no_such_folder" / "x.stp")
    assert target.read_text() == "old"


def test_reads_on_threads(values_schema):
    """Reads run without the GIL, several at once from Python threads."""
    results = []

    def read():
        results.append(len(dxsdmstep.open(FIXTURES / "values.stp", schema=values_schema)))

    threads = [threading.Thread(target=read) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [6, 6, 6, 6]


@pytest.mark.parametrize("width,rows", [
    (3, [[1.0, 2.0, float("nan")], [0.0, 0.0, 0.0]]),
    (2, [[1.0, 2.0], [0.0, 0.0]]),
    (4, [[1.0, 2.0, float("nan"), float("nan")], [0.0, 0.0, 0.0, float("nan")]]),
])
def test_points_pad_short_rows(values, width, rows):
    numpy = pytest.importorskip("numpy")
    got = values.points("WIDGET", "points", width=width)
    assert numpy.array_equal(got, numpy.array(rows), equal_nan=True)
    assert values.points("GADGET", "name").shape == (3, 3)  # not reals: all NaN
    assert numpy.isnan(values.points("GADGET", "name")).all()
    with pytest.raises(ValueError):
        values.points("NOPE")
    with pytest.raises(TypeError, match="no aggregate of reals"):
        values.reals(values[1], "name")


def test_nothing_on_the_standard_streams(tmp_path):
    """A read that adds a complex entity and has faults, a validation, a write and a failed read print
    nothing: what the library has to say is in the objects."""
    import subprocess
    import sys

    script = f"""
import dxsdmstep
s = dxsdmstep.load_schema({str(FIXTURES / 'values.exp')!r})
for name in ("values.stp", "broken.stp", "syntax.stp"):
    f = dxsdmstep.open({str(FIXTURES)!r} + "/" + name, schema=s, salvage=True)
    f.validate()
    f.write({str(tmp_path / 'out.stp')!r})
try:
    dxsdmstep.open({str(tmp_path / 'missing.stp')!r}, schema=s)
except dxsdmstep.ReadError:
    pass
"""
    r = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert (r.returncode, r.stdout, r.stderr) == (0, "", "")
