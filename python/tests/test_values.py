"""Every value kind read, written and refused, over the file of every kind."""

import re

import pytest

import dxsdmstep
from dxsdmstep import UNKNOWN, TypedValue


def ref(n):
    """A placeholder for instance #n, resolved against the file under test."""
    return ("#", n)


def resolve(f, v):
    if isinstance(v, tuple) and len(v) == 2 and v[0] == "#":
        return f[v[1]]
    if isinstance(v, tuple):
        return tuple(resolve(f, m) for m in v)
    if isinstance(v, TypedValue):
        return TypedValue(v.type, resolve(f, v.value))
    return v


READ_CASES = [
    (1, "name", "w1"),
    (1, "COUNT", 5),
    (3, "count", -7),
    (1, "Ratio", 2.5),
    (3, "ratio", 1e-3),
    (1, "flag", True),
    (3, "flag", False),
    (1, "state", UNKNOWN),
    (3, "state", False),
    (1, "code", "abc"),
    (3, "code", None),
    (1, "data", b"\xff"),
    (1, "tint", "GREEN"),
    (1, "points", (1.0, 2.0)),
    (1, "grid", ((1, 2), (3,))),
    (1, "size", TypedValue("LENGTH_MEASURE", 3.5)),
    (3, "size", TypedValue("COUNT_MEASURE", 4)),
    (1, "part", ref(2)),
    (1, "owner", None),
    (3, "owner", ref(1)),
    (2, "others", (ref(1), ref(3))),
    (3, "name", "caf\u00e9"),
    # Derived attributes, evaluated from the schema's EXPRESS.
    (4, "name", "d"),
    (1, "twice", 5.0),
    (3, "twice", 2e-3),
    (1, "users", (ref(2), ref(6))),
    (5, "dims", 3),
    (5, "prefix", "BLUE"),
]


@pytest.mark.parametrize("number,attribute,expected", READ_CASES)
def test_read_every_kind(values, number, attribute, expected):
    inst = values[number]
    got = inst[attribute]
    want = resolve(values, expected)
    assert got == want
    assert type(got) is type(want)
    # The property and the item give the same, in any case.
    assert getattr(inst, attribute.lower()) == want
    assert getattr(inst, attribute.upper()) == want


def test_by_position_and_info(values):
    w = values[1]
    names = w.attribute_names()
    assert names[:3] == ("NAME", "COUNT", "RATIO")
    assert len(w) == len(names) == 13
    assert w[0] == "w1" and w[-1] is None and w[12] is None
    info = w.get_info()
    assert list(info)[:4] == ["id", "type", "NAME", "COUNT"]
    assert info["id"] == 1 and info["type"] == "WIDGET"
    assert info["GRID"] == ((1, 2), (3,))
    assert info["PART"] == values[2]
    assert len(info) == 2 + len(names)
    # A derived redeclaration comes evaluated by the library's Get.
    assert values[4].get_info()["NAME"] == "d" and values[4].name == "d"
    with pytest.raises(IndexError):
        w[13]


@pytest.mark.parametrize("access", [
    lambda i: i.no_such_thing,
    lambda i: i["no_such_thing"],
    lambda i: i._private,
])
def test_unknown_attribute_is_an_error(values, access):
    with pytest.raises((AttributeError, KeyError), match="no_such_thing|_private"):
        access(values[1])


WRITE_CASES = [
    (1, "name", "renamed"),
    (1, "name", "caf\u00e9 \u6f22\u5b57"),
    (1, "count", -123456789012),
    (1, "ratio", 0.1),
    (1, "ratio", 4),  # an INTEGER is a REAL
    (1, "flag", False),
    (1, "state", True),
    (1, "state", UNKNOWN),
    (1, "code", "xyz"),
    (1, "code", None),
    (1, "data", b"\x01\x02"),
    (1, "tint", "BLUE"),
    (1, "tint", "red"),
    (1, "points", (1.0, 2.0, 3.0)),
    (1, "points", [5.0, 6.0]),
    (1, "grid", ((7,), (8, 9))),
    (1, "size", TypedValue("LABEL", "big")),
    (1, "size", TypedValue("COUNT_MEASURE", 12)),
    (1, "part", ref(6)),
    (1, "part", ref(3)),
    (1, "owner", ref(3)),
    (2, "others", (ref(3),)),
    (2, "others", ()),
    (5, "prefix", "RED"),
    (5, "dims", 2),
]


def normal(v):
    """What reading back gives for a value written."""
    if isinstance(v, list):
        return tuple(v)
    if isinstance(v, str) and v.lower() in ("red", "green", "blue"):
        return v.upper()
    if isinstance(v, int) and not isinstance(v, bool):
        return v
    return v


