"""Builds the Python package csvd: the module csvd._csvd from the library's
sources and python/src/csvd_python.cpp, and the package python/csvd.

    pip install --no-build-isolation .

Every source is compiled with the flags of the CMake build
(cmake/csvdCompileOptions.cmake, svd/CMakeLists.txt, the Release build
type): -O3 -DNDEBUG, C++17, the warnings, the rounding flags (no
contraction into fused multiply-adds, no value-changing optimisations),
OpenMP, and -mavx for the AVX reflections (svd/simd_avx.cpp) alone on
x86, so that the module runs the same code and gives the same bits as the
one `make python` builds (tests/python/test_pip_build.py compares them).
The version is the project's, read from CMakeLists.txt's project().

The environment may set CSVD_BUILD_BASE (the build directory, build-python
by default, beside CMake's build/) and CSVD_BUILD_JOBS (the compilers run
at once, 4 by default).
"""

import glob
import os
import platform
import re

from pybind11.setup_helpers import (ParallelCompile, Pybind11Extension,
                                    build_ext, naive_recompile)
from setuptools import setup

with open("CMakeLists.txt", encoding="utf-8") as cmake:
    VERSION = re.search(r"project\(csvd\s+VERSION\s+(\d+\.\d+\.\d+)",
                        cmake.read()).group(1)

# The flags of the library's targets in the CMake build, in its order.
CMAKE_FLAGS = ["-O3", "-DNDEBUG", "-Wall", "-Wextra", "-Wpedantic",
               "-ffp-contract=off", "-fno-fast-math", "-fopenmp"]

# Compiled with flags of their own, as svd/CMakeLists.txt sets them.
X86 = re.match(r"x86_64|AMD64|i.86", platform.machine()) is not None
OWN_FLAGS = {"svd/simd_avx.cpp": ["-mavx"]} if X86 else {}


class BuildWithSourceFlags(build_ext):
    """build_ext compiling the sources of OWN_FLAGS with their flags added
    to the extension's (setuptools gives every source the same flags)."""

    def build_extension(self, ext):
        own = [src for src in ext.sources if src in OWN_FLAGS]
        objects = []
        for src in own:
            objects += self.compiler.compile(
                [src], output_dir=self.build_temp,
                macros=ext.define_macros, include_dirs=ext.include_dirs,
                extra_postargs=ext.extra_compile_args + OWN_FLAGS[src],
                depends=ext.depends)
        ext.sources = [src for src in ext.sources if src not in own]
        ext.extra_objects = list(ext.extra_objects or []) + objects
        super().build_extension(ext)


ParallelCompile("CSVD_BUILD_JOBS", default=4,
                needs_recompile=naive_recompile).install()

module = Pybind11Extension(
    "csvd._csvd",
    ["python/src/csvd_python.cpp"] + sorted(glob.glob("svd/*.cpp")),
    include_dirs=["svd/include", "svd"],
    define_macros=[("CSVD_VERSION", f'"{VERSION}"')],
    depends=sorted(glob.glob("svd/**/*.h", recursive=True)
                   + glob.glob("python/src/*.h")),
    cxx_std=17,
    extra_compile_args=CMAKE_FLAGS,
    extra_link_args=["-fopenmp"],
)

setup(
    name="csvd",
    version=VERSION,
    description="Singular value decomposition of small complex matrices, "
                "in extended precision, in numpy's conventions",
    license="MIT",
    packages=["csvd"],
    package_dir={"": "python"},
    ext_modules=[module],
    cmdclass={"build_ext": BuildWithSourceFlags},
    options={"build": {"build_base": os.environ.get("CSVD_BUILD_BASE",
                                                    "build-python")}},
    python_requires=">=3.9",
    install_requires=["numpy"],
    extras_require={"dask": ["dask[array]", "distributed"]},
)
