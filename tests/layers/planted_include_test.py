#!/usr/bin/env python3
"""The layer check passes on the tree and fails on an include planted upward or sideways."""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECK = ROOT / "scripts" / "check-layers"


def run_check(src: pathlib.Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(CHECK), str(src)], capture_output=True, text=True)


class LayerCheckTest(unittest.TestCase):
    def test_the_tree_follows_the_table(self):
        result = run_check(ROOT / "src")
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_planted_include_fails(self):
        cases = [
            # (file that gets the include, header it includes, the edge named in the message)
            ("store/calendar_keys.cpp", "widget/provider.h", "store -> widget"),
            ("env/console.cpp", "moments/bitmap.h", "env -> moments"),
            ("moments/bitmap.h", "images/image_loader.h", "moments -> images"),
            ("widget/view/layout.cpp", "widget/provider.h", "widget/view -> widget"),
            ("decoding/fit.cpp", "net/http_client.h", "decoding -> net"),
            ("models/record.h", "app/production_env.cpp", None),  # not a header: still an edge
        ]
        for file, header, edge in cases:
            with self.subTest(file=file, header=header), tempfile.TemporaryDirectory() as tmp:
                src = pathlib.Path(tmp) / "src"
                shutil.copytree(ROOT / "src", src)
                target = src / file
                target.write_text(f'#include "{header}"\n' + target.read_text())
                result = run_check(src)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"{file}: includes {header}", result.stderr)
                if edge:
                    self.assertIn(edge, result.stderr)


if __name__ == "__main__":
    unittest.main()