@pytest.mark.parametrize("number,attribute,value", WRITE_CASES)
def test_write_every_kind(values, tmp_path, values_schema, number, attribute, value):
    setattr(values[number], attribute, resolve(values, value))
    # Read back from the model, then from a file written and read again.
    out = tmp_path / "out.stp"
    values.write(out)
    again = dxsdmstep.open(out, schema=values_schema)
    assert again.code == 0, [r.text for r in again.reports]
    for f in (values, again):
        want = normal(resolve(f, value))
        if attribute == "ratio":
            want = float(want)
        got = f[number][attribute]
        assert got == want and type(got) is type(want)


WRONG_CASES = [
    # (instance, attribute, value, exception, words of the message)
    (1, "count", 2.5, TypeError, "INTEGER"),
    (1, "count", "5", TypeError, "INTEGER"),
    (1, "count", 2**70, ValueError, "64 bits"),
    (1, "ratio", "x", TypeError, "REAL"),
    (1, "flag", 1, TypeError, "BOOLEAN"),
    (1, "flag", UNKNOWN, TypeError, "BOOLEAN"),
    (1, "name", 5, TypeError, "STRING"),
    (1, "code", "abcd", ValueError, "width"),
    (1, "tint", "PURPLE", ValueError, "PURPLE"),
    (1, "tint", 3, TypeError, "enumeration"),
    (1, "points", (1.0,), ValueError, "members"),
    (1, "points", (1.0, 2.0, 3.0, 4.0), ValueError, "members"),
    (1, "points", 1.0, TypeError, "LIST"),
    (1, "points", (1.0, "x"), TypeError, "member 2"),
    (1, "grid", (), ValueError, "members"),
    (1, "grid", ((1, 2, 3),), ValueError, "members"),
    (1, "size", 3.5, TypeError, "select"),
    (1, "size", TypedValue("COLOUR", "RED"), TypeError, "COLOUR"),
    (1, "size", TypedValue("NO_TYPE", 1), TypeError, "NO_TYPE"),
    (1, "part", ref(5), TypeError, "select"),
    (1, "owner", ref(2), TypeError, "WIDGET"),
    (1, "name", None, ValueError, "OPTIONAL"),
    (1, "count", None, ValueError, "OPTIONAL"),
    (1, "users", (), AttributeError, "inverse"),
    (1, "twice", 1.0, AttributeError, "derived"),
    (4, "name", "x", AttributeError, "derived"),
    (1, "nothing", 1, AttributeError, "nothing"),
    (1, "name", object(), TypeError, "object"),
]


@pytest.mark.parametrize("number,attribute,value,error,words", WRONG_CASES)
def test_wrong_assignment_is_refused(values, number, attribute, value, error, words):
    inst = values[number]
    before = inst[attribute] if attribute != "nothing" else None
    with pytest.raises(error, match=words):
        setattr(inst, attribute, resolve(values, value))
    if attribute != "nothing":
        assert inst[attribute] == before


def test_instance_of_another_file_is_refused(values, values_schema):
    other = dxsdmstep.open(values.path, schema=values_schema)
    with pytest.raises(TypeError, match="another model"):
        values[1].owner = other[3]


def test_decode():
    assert dxsdmstep.decode(r"'caf\X\E9'") == "caf\u00e9"
    assert dxsdmstep.decode(r"'\X2\6F225B57\X0\'") == "\u6f22\u5b57"
    assert dxsdmstep.decode("'it''s'") == "it's"
    with pytest.raises(ValueError):
        dxsdmstep.decode(r"'\X2\6F2\X0\'")


@pytest.mark.parametrize("member", ["id", "entity", "file"])
def test_own_members_are_not_set(values, member):
    inst = values[1]
    before = getattr(inst, member)
    with pytest.raises(AttributeError, match=f"inst\\['{member}'\\]"):
        setattr(inst, member, 3)
    assert getattr(inst, member) == before


def described(obj, name):
    """Whether obj's docstring says more than pybind11's signature lines."""
    lines = [line.strip() for line in (getattr(obj, "__doc__", None) or "").splitlines()]
    text = [line for line in lines if line and line != "Overloaded function."
            and not re.match(rf"(\d+\. )?{re.escape(name)}\(", line)]
    return bool(text)


def test_every_function_has_a_docstring():
    undocumented = []
    for name in dxsdmstep.__all__:
        obj = getattr(dxsdmstep, name)
        if callable(obj) and not described(obj, name):
            undocumented.append(name)
        if isinstance(obj, type) and obj.__module__.startswith("dxsdmstep"):
            for member, value in vars(obj).items():
                if member in ("__init__", "__new__", "__doc__", "__module__", "__dict__", "__weakref__"):
                    continue
                if callable(value) or isinstance(value, property):
                    if not described(value, member):
                        undocumented.append(f"{name}.{member}")
    assert undocumented == []
