#!/usr/bin/python3
"""What the package is made from agrees with itself: debian/control's Build-Depends with
scripts/packages.txt, the version of debian/changelog with the build's and with the AppStream
release, the licence in LICENSE with debian/copyright; the AppStream metadata and the
launcher pass their validators.

Run: metadata_test.py with HEARTWELL_SOURCE_DIR naming the source tree and
HEARTWELL_PROJECT_VERSION the build's version (CMake's PROJECT_VERSION).
"""

import datetime
import email.utils
import os
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

SOURCE_DIR = os.environ.get("HEARTWELL_SOURCE_DIR") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..")
METAINFO = os.path.join(SOURCE_DIR, "resources", "desktop",
                        "com.lanternfold.vela.HeartwellDesktop.metainfo.xml")


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                          timeout=120, **kwargs)


def changelog(field):
    result = run(["dpkg-parsechangelog", "-l", os.path.join(SOURCE_DIR, "debian", "changelog"),
                  "-S", field])
    if result.returncode != 0:
        raise RuntimeError(result.stderr)
    return result.stdout.strip()


def deb822_paragraphs(path):
    """The paragraphs of a Debian control-style file, each a dictionary (continuation lines
    joined with newlines)."""
    paragraphs = []
    with open(path, encoding="utf-8") as f:
        for block in f.read().split("\n\n"):
            fields, name = {}, None
            for line in block.splitlines():
                if line.startswith((" ", "\t")) and name:
                    fields[name] += "\n" + line[1:]
                elif ":" in line:
                    name, value = line.split(":", 1)
                    fields[name] = value.strip()
            if fields:
                paragraphs.append(fields)
    return paragraphs


@unittest.skipUnless(shutil.which("dpkg-parsechangelog"), "needs dpkg-parsechangelog")
class VersionTest(unittest.TestCase):

    def test_the_build_takes_the_changelog_version(self):
        self.assertEqual(os.environ.get("HEARTWELL_PROJECT_VERSION"), changelog("Version"))

    def test_the_newest_appstream_release_is_the_changelog_entry(self):
        releases = ElementTree.parse(METAINFO).getroot().findall("releases/release")
        self.assertTrue(releases)
        newest = releases[0]
        self.assertEqual(newest.get("version"), changelog("Version"))
        date = email.utils.parsedate_to_datetime(changelog("Date"))
        self.assertEqual(newest.get("date"),
                         date.astimezone(datetime.timezone.utc).date().isoformat())


class BuildDependsTest(unittest.TestCase):
    """scripts/build-depends against the tree, and against planted differences."""

    def check(self, root):
        return run([os.path.join(root, "scripts", "build-depends"), "--check"])

    def test_control_matches_the_package_list(self):
        result = self.check(SOURCE_DIR)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_a_difference_is_found(self):
        with open(os.path.join(SOURCE_DIR, "scripts", "packages.txt"), encoding="utf-8") as f:
            packages = f.read()
        with open(os.path.join(SOURCE_DIR, "debian", "control"), encoding="utf-8") as f:
            control = f.read()
        cases = [
            # (what is planted, packages.txt, debian/control, a line the report must hold)
            ("a tagged package missing from control",
             packages + "libfoo-dev  # [build]\n", control,
             "missing in debian/control: libfoo-dev"),
            ("a test-only package", packages + "foo-tools  # [check]\n", control,
             "missing in debian/control: foo-tools <!nocheck>"),
            ("a package control names alone", packages,
             control.replace("Build-Depends:\n", "Build-Depends:\n libbar-dev,\n"),
             "not in scripts/packages.txt: libbar-dev"),
            ("a tag dropped from the list",
             packages.replace("libgtest-dev            # [check]", "libgtest-dev"), control,
             "not in scripts/packages.txt: libgtest-dev <!nocheck>"),
        ]
        for name, planted_packages, planted_control, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                for part, text in (("scripts/packages.txt", planted_packages),
                                   ("debian/control", planted_control)):
                    os.makedirs(os.path.join(root, os.path.dirname(part)), exist_ok=True)
                    with open(os.path.join(root, part), "w", encoding="utf-8") as f:
                        f.write(text)
                shutil.copy(os.path.join(SOURCE_DIR, "scripts", "build-depends"),
                            os.path.join(root, "scripts"))
                result = self.check(root)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(expected, result.stdout)


class LicenceTest(unittest.TestCase):

    def test_copyright_is_machine_readable_and_carries_the_licence(self):
        paragraphs = deb822_paragraphs(os.path.join(SOURCE_DIR, "debian", "copyright"))
        header = paragraphs[0]
        self.assertEqual(header.get("Format"),
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        files = [p for p in paragraphs if "Files" in p]
        self.assertEqual([p["Files"] for p in files][:1], ["*"])
        for paragraph in files:
            self.assertEqual(paragraph["Copyright"].split(None, 1)[1], "The heartwell authors")
            self.assertEqual(paragraph["License"], "Expat")
        licence = [p for p in paragraphs if "License" in p and "Files" not in p]
        self.assertEqual(len(licence), 1)
        text = licence[0]["License"].split("\n", 1)[1]
        stanzas = [" ".join(line.strip() for line in stanza.splitlines())
                   for stanza in text.split("\n.\n")]
        with open(os.path.join(SOURCE_DIR, "LICENSE"), encoding="utf-8") as f:
            own = [" ".join(stanza.split()) for stanza in f.read().split("\n\n")]
        self.assertEqual(own[0], "MIT License")
        self.assertRegex(own[1], r"^Copyright \(c\) \d{4}(-\d{4})? The heartwell authors$")
        self.assertEqual(own[2:], stanzas)


class ValidatorsTest(unittest.TestCase):

    @unittest.skipUnless(shutil.which("appstreamcli"), "needs appstreamcli (appstream)")
    def test_appstream_metadata(self):
        result = run(["appstreamcli", "validate", "--pedantic", "--no-net", METAINFO])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        root = ElementTree.parse(METAINFO).getroot()
        launchable = root.find("launchable[@type='desktop-id']").text
        self.assertTrue(os.path.exists(os.path.join(SOURCE_DIR, "resources", "desktop",
                                                    launchable)), launchable)
        self.assertEqual(root.find("content_rating").get("type"), "oars-1.1")
        self.assertTrue(root.findall("screenshots/screenshot/image"))

    @unittest.skipUnless(shutil.which("desktop-file-validate"),
                         "needs desktop-file-validate (desktop-file-utils)")
    def test_launcher(self):
        result = run(["desktop-file-validate", os.path.join(SOURCE_DIR, "resources", "desktop",
                                                            "heartwell-desktop.desktop")])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
