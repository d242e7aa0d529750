"""Shared fixtures: the package's own small files, and the corpus when it is there."""

import os
import pathlib

import pytest

import dxsdmstep

HERE = pathlib.Path(__file__).resolve().parent
FIXTURES = HERE / "fixtures"
SOURCE = HERE.parent.parent


def corpus_dir():
    path = os.environ.get("DXSDMSTEP_CORPUS") or str(SOURCE.parent / "shared" / "corpus")
    return pathlib.Path(path)


def corpus_file(relative):
    """A corpus file, or a skip of the test when the corpus is absent."""
    path = corpus_dir() / relative
    if not path.is_file():
        pytest.skip(f"no corpus file {path}")
    return path


@pytest.fixture(scope="session")
def values_schema():
    return dxsdmstep.load_schema(FIXTURES / "values.exp")


@pytest.fixture
def values(values_schema):
    """The file of every value kind, read fresh for each test."""
    return dxsdmstep.open(FIXTURES / "values.stp", schema=values_schema)


@pytest.fixture(scope="session")
def ifc2x3():
    return dxsdmstep.load_schema(corpus_file("schemas/ifc2x3_tc1.exp"))


@pytest.fixture(scope="session")
def ap214():
    return dxsdmstep.load_schema(corpus_file("schemas/ap214e3_automotive_design.exp"))


@pytest.fixture(scope="session")
def duplex(ifc2x3):
    return dxsdmstep.open(corpus_file("ifc/ifc2x3_duplex_apartment.ifc"), schema=ifc2x3)
