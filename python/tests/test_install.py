"""The installed package finds the library it was installed with, with no environment variable
set, and says which it loaded; where no library can be loaded, it says what it tried and why."""

import glob
import os
import shutil
import subprocess
import sys

import pytest

PROBE = ("import numpy, vantor\n"
         "pic = vantor.Picture(vantor.Aperture.box(2, 2), 8, 2, 2, channels='grey')\n"
         "pic.paint(0, 3, 2, 1.0)\n"
         "print(vantor.__version__, vantor.library_version(), vantor.library_path(), "
         "int(pic.finish(1)[1].max()))\n")


def clean_environment(**more):
    """The environment of a user who set nothing for the library."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("VANTOR_LIBRARY", "LD_LIBRARY_PATH", "PYTHONPATH")}
    env.update(more)
    return env


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    prefix = tmp_path_factory.mktemp("prefix")
    # (CMake runs without the sanitizers' run-time libraries a sanitized build preloads.)
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}
    subprocess.run([os.environ["VANTOR_CMAKE"], "--install", os.environ["VANTOR_BUILD_DIR"],
                    "--prefix", str(prefix)], check=True, stdout=subprocess.DEVNULL, env=env,
                   timeout=600)
    return prefix


def package_folder(prefix):
    (init,) = glob.glob(str(prefix / "**" / "vantor" / "__init__.py"), recursive=True)
    return os.path.dirname(os.path.dirname(init))


def test_the_installed_package_loads_its_own_library_without_any_variable(prefix):
    result = subprocess.run([sys.executable, "-c", PROBE], check=True, capture_output=True,
                            text=True, env=clean_environment(PYTHONPATH=package_folder(prefix)),
                            cwd=str(prefix))
    version, library_version, path, brightest = result.stdout.split()
    assert library_version.split(".")[0] == "1"  # libvantor's own; the package's is the project's
    top = open(os.path.join(os.environ["VANTOR_SOURCE_DIR"], "CMakeLists.txt")).read()
    assert "project(VantorLibCpp VERSION %s " % version in top
    assert os.path.realpath(path).startswith(os.path.realpath(str(prefix)) + os.sep)
    assert int(brightest) > 0


def test_a_moved_library_is_named_with_the_os_error(prefix, tmp_path):
    copy = tmp_path / "copy"
    shutil.copytree(str(prefix), str(copy), symlinks=True)
    for library in glob.glob(str(copy / "**" / "*libvantor.so*"), recursive=True):
        os.remove(library)
    result = subprocess.run([sys.executable, "-c", "import vantor"], capture_output=True,
                            text=True, env=clean_environment(PYTHONPATH=package_folder(copy)))
    assert result.returncode != 0
    assert "ImportError: vantor: cannot load libvantor; tried " + str(copy) in result.stderr
    assert "the library this package was installed with" in result.stderr
    assert "No such file" in result.stderr


def test_a_library_named_by_the_variable_is_the_only_one_tried(prefix, tmp_path):
    missing = str(tmp_path / "libvantor.so.1")
    result = subprocess.run([sys.executable, "-c", "import vantor"], capture_output=True,
                            text=True, env=clean_environment(PYTHONPATH=package_folder(prefix),
                                                             VANTOR_LIBRARY=missing))
    assert result.returncode != 0
    assert "tried %s (the environment variable VANTOR_LIBRARY)" % missing in result.stderr


@pytest.mark.parametrize("version", ["2.0.0", "1.0.0"])
def test_a_libvantor_of_another_major_or_an_older_minor_is_refused_from_the_source_tree(version):
    fake = os.environ["VANTOR_FAKE_" + version.replace(".", "_")]
    result = subprocess.run([sys.executable, "-c", "import vantor"], capture_output=True,
                            text=True, env=clean_environment(
                                PYTHONPATH=os.path.join(os.environ["VANTOR_SOURCE_DIR"], "python"),
                                VANTOR_LIBRARY=fake))
    assert result.returncode != 0
    assert "ImportError: vantor needs libvantor 1.1 or a later 1.x, but %s is libvantor '%s'" % (
        fake, version) in result.stderr
