#!/usr/bin/python3
"""Writes the seed corpus of jpeg_dc_fuzzer into fuzz/corpus/jpeg_dc/: tiny progressive JPEGs,
one per thing the DC path reads (grey, 4:2:0 with restart markers, 4:2:2 with its DC scans
one component at a time and in three steps, CMYK). Run it again after changing the list and
check in what it writes; cjpeg comes with libjpeg-turbo's tools.
"""
import os
import subprocess
import tempfile

from PIL import Image

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "jpeg_dc")

# Non-interleaved DC in two steps, each component's detail, then the DC refinements.
NON_INTERLEAVED = """
0: 0 0 0 1; 1: 0 0 0 1; 2: 0 0 0 1;
0: 1 63 0 0; 1: 1 63 0 0; 2: 1 63 0 0;
0: 0 0 1 0; 1: 0 0 1 0; 2: 0 0 1 0;
"""
# Interleaved DC in three steps (Al 2, 1, 0) around the detail scans.
THREE_STEPS = """
0,1,2: 0 0 0 2;
0: 1 63 0 0; 1: 1 63 0 0; 2: 1 63 0 0;
0,1,2: 0 0 2 1;
0,1,2: 0 0 1 0;
"""


def picture(width, height):
    image = Image.new("RGB", (width, height))
    image.putdata([((x * 40) % 256, (y * 60) % 256, ((x + y) * 25) % 256)
                   for y in range(height) for x in range(width)])
    return image


def cjpeg(source, target, *options, script=None):
    with tempfile.TemporaryDirectory() as work:
        args = ["cjpeg", "-quality", "75", "-progressive", *options]
        if script:
            path = os.path.join(work, "scans")
            with open(path, "w") as f:
                f.write(script)
            args += ["-scans", path]
        ppm = os.path.join(work, "in.ppm")
        source.save(ppm)
        with open(os.path.join(OUT, target), "wb") as out:
            subprocess.run(args + [ppm], stdout=out, check=True)


def main():
    os.makedirs(OUT, exist_ok=True)
    cjpeg(picture(12, 10), "grey.jpg", "-grayscale")
    cjpeg(picture(24, 18), "420-restart.jpg", "-sample", "2x2,1x1,1x1", "-restart", "1B")
    cjpeg(picture(20, 9), "422-non-interleaved.jpg", "-sample", "2x1,1x1,1x1",
          script=NON_INTERLEAVED)
    cjpeg(picture(9, 17), "444-three-steps.jpg", "-sample", "1x1,1x1,1x1", script=THREE_STEPS)
    picture(10, 10).convert("CMYK").save(os.path.join(OUT, "cmyk.jpg"), quality=75,
                                         progressive=True)


if __name__ == "__main__":
    main()
