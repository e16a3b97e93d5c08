#!/usr/bin/python3
"""`cmake --install` into a scratch prefix: the programs run from there with the resources
installed beside them, and the desktop files pass their validators.

Run: install_test.py [unittest arguments] with HEARTWELL_BUILD_DIR naming the build tree.
"""

import configparser
import filecmp
import glob
import gzip
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

BUILD_DIR = os.environ.get("HEARTWELL_BUILD_DIR", "")
SOURCE_DIR = os.environ.get("HEARTWELL_SOURCE_DIR", "")


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                          timeout=120, **kwargs)


class InstallTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="heartwell-prefix-")
        result = run(["cmake", "--install", BUILD_DIR, "--prefix", cls.prefix])
        if result.returncode != 0:
            raise RuntimeError("cmake --install failed: " + result.stdout + result.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.prefix, *parts)

    def env(self):
        env = dict(os.environ)
        for name in ("HEARTWELL_RESOURCES", "DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        return env

    def test_the_installed_programs_run(self):
        for program in ("heartwell-desktop", "heartwell-widget", "heartwell-archive"):
            self.assertTrue(os.access(self.path("bin", program), os.X_OK), program)
        result = run([self.path("bin", "heartwell-desktop"), "--version"], env=self.env())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout, r"^heartwell-desktop \d+\.\d+\.\d+\n$")
        result = run([self.path("bin", "heartwell-desktop"), "--help"], env=self.env())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("--family", result.stdout)
        # The modules the desktop widget opens with its first photo (the decoders) and its
        # first download (the HTTP stack), in the library directory (lib/ or lib/<triplet>/),
        # which the program finds from bin/.
        for name in ("photo-decoders.so", "http-client.so"):
            modules = glob.glob(self.path("lib", "**", "heartwell", name), recursive=True)
            self.assertEqual(len(modules), 1, (name, modules))

    def test_installed_programs_use_the_installed_resources(self):
        # The installed colours made green: a picture drawn from there shows it.
        assets = self.path("share", "heartwell", "assets.json")
        with open(assets, encoding="utf-8") as f:
            table = json.load(f)
        table["colors"]["WidgetBackground"] = "#00FF00"
        table["colors"]["WidgetBackgroundBottom"] = "#00FF00"
        with open(assets, "w", encoding="utf-8") as f:
            json.dump(table, f)
        work = tempfile.mkdtemp(prefix="heartwell-install-")
        self.addCleanup(shutil.rmtree, work, True)
        installed = os.path.join(work, "installed.png")
        built = os.path.join(work, "built.png")
        for program, out in ((self.path("bin", "heartwell-widget"), installed),
                             (os.path.join(BUILD_DIR, "src", "host", "heartwell-widget"), built)):
            result = run([program, "placeholder", "--family", "small", "--scale", "1", "--out",
                          out], env=self.env())
            self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(filecmp.cmp(installed, built, shallow=False))

    def test_launcher_icon_unit_and_manual_pages(self):
        launcher = self.path("share", "applications", "heartwell-desktop.desktop")
        if shutil.which("desktop-file-validate"):
            result = run(["desktop-file-validate", launcher])
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(launcher, encoding="utf-8")
        self.assertEqual(entry["Desktop Entry"]["Exec"], "heartwell-desktop")
        self.assertEqual(entry["Desktop Entry"]["Icon"], "heartwell-desktop")

        icon = self.path("share", "icons", "hicolor", "scalable", "apps",
                         "heartwell-desktop.svg")
        self.assertEqual(ElementTree.parse(icon).getroot().tag, "{http://www.w3.org/2000/svg}svg")

        unit = configparser.ConfigParser(interpolation=None, strict=False)
        unit.optionxform = str
        unit.read(self.path("lib", "systemd", "user", "heartwell-desktop.service"))
        self.assertEqual(unit["Unit"]["PartOf"], "graphical-session.target")
        self.assertEqual(unit["Unit"]["After"], "graphical-session.target")
        self.assertEqual(unit["Install"]["WantedBy"], "graphical-session.target")

        metainfo = ElementTree.parse(self.path(
            "share", "metainfo", "com.lanternfold.vela.HeartwellDesktop.metainfo.xml"))
        self.assertEqual(metainfo.getroot().find("launchable").text, "heartwell-desktop.desktop")

        for page in ("heartwell-desktop.1.gz", "heartwell-widget.1.gz", "heartwell-archive.1.gz"):
            with gzip.open(self.path("share", "man", "man1", page), "rt") as f:
                self.assertTrue(f.read().startswith(".TH "), page)
            if shutil.which("man"):
                result = run(["man", "-l", self.path("share", "man", "man1", page)],
                             env=dict(self.env(), MANPAGER="cat", PAGER="cat"))
                self.assertEqual(result.returncode, 0, result.stderr)

        for language in ("de", "fr", "es", "it", "pt_BR", "nl", "pl", "ru", "ja", "zh_CN"):
            self.assertTrue(os.path.exists(self.path("share", "heartwell", "locale", language,
                                                     "LC_MESSAGES", "heartwell.mo")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
