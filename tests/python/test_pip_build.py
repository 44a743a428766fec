"""`pip install --no-build-isolation .` builds the module that CMake
builds: every source with the same flags (setup.py), so both modules give
the same bits for every model, and both run the AVX reflections where the
CPU has AVX.

The pip build goes into CSVD_PIP_DIR (CTest: <build>/pip-test), with
/usr/bin/python3's pip and setuptools and no build isolation, as the README
installs it, and with the compiler of the CMake build (CSVD_CXX, set by
CTest), so that the flags are the only difference; the CMake-built module
is the one on PYTHONPATH."""

import os
import pathlib
import shutil
import subprocess
import sys

import numpy as np
import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]

# Results of a fixed set of calls, as a flat list of arrays, written to an
# .npz by the module that the child interpreter imports.
RESULTS = """
import sys
import numpy as np
import csvd

rng = np.random.default_rng(2024)
out = {"simd": np.array(csvd._csvd.simd_path())}
for dtype in (np.clongdouble, np.complex128, np.complex64, np.float64):
    for m, n in [(1, 1), (3, 5), (8, 8), (9, 4), (17, 24), (32, 32)]:
        z = rng.standard_normal((2, 4, m, n))
        a = z[0] + 1j * z[1]
        a = (a.real if np.dtype(dtype).kind == "f" else a).astype(dtype)
        key = f"{np.dtype(dtype).name}-{m}x{n}"
        model = {"dtype": dtype} if dtype == np.complex64 else {}
        for i, x in enumerate(csvd.svd(a, **model)):
            out[f"{key}-svd{i}"] = x
        out[f"{key}-pinv"] = csvd.pinv(a, **model)
        x, res, rank, s = csvd.lstsq(a[0], a[1, :, :2], rcond=None, **model)
        out[f"{key}-lstsq"] = x
        out[f"{key}-s"] = s
np.savez(sys.argv[1], **out)
"""


def results_of(path, where):
    """The results of RESULTS by the package at `path`."""
    env = dict(os.environ, PYTHONPATH=str(path))
    subprocess.run([sys.executable, "-P", "-c", RESULTS, str(where)],
                   env=env, check=True, cwd=SOURCE, timeout=120)
    return np.load(where)


def bits(x):
    """The bytes of x's values: of a long double, the 10 of the x87 format
    and not the padding after them, which holds whatever was there."""
    x = np.ascontiguousarray(x)
    if x.dtype in (np.longdouble, np.clongdouble) and x.size:
        return x.view(np.uint8).reshape(-1, 16)[:, :10].tobytes()
    return x.tobytes()


def cpu_has_avx():
    with open("/proc/cpuinfo") as f:
        return any(line.startswith("flags") and " avx " in line + " "
                   for line in f)


def test_the_pip_build_gives_the_cmake_builds_bits(tmp_path):
    base = pathlib.Path(os.environ.get("CSVD_PIP_DIR", tmp_path / "pip"))
    site = base / "site"
    shutil.rmtree(site, ignore_errors=True)
    env = dict(os.environ, CSVD_BUILD_BASE=str(base / "build"),
               CSVD_BUILD_JOBS=os.environ.get("CSVD_BUILD_JOBS", "4"))
    env.pop("PYTHONPATH", None)
    if os.environ.get("CSVD_CXX"):
        env["CC"] = env["CXX"] = os.environ["CSVD_CXX"]
    # A fresh build: objects left from other sources would not be rebuilt.
    shutil.rmtree(base / "build", ignore_errors=True)
    subprocess.run(["/usr/bin/python3", "-m", "pip", "install", "--quiet",
                    "--no-build-isolation", "--no-deps", "--no-index",
                    "--no-cache-dir", "--target", str(site), str(SOURCE)],
                   env=env, check=True, cwd=SOURCE, timeout=600)
    cmake_path = os.environ.get("PYTHONPATH")
    if not cmake_path:
        pytest.fail("PYTHONPATH names no CMake-built package")
    pip = results_of(site, tmp_path / "pip.npz")
    cmake = results_of(cmake_path, tmp_path / "cmake.npz")
    assert sorted(pip.files) == sorted(cmake.files)
    different = [k for k in pip.files
                 if pip[k].dtype != cmake[k].dtype
                 or bits(pip[k]) != bits(cmake[k])]
    assert not different
    want = "avx" if cpu_has_avx() else "sse2"
    assert str(pip["simd"]) == str(cmake["simd"]) == want
