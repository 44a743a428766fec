"""Builds the Python package csvd: the module csvd._csvd from the library's
sources and python/src/csvd_python.cpp, and the package python/csvd.

    pip install --no-build-isolation .

The library's sources are compiled into the module, with the rounding flags
of the CMake build (cmake/csvdCompileOptions.cmake): no contraction into
fused multiply-adds, no value-changing optimisations. The version is the
project's, read from CMakeLists.txt.
"""

import glob
import re

from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup

with open("CMakeLists.txt", encoding="utf-8") as cmake:
    VERSION = re.search(r"VERSION\s+(\d+\.\d+\.\d+)", cmake.read()).group(1)

EXACT_ROUNDING = ["-ffp-contract=off", "-fno-fast-math"]

module = Pybind11Extension(
    "csvd._csvd",
    ["python/src/csvd_python.cpp"] + sorted(glob.glob("svd/*.cpp")),
    include_dirs=["svd/include", "svd"],
    cxx_std=17,
    extra_compile_args=EXACT_ROUNDING + ["-O3", "-fopenmp"],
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
    cmdclass={"build_ext": build_ext},
    # Beside, not inside, the CMake build directory build/.
    options={"build": {"build_base": "build-python"}},
    python_requires=">=3.9",
    install_requires=["numpy"],
    extras_require={"dask": ["dask[array]", "distributed"]},
)
