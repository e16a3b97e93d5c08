#!/usr/bin/python3
"""`cpack -G DEB` from the build tree: the package's control fields, its files in FHS places,
and, as root, a real installation with apt-get (nothing downloaded: every dependency must be
installed already, as scripts/install-deps does), the installed programs run, and the package
removed again so that the machine is left as it was found.

Run: package_test.py with HEARTWELL_BUILD_DIR naming a build tree whose programs, manual pages
and translations are built. Exits 77 (skipped) when not root, after the checks that need no
root have passed.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD_DIR = os.environ.get("HEARTWELL_BUILD_DIR", "")
PROGRAMS = ("heartwell-desktop", "heartwell-widget")

# Where each installed file may go (under /usr, as Debian installs programs).
FHS_PLACES = (
    r"usr/bin/heartwell-(desktop|widget)",
    r"usr/share/applications/heartwell-desktop\.desktop",
    r"usr/share/icons/hicolor/scalable/apps/heartwell-desktop\.svg",
    r"usr/share/man/man1/heartwell-(desktop|widget)\.1\.gz",
    r"usr/share/heartwell/assets\.json",
    r"usr/share/heartwell/images/[A-Za-z]+\.png",
    r"usr/share/heartwell/locale/[a-z]{2}(_[A-Z]{2})?/LC_MESSAGES/heartwell\.mo",
    r"usr/lib/systemd/user/heartwell-desktop\.service",
    r"usr/lib(/[a-z0-9_]+-linux-[a-z0-9_]+)?/heartwell/photo-decoders\.so",
)


def run(command, timeout=300, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                          timeout=timeout, **kwargs)


def project_version():
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("CMAKE_PROJECT_VERSION:"):
                return line.split("=", 1)[1].strip()
    raise RuntimeError("no CMAKE_PROJECT_VERSION in the build tree's cache")


def control_fields(deb):
    """The control file of `deb` as a dictionary (continuation lines joined)."""
    text = run(["dpkg-deb", "-f", deb]).stdout
    fields, name = {}, None
    for line in text.splitlines():
        if line.startswith((" ", "\t")) and name:
            fields[name] += "\n" + line.strip()
        elif ":" in line:
            name, value = line.split(":", 1)
            fields[name] = value.strip()
    return fields


def depended_packages(depends):
    """The package names a Depends field names, alternatives included."""
    names = set()
    for clause in depends.split(","):
        for alternative in clause.split("|"):
            names.add(re.split(r"[\s(:]", alternative.strip(), maxsplit=1)[0])
    return names - {""}


def owner_of_library(soname):
    """The installed package that holds the shared library `soname` the linker would load."""
    result = run(["ldconfig", "-p"])
    paths = [line.split("=>", 1)[1].strip() for line in result.stdout.splitlines()
             if line.strip().startswith(soname + " ") and "=>" in line]
    for path in paths:
        for candidate in (path, os.path.realpath(path)):
            found = run(["dpkg-query", "-S", candidate])
            if found.returncode == 0:
                return found.stdout.split(":", 1)[0].strip()
    return None


class PackageTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if not shutil.which("cpack") or not shutil.which("dpkg-deb"):
            raise unittest.SkipTest("needs cpack and dpkg-deb")
        cls.work = tempfile.mkdtemp(prefix="heartwell-package-")
        result = run(["cpack", "-G", "DEB", "--config",
                      os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", cls.work],
                     cwd=cls.work, timeout=600)
        debs = [name for name in os.listdir(cls.work) if name.endswith(".deb")]
        if result.returncode != 0 or len(debs) != 1:
            shutil.rmtree(cls.work, ignore_errors=True)
            raise RuntimeError("cpack -G DEB failed:\n" + result.stdout + result.stderr)
        cls.deb = os.path.join(cls.work, debs[0])
        cls.fields = control_fields(cls.deb)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_control_fields(self):
        architecture = run(["dpkg", "--print-architecture"]).stdout.strip()
        version = project_version()
        self.assertEqual(os.path.basename(self.deb),
                         f"heartwell_{version}_{architecture}.deb")
        for name, expected in (("Package", "heartwell"), ("Version", version),
                               ("Architecture", architecture), ("Section", "utils"),
                               ("Priority", "optional")):
            self.assertEqual(self.fields.get(name), expected, name)
        for name in ("Maintainer", "Description", "Installed-Size"):
            self.assertTrue(self.fields.get(name), name)

    def test_depends_names_every_library_the_programs_load(self):
        depends = self.fields.get("Depends", "")
        named = depended_packages(depends)
        # Computed from the binaries (versioned), plus what no library names.
        self.assertRegex(depends, r"libc6 \(>= [0-9.~a-z+-]+\)")
        self.assertTrue({"fonts-dejavu-core", "ca-certificates"} <= named, depends)
        self.assertFalse([n for n in named if n.endswith("-dev")], depends)
        missing = {}
        # The programs, and the photo decoders' module heartwell-desktop opens.
        binaries = [os.path.join(BUILD_DIR, "src", "desktop" if "desktop" in program else "host",
                                 program) for program in PROGRAMS]
        binaries.append(os.path.join(BUILD_DIR, "src", "decoding", "photo-decoders.so"))
        for binary in binaries:
            dynamic = run(["readelf", "-d", binary]).stdout
            for soname in re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic):
                owner = owner_of_library(soname)
                self.assertIsNotNone(owner, f"no installed package holds {soname}")
                if owner not in named:
                    missing[soname] = owner
        self.assertEqual(missing, {}, "libraries whose packages Depends leaves out")

    def test_contents_in_fhs_places(self):
        listing = run(["dpkg-deb", "-c", self.deb]).stdout.splitlines()
        files = {}
        for line in listing:
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            if not mode.startswith("d"):
                files[path.removeprefix("./")] = (mode, owner)
        for path, (mode, owner) in files.items():
            with self.subTest(path=path):
                self.assertTrue(any(re.fullmatch(place, path) for place in FHS_PLACES),
                                "not where the package's files go")
                self.assertEqual(owner, "root/root")
                self.assertEqual(mode, "-rwxr-xr-x" if path.startswith("usr/bin/")
                                 else "-rw-r--r--")
        # Everything the programs need is there, the translations of each language too.
        for place in FHS_PLACES:
            self.assertTrue(any(re.fullmatch(place, path) for path in files), place)
        for program in PROGRAMS:
            self.assertIn(f"usr/bin/{program}", files)
            self.assertIn(f"usr/share/man/man1/{program}.1.gz", files)
        languages = os.listdir(os.path.join(BUILD_DIR, "locale"))
        for language in languages:
            self.assertIn(f"usr/share/heartwell/locale/{language}/LC_MESSAGES/heartwell.mo",
                          files)

    def test_installs_runs_and_is_removed_again(self):
        if os.geteuid() != 0:
            self.skipTest("installing the package needs root")
        if not shutil.which("apt-get"):
            self.skipTest("needs apt-get")
        if run(["dpkg-query", "-W", "-f=${Status}", "heartwell"]).stdout.endswith(" installed"):
            self.skipTest("a heartwell package is installed on this machine already; "
                          "it is left alone")
        apt = ["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=120", "-o", "Dpkg::Use-Pty=0"]
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        try:
            # Nothing may be downloaded: apt-get's plan must install this package alone.
            plan = run(apt + ["--simulate", "install", self.deb], env=env, timeout=600)
            self.assertEqual(plan.returncode, 0, plan.stdout + plan.stderr)
            others = sorted(set(re.findall(r"^Inst (\S+)", plan.stdout, re.M)) - {"heartwell"})
            self.assertEqual(others, [], "installing the package would download these; "
                             "scripts/install-deps installs them:\n" + plan.stdout)
            result = run(apt + ["install", self.deb], env=env, timeout=600)
            self.assertEqual(result.returncode, 0,
                             "apt-get could not install the package:\n" + result.stdout +
                             result.stderr)
            status = run(["dpkg-query", "-W", "-f=${Status} ${Version}", "heartwell"]).stdout
            self.assertEqual(status, "install ok installed " + project_version())

            home = tempfile.mkdtemp(prefix="heartwell-package-home-", dir=self.work)
            clean = {"PATH": "/usr/bin:/bin", "HOME": home, "LANG": "C.UTF-8",
                     "XDG_CACHE_HOME": os.path.join(home, "cache"),
                     "XDG_CONFIG_HOME": os.path.join(home, "config")}
            # A sanitizer build packaged: its options (the leak suppressions) still apply.
            clean.update({name: value for name, value in os.environ.items()
                          if name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS",
                                      "TSAN_OPTIONS")})
            version = run(["/usr/bin/heartwell-desktop", "--version"], env=clean, timeout=60)
            self.assertEqual(version.returncode, 0, version.stderr)
            self.assertEqual(version.stdout, f"heartwell-desktop {project_version()}\n")
            helped = run(["heartwell-widget", "--help"], env=clean, timeout=60)
            self.assertEqual(helped.returncode, 0, helped.stderr)
            self.assertIn("heartwell-widget", helped.stdout)
            # Its resources and fonts come from the package's places: it draws a picture.
            picture = os.path.join(home, "placeholder.png")
            drawn = run(["heartwell-widget", "placeholder", "--family", "small", "--scale", "1",
                         "--out", picture], env=clean, timeout=60)
            self.assertEqual(drawn.returncode, 0, drawn.stderr)
            with open(picture, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        finally:
            removed = run(apt + ["remove", "--purge", "heartwell"], env=env, timeout=600)
            if removed.returncode != 0:
                run(["dpkg", "--purge", "heartwell"], timeout=300)
            left = run(["dpkg-query", "-W", "-f=${Status}", "heartwell"]).stdout
        self.assertFalse(left.endswith(" installed"), "the package is still installed")
        for program in PROGRAMS:
            self.assertFalse(os.path.exists(f"/usr/bin/{program}"), program)


def main():
    result = unittest.main(exit=False, verbosity=2).result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.skipped:
        sys.exit(77)


if __name__ == "__main__":
    main()
