"""Builds the wheel: the project's CMake build of the extension (the rest is in pyproject.toml).

    python3 -m build --no-isolation --wheel python

The extension links the library statically, so the wheel needs nothing else at run time.
"""

import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = pathlib.Path(__file__).resolve().parent.parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.check_call([
            "cmake", "-S", str(SOURCE), "-B", str(build), "-G", "Ninja",
            "-DCMAKE_BUILD_TYPE=Release", f"-DPython_EXECUTABLE={sys.executable}", "-DDXSDMSTEP_PYTHON=ON",
            "-DDXSDMSTEP_BUILD_TESTS=OFF", "-DDXSDMSTEP_BUILD_TOOLS=OFF", "-DDXSDMSTEP_BUILD_EXAMPLES=OFF",
            "-DDXSDMSTEP_BUILD_BENCH=OFF"])
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.check_call(["cmake", "--build", str(build), "--target", "dxsdmstep_python", "-j", jobs])
        built = build / "python" / "dxsdmstep"
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(next(built.glob("_core*.so")), target)
        # The message catalog goes beside the extension, where the library looks for it.
        for catalog in built.glob("*.msg"):
            shutil.copy2(catalog, target.parent / catalog.name)


setup(ext_modules=[Extension("dxsdmstep._core", sources=[])], cmdclass={"build_ext": CMakeBuild})
