"""Reading, checking, building and writing STEP (ISO 10303-21) exchange files.

    import dxsdmstep
    f = dxsdmstep.open("house.ifc")             # schema by FILE_SCHEMA through DXSDMSTEP_SCHEMA_PATH
    for wall in f.by_type("IfcWall"):
        print(wall.id, wall.Name, wall.ObjectPlacement)

Values are native Python: str, int, float, bool, None for unset, tuples for
aggregates, Instance for references, enumeration items as str, typed select
values as TypedValue, UNKNOWN for that LOGICAL value; derived attributes are
evaluated when read by name, DERIVED where they cannot be.
"""

from ._core import (
    DERIVED,
    UNKNOWN,
    Error,
    File,
    Finding,
    Header,
    Instance,
    ReadError,
    ReadResult,
    Report,
    Schema,
    SchemaError,
    TypedValue,
    WriteError,
    decode,
    load_schema,
    new,
    open,
)

__all__ = [
    "DERIVED",
    "UNKNOWN",
    "Error",
    "File",
    "Finding",
    "Header",
    "Instance",
    "ReadError",
    "ReadResult",
    "Report",
    "Schema",
    "SchemaError",
    "TypedValue",
    "WriteError",
    "decode",
    "load_schema",
    "new",
    "open",
]
