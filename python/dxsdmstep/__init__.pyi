"""Type stubs of the dxsdmstep package."""

import os
from typing import Any, Iterator, List, Optional, Sequence, Tuple, Union

import numpy

PathLike = Union[str, os.PathLike]
Value = Any  # str | int | float | bool | bytes | None | tuple | Instance | TypedValue | DERIVED | UNKNOWN

class _Derived: ...
class _Unknown: ...

DERIVED: _Derived
"""The value of a derived attribute that is not evaluated (in get_info, or where the schema cannot)."""
UNKNOWN: _Unknown
"""The LOGICAL value UNKNOWN (True and False are Python's)."""

class Error(Exception):
    """The base of the module's own exceptions."""

class ReadError(Error):
    """A file that could not be opened."""
    result: ReadResult

class SchemaError(Error):
    """A schema that is not found or does not load, with where and why."""

class WriteError(Error):
    """A write that failed; the target file is left as it was."""

class TypedValue:
    """A SELECT value written with its type: TypedValue('IFCLABEL', 'x')."""
    type: str
    value: Value
    def __init__(self, type: str, value: Value) -> None: ...

class Schema:
    """A schema loaded from an EXPRESS file."""
    @property
    def name(self) -> str: ...
    @property
    def path(self) -> str: ...
    @property
    def entities(self) -> Tuple[str, ...]: ...

class Report:
    """One problem the read met."""
    severity: str
    kind: str
    line: int
    instance: int
    entity: str
    attribute: str
    parameter: int
    text: str

class Finding:
    """One fault validation found."""
    kind: str
    instance: int
    entity: str
    attribute: str
    expected: str
    found: str
    text: str
    rule: str

class Header:
    """The header section of a file read."""
    description: Tuple[Optional[str], ...]
    implementation_level: Optional[str]
    name: Optional[str]
    time_stamp: Optional[str]
    author: Tuple[Optional[str], ...]
    organization: Tuple[Optional[str], ...]
    preprocessor_version: Optional[str]
    originating_system: Optional[str]
    authorisation: Optional[str]
    schema: Tuple[Optional[str], ...]

class ReadResult:
    """How a read that could not open went."""
    path: str
    code: int
    errors: int
    warnings: int
    reports: List[Report]

class Instance:
    """An entity instance; attributes as properties, by name and by position."""
    @property
    def id(self) -> int: ...
    @property
    def entity(self) -> str: ...
    @property
    def file(self) -> File: ...
    def is_a(self, entity: str) -> bool: ...
    def get_info(self) -> dict: ...
    def inverse(self, attribute: str) -> Tuple[Instance, ...]: ...
    def attribute_names(self) -> Tuple[str, ...]: ...
    def __getattr__(self, name: str) -> Value: ...
    def __setattr__(self, name: str, value: Value) -> None: ...
    def __getitem__(self, key: Union[str, int]) -> Value: ...
    def __setitem__(self, key: Union[str, int], value: Value) -> None: ...
    def __len__(self) -> int: ...

class File:
    """A model read from a file or made new, with its instances."""
    code: int
    errors: int
    warnings: int
    reports: List[Report]
    header: Optional[Header]
    schema: Schema
    path: str
    closed: bool
    def by_type(self, entity: str, include_subtypes: bool = True) -> List[Instance]: ...
    def by_id(self, number: int) -> Instance: ...
    def __getitem__(self, number: int) -> Instance: ...
    def __contains__(self, number: int) -> bool: ...
    def __len__(self) -> int: ...
    def __iter__(self) -> Iterator[Instance]: ...
    def used_in(self, instance: Instance) -> List[Tuple[Instance, str]]: ...
    def create(self, entity: str, *args: Value, **attributes: Value) -> Instance: ...
    def create_complex(self, components: Sequence[str], **attributes: Value) -> Instance: ...
    def write(self, path: PathLike, exact_reals: bool = False) -> None: ...
    def validate(self, rules: bool = True, max_findings: int = 0) -> List[Finding]: ...
    def reals(self, instance: Instance, attribute: str) -> numpy.ndarray: ...
    def points(self, entity: str, attribute: str = "Coordinates", width: int = 3) -> numpy.ndarray: ...
    def close(self) -> None: ...
    def __enter__(self) -> File: ...
    def __exit__(self, *args: Any) -> None: ...

def load_schema(path_or_name: PathLike) -> Schema:
    """The schema of an EXPRESS file, or of that name through DXSDMSTEP_SCHEMA_PATH."""

def open(path: PathLike, schema: Union[Schema, PathLike, None] = None, salvage: bool = False,
         max_reports: int = 10000, threads: int = 1) -> File:
    """Reads an exchange file (threads: of the data section, 0 for one per core); ReadError when it cannot be opened."""

def new(schema: Union[Schema, PathLike]) -> File:
    """A new empty File over schema."""

def decode(literal: str) -> str:
    """The text of a STRING literal with its apostrophes."""
