#!/usr/bin/python3
"""The Debian package, made as a packager makes it: `dpkg-buildpackage -us -uc -b` on a copy of
the source tree (without building the tests: nocheck; through ccache when it is installed, so
that unchanged sources are not compiled again). Then its control fields, its
dependencies (found from the programs' own NEEDED libraries, apart from dpkg-shlibdeps), its
files in their FHS places, hardening-check on every program, lintian --pedantic, and, as root,
a real installation with apt-get (nothing downloaded: every dependency must be installed
already, as scripts/install-deps does), the installed programs run, and the package purged so
that the machine is left as it was found.

Run: package_test.py with HEARTWELL_SOURCE_DIR naming the source tree and HEARTWELL_BUILD_DIR
a build tree configured from it. Exits 77 (skipped) when not root, after the checks that need
no root have passed, and at once in a sanitizer build tree: the package is built from the
sources with Debian's flags whatever the tree's, so the plain tree's run checks it.
"""

import glob
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

BUILD_DIR = os.environ.get("HEARTWELL_BUILD_DIR", "")
SOURCE_DIR = os.environ.get("HEARTWELL_SOURCE_DIR", "")
PROGRAMS = ("heartwell-desktop", "heartwell-widget", "heartwell-archive")
METAINFO = "com.lanternfold.vela.HeartwellDesktop.metainfo.xml"

# Where each installed file may go (under /usr, as Debian installs programs).
FHS_PLACES = (
    r"usr/bin/heartwell-(desktop|widget|archive)",
    r"usr/share/applications/heartwell-desktop\.desktop",
    r"usr/share/icons/hicolor/scalable/apps/heartwell-desktop\.svg",
    r"usr/share/metainfo/" + re.escape(METAINFO),
    r"usr/share/man/man1/heartwell-(desktop|widget|archive)\.1\.gz",
    r"usr/share/doc/heartwell/(copyright|changelog\.gz)",
    r"usr/share/lintian/overrides/heartwell",
    r"usr/share/heartwell/assets\.json",
    r"usr/share/heartwell/images/[A-Za-z]+\.png",
    r"usr/share/heartwell/locale/[a-z]{2}(_[A-Z]{2})?/LC_MESSAGES/heartwell\.mo",
    r"usr/lib/systemd/user/heartwell-desktop\.service",
    r"usr/lib(/[a-z0-9_]+-linux-[a-z0-9_]+)?/heartwell/(photo-decoders|http-client)\.so",
)

# What the copy of the tree leaves out when it is not a git checkout: build trees, caches,
# the npm tools, and what an earlier package build left behind.
NOT_SOURCES = {"build", ".cache", "node_modules", ".git"}


def run(command, timeout=300, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                          timeout=timeout, **kwargs)


def cache_value(name):
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    return ""


def changelog_version():
    result = run(["dpkg-parsechangelog", "-l", os.path.join(SOURCE_DIR, "debian", "changelog"),
                  "-S", "Version"])
    if result.returncode != 0:
        raise RuntimeError(result.stderr)
    return result.stdout.strip()


def source_files():
    """The tree's files, relative: git's tracked and untracked-but-not-ignored files in a
    checkout, else everything but NOT_SOURCES."""
    if os.path.exists(os.path.join(SOURCE_DIR, ".git")) and shutil.which("git"):
        listed = run(["git", "-C", SOURCE_DIR, "ls-files", "-z", "--cached", "--others",
                      "--exclude-standard"])
        if listed.returncode == 0:
            return [path for path in listed.stdout.split("\0")
                    if path and os.path.lexists(os.path.join(SOURCE_DIR, path))]
    files = []
    for directory, subdirectories, names in os.walk(SOURCE_DIR):
        subdirectories[:] = [d for d in subdirectories
                             if d not in NOT_SOURCES and not d.startswith("obj-")]
        files += [os.path.relpath(os.path.join(directory, name), SOURCE_DIR) for name in names]
    return files


def ccache_environment(tree):
    """ccache for the package's compilers the way a Debian developer sets it up (its compiler
    links first on PATH), in the cache the developer builds use: a package build of sources
    that have not changed since the last one compiles nothing. The copy of the tree is at
    another path each time, so paths are hashed relative to it, and the -ffile-prefix-map that
    maps it to "." is left out of the hash. Nothing when ccache is not installed."""
    if not shutil.which("ccache") or not os.path.isdir("/usr/lib/ccache"):
        return {}
    return {"PATH": "/usr/lib/ccache:" + os.environ.get("PATH", "/usr/bin:/bin"),
            "CCACHE_DIR": run(["ccache", "-k", "cache_dir"]).stdout.strip(),
            "CCACHE_BASEDIR": tree, "CCACHE_NOHASHDIR": "1",
            "CCACHE_IGNOREOPTIONS": "-ffile-prefix-map=*"}


def children_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def control_fields(deb):
    """The control file of `deb` as a dictionary (continuation lines joined)."""
    text = run(["dpkg-deb", "-f", deb]).stdout
    fields, name = {}, None
    for line in text.splitlines():
        if line.startswith((" ", "\t")) and name:
            fields[name] += "\n" + line[1:]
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
        for tool in ("dpkg-buildpackage", "dh", "dpkg-deb", "dpkg-parsechangelog"):
            if not shutil.which(tool):
                raise unittest.SkipTest(f"needs {tool} (scripts/install-deps installs it)")
        cls.version = changelog_version()
        cls.architecture = run(["dpkg", "--print-architecture"]).stdout.strip()
        cls.work = tempfile.mkdtemp(prefix="heartwell-package-")
        tree = os.path.join(cls.work, f"heartwell-{cls.version}")
        for path in source_files():
            target = os.path.join(tree, path)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(os.path.join(SOURCE_DIR, path), target, follow_symlinks=False)
        env = {name: value for name, value in os.environ.items()
               if name not in ("CFLAGS", "CXXFLAGS", "CPPFLAGS", "LDFLAGS", "MAKEFLAGS")}
        env.update(DEB_BUILD_OPTIONS="nocheck parallel=2", DEB_BUILD_PROFILES="nocheck",
                   LC_ALL="C.UTF-8", **ccache_environment(tree))
        started, cpu = time.monotonic(), children_cpu_seconds()
        result = run(["dpkg-buildpackage", "-us", "-uc", "-b"], cwd=tree, env=env,
                     timeout=1500)
        print(f"dpkg-buildpackage -us -uc -b (nocheck): {time.monotonic() - started:.0f} s, "
              f"{children_cpu_seconds() - cpu:.0f} s of CPU", file=sys.stderr)
        cls.deb = os.path.join(cls.work, f"heartwell_{cls.version}_{cls.architecture}.deb")
        cls.changes = os.path.join(cls.work,
                                   f"heartwell_{cls.version}_{cls.architecture}.changes")
        if result.returncode != 0 or not os.path.exists(cls.deb):
            shutil.rmtree(cls.work, ignore_errors=True)
            raise RuntimeError("dpkg-buildpackage failed:\n" + result.stdout[-20000:] +
                               result.stderr[-5000:])
        cls.fields = control_fields(cls.deb)
        cls.unpacked = os.path.join(cls.work, "unpacked")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.unpacked], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_what_the_build_made(self):
        made = sorted(name for name in os.listdir(self.work) if name.endswith(".deb"))
        self.assertEqual(made, [f"heartwell-dbgsym_{self.version}_{self.architecture}.deb",
                                f"heartwell_{self.version}_{self.architecture}.deb"])
        self.assertTrue(os.path.exists(self.changes))

    def test_control_fields(self):
        # One version: the changelog's, which the build tree takes too.
        self.assertEqual(cache_value("CMAKE_PROJECT_VERSION"), self.version)
        for name, expected in (("Package", "heartwell"), ("Version", self.version),
                               ("Architecture", self.architecture), ("Section", "utils"),
                               ("Priority", "optional")):
            self.assertEqual(self.fields.get(name), expected, name)
        self.assertRegex(self.fields.get("Maintainer", ""), r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+>$")
        self.assertTrue(self.fields.get("Installed-Size"))
        synopsis, _, long_description = self.fields.get("Description", "").partition("\n")
        self.assertTrue(0 < len(synopsis) <= 80, synopsis)
        for line in long_description.splitlines():
            self.assertLessEqual(len(line), 80, line)

    def test_depends_names_every_library_the_programs_load(self):
        depends = self.fields.get("Depends", "")
        named = depended_packages(depends)
        # Computed from the binaries (versioned), plus what no library names: the texts are
        # set in DejaVu Sans, and HTTPS needs the certificate authorities.
        self.assertRegex(depends, r"libc6 \(>= [0-9.~a-z+-]+\)")
        self.assertTrue({"fonts-dejavu-core", "ca-certificates"} <= named, depends)
        self.assertFalse([n for n in named if n.endswith("-dev")], depends)
        missing = {}
        # The programs, and the modules heartwell-desktop opens when it first needs them.
        binaries = [os.path.join(self.unpacked, "usr", "bin", program) for program in PROGRAMS]
        modules = glob.glob(os.path.join(self.unpacked, "usr", "lib", "**", "heartwell", "*.so"),
                            recursive=True)
        self.assertTrue(modules, "no loadable module in the package")
        for binary in binaries + modules:
            dynamic = run(["readelf", "-d", binary])
            needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic.stdout)
            self.assertIn("libc.so.6", needed, binary)
            for soname in needed:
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
        languages = [name[:-3] for name in os.listdir(os.path.join(SOURCE_DIR, "resources",
                                                                   "locale"))
                     if name.endswith(".po")]
        self.assertTrue(languages)
        for language in languages:
            self.assertIn(f"usr/share/heartwell/locale/{language}/LC_MESSAGES/heartwell.mo",
                          files)

    @unittest.skipUnless(shutil.which("hardening-check"), "needs hardening-check (devscripts)")
    def test_every_program_is_hardened(self):
        # PIE, stack protector, fortified functions, read-only relocations, bind now. Not the
        # control-flow marking: the linker marks a program only when every object in it is
        # marked, and Debian 12's C library start files (Scrt1.o, crti.o) are not, so no
        # program of this release has it, whatever its flags.
        for program in PROGRAMS:
            with self.subTest(program):
                result = run(["hardening-check", "--nocfprotection",
                              os.path.join(self.unpacked, "usr", "bin", program)])
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    @unittest.skipUnless(shutil.which("lintian"), "needs lintian")
    def test_lintian_finds_no_error_or_warning(self):
        result = run(["lintian", "--pedantic", "--display-info", "--tag-display-limit", "0",
                      self.changes], timeout=600)
        tags = [line for line in result.stdout.splitlines() if re.match(r"^[EW]: ", line)]
        self.assertEqual(tags, [], result.stdout)
        self.assertNotIn(result.returncode, (1, 2), result.stdout + result.stderr)

    def test_installs_runs_and_is_purged(self):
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
            self.assertEqual(status, "install ok installed " + self.version)

            home = tempfile.mkdtemp(prefix="heartwell-package-home-", dir=self.work)
            clean = {"PATH": "/usr/bin:/bin", "HOME": home, "LANG": "C.UTF-8",
                     "XDG_CACHE_HOME": os.path.join(home, "cache"),
                     "XDG_CONFIG_HOME": os.path.join(home, "config")}
            for program in PROGRAMS:
                version = run([program, "--version"], env=clean, timeout=60)
                self.assertEqual((version.returncode, version.stdout),
                                 (0, f"{program} {self.version}\n"), version.stderr)
            helped = run(["heartwell-archive", "--help"], env=clean, timeout=60)
            self.assertEqual(helped.returncode, 0, helped.stderr)
            self.assertIn("dump", helped.stdout)
            # Its resources and fonts come from the package's places: it draws a picture.
            picture = os.path.join(home, "placeholder.png")
            drawn = run(["heartwell-widget", "placeholder", "--family", "small", "--scale", "1",
                         "--out", picture], env=clean, timeout=60)
            self.assertEqual(drawn.returncode, 0, drawn.stderr)
            with open(picture, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
            archive = os.path.join(SOURCE_DIR, "fuzz", "corpus", "keyed_archive",
                                   "profile.bplist")
            read = run(["heartwell-archive", "read", "--record", "ProfileModel", archive],
                       env=clean, timeout=60)
            self.assertEqual(read.returncode, 0, read.stderr)
            self.assertTrue(read.stdout.startswith("{"), read.stdout)
        finally:
            purged = run(apt + ["purge", "heartwell"], env=env, timeout=600)
            if purged.returncode != 0:
                run(["dpkg", "--purge", "heartwell"], timeout=300)
        left = run(["dpkg-query", "-W", "-f=${db:Status-Status}", "heartwell"]).stdout
        self.assertIn(left, ("", "not-installed"), "the package is not purged")
        for path in [f"/usr/bin/{program}" for program in PROGRAMS] + [
                "/usr/share/heartwell", "/usr/share/doc/heartwell",
                f"/usr/share/metainfo/{METAINFO}"]:
            self.assertFalse(os.path.exists(path), path)


def main():
    if "-fsanitize" in cache_value("CMAKE_CXX_FLAGS"):
        print("skipped: a sanitizer build tree; the package is built from the sources with "
              "Debian's flags, and the plain build tree's run checks it")
        sys.exit(77)
    result = unittest.main(exit=False, verbosity=2).result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.skipped:
        sys.exit(77)


if __name__ == "__main__":
    main()
