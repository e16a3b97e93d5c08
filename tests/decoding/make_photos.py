#!/usr/bin/python3
"""Writes the test photos into a directory:
make_photos.py OUT_DIR [test|bench] [HEIC_TOOL] [ICC_TOOL].

Every picture is drawn here so that nothing large is checked in. Uses Debian's Pillow and,
for interlaced PNG, Debian's ImageMagick at its full path."""

import os
import struct
import subprocess
import sys
import zlib

from PIL import Image, ImageCms, ImageDraw

CONVERT = "/usr/bin/convert"

# The HEVC encoder keeps a little memory until exit; a sanitizer build of the HEIC tool must
# not fail on that.
HEIC_ENV = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
# The test pictures only need to be valid HEIC: the encoder's fastest preset makes them in a
# tenth of the time. The bench pictures keep the encoder's default, so that decoding figures
# stay comparable from run to run.
HEIC_TEST_ENV = dict(HEIC_ENV, MAKE_HEIC_PRESET="ultrafast")

# The colours of the four quadrants of an upright picture: top-left, top-right,
# bottom-left, bottom-right.
QUADRANTS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]

# For each EXIF orientation, the transposition that turns the stored picture upright; the
# stored picture is made with its inverse.
TO_STORED = {
    1: None,
    2: Image.Transpose.FLIP_LEFT_RIGHT,
    3: Image.Transpose.ROTATE_180,
    4: Image.Transpose.FLIP_TOP_BOTTOM,
    5: Image.Transpose.TRANSPOSE,
    6: Image.Transpose.ROTATE_90,
    7: Image.Transpose.TRANSVERSE,
    8: Image.Transpose.ROTATE_270,
}


def quadrants(width, height, mode="RGB"):
    image = Image.new("RGB", (width, height))
    draw = ImageDraw.Draw(image)
    w2, h2 = width // 2, height // 2
    draw.rectangle([0, 0, w2 - 1, h2 - 1], fill=QUADRANTS[0])
    draw.rectangle([w2, 0, width - 1, h2 - 1], fill=QUADRANTS[1])
    draw.rectangle([0, h2, w2 - 1, height - 1], fill=QUADRANTS[2])
    draw.rectangle([w2, h2, width - 1, height - 1], fill=QUADRANTS[3])
    return image.convert(mode) if mode != "RGB" else image


def photo(width, height):
    """A photo-like picture: smooth gradients with some detail, so it compresses like one."""
    gradient = Image.linear_gradient("L").resize((width, height))
    radial = Image.radial_gradient("L").resize((width, height))
    noise = Image.effect_noise((width, height), 40)
    return Image.merge("RGB", (gradient, radial, noise))


def bomb_png(path, width, height):
    """A valid PNG header announcing a huge picture, followed by a little data."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    idat = zlib.compress(b"\0" * (width * 3 + 1) * 4)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) +
                  chunk(b"IEND", b""))


def chunk_bomb_png(path, kind):
    """A 57-byte PNG whose ancillary chunk of `kind` declares 1 GiB that is not there."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    ihdr = struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0)
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + struct.pack(">I", 1 << 30) + kind +
            b"keyword\0" + b"x" * 8)
    assert len(data) == 57
    with open(path, "wb") as f:
        f.write(data)


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png_with_chunk_before_iend(source, path, kind, data):
    """A copy of a PNG with one more chunk just before IEND (after the pixels)."""
    with open(source, "rb") as f:
        png = f.read()
    assert png[-8:-4] == b"IEND"
    with open(path, "wb") as f:
        f.write(png[:-12] + png_chunk(kind, data) + png[-12:])


def webp_with_chunk(source, path, kind, data):
    """A copy of an extended WebP with the payload of its chunk `kind` replaced (or the chunk
    added at the end when there is none)."""
    with open(source, "rb") as f:
        riff = f.read()
    assert riff[:4] == b"RIFF" and riff[8:12] == b"WEBP" and riff[12:16] == b"VP8X"
    chunks, at, found = [], 12, False
    while at + 8 <= len(riff):
        fourcc, size = riff[at:at + 4], struct.unpack("<I", riff[at + 4:at + 8])[0]
        payload = riff[at + 8:at + 8 + size]
        if fourcc == kind:
            payload, found = data, True
        chunks.append((fourcc, payload))
        at += 8 + size + (size & 1)
    if not found:
        chunks.append((kind, data))
    body = b"".join(c + struct.pack("<I", len(d)) + d + (b"\0" if len(d) & 1 else b"")
                    for c, d in chunks)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WEBP" + body)


def with_declared_size(path, size, declared):
    """Rewrites the image spatial extents (ispe) that declare `size` to declare `declared`."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    at = data.find(b"ispe")
    while at >= 0 and struct.unpack(">II", data[at + 8:at + 16]) != size:
        at = data.find(b"ispe", at + 1)
    assert at >= 0
    data[at + 8:at + 16] = struct.pack(">II", *declared)
    with open(path, "wb") as f:
        f.write(bytes(data))


def riff_chunk(fourcc, data):
    return fourcc + struct.pack("<I", len(data)) + data + (b"\0" if len(data) & 1 else b"")


def animated_webp_with_offset(path, scratch):
    """A 64 x 32 animation whose one frame, the quadrants at 32 x 16, sits at (32, 16)."""
    quadrants(32, 16).save(scratch, lossless=True)
    with open(scratch, "rb") as f:
        still = f.read()
    os.remove(scratch)
    assert still[12:16] == b"VP8L"
    bitstream = still[12:]  # the VP8L chunk as it is
    le24 = lambda v: struct.pack("<I", v)[:3]
    vp8x = bytes([0x02 | 0x10, 0, 0, 0]) + le24(63) + le24(31)  # animation, alpha
    anim = struct.pack("<IH", 0, 0)  # background (a hint; transparent), loop forever
    anmf = le24(32 // 2) + le24(16 // 2) + le24(31) + le24(15) + le24(100) + b"\0" + bitstream
    body = riff_chunk(b"VP8X", vp8x) + riff_chunk(b"ANIM", anim) + riff_chunk(b"ANMF", anmf)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WEBP" + body)


def with_brand(source, path, brand):
    """A copy of a HEIF file with another major brand in its ftyp box."""
    with open(source, "rb") as f:
        data = bytearray(f.read())
    assert data[4:8] == b"ftyp"
    data[8:12] = brand
    with open(path, "wb") as f:
        f.write(bytes(data))


# The one colour of the colour-tagged test photos: well inside sRGB once converted from
# Display P3, and some way from where it is in P3 (about 65, 182, 27 in sRGB).
FLAT = (100, 180, 60)


def jpeg_with_icc(image, path, profile):
    """A JPEG of `image` whose ICC profile is split over two APP2 markers."""
    from io import BytesIO
    buffer = BytesIO()
    image.save(buffer, "JPEG", quality=100, subsampling=0)
    jpeg = buffer.getvalue()
    assert jpeg[2:4] == b"\xff\xe0"  # APP0 (JFIF) first; the profile goes after it
    after_app0 = 4 + struct.unpack(">H", jpeg[4:6])[0]
    half = len(profile) // 2
    parts = [profile[:half], profile[half:]]
    markers = b"".join(
        b"\xff\xe2" + struct.pack(">H", 2 + 14 + len(part)) + b"ICC_PROFILE\0" +
        bytes([i + 1, len(parts)]) + part for i, part in enumerate(parts))
    with open(path, "wb") as f:
        f.write(jpeg[:after_app0] + markers + jpeg[after_app0:])


def damaged_profile(profile):
    """The profile with every tag pointing past its end: a header that reads, nothing else."""
    data = bytearray(profile)
    count = struct.unpack(">I", data[128:132])[0]
    for i in range(count):
        at = 132 + 12 * i + 4
        data[at:at + 4] = struct.pack(">I", 0x7FFFFF00)
    return bytes(data)


def colour_set(out, heic_tool, icc_tool):
    p3_path = os.path.join(out, "display-p3.icc")
    subprocess.run([icc_tool, p3_path], check=True)
    with open(p3_path, "rb") as f:
        p3 = f.read()
    srgb = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
    flat = Image.new("RGB", (64, 64), FLAT)
    flat.save(os.path.join(out, "untagged.png"))
    flat.save(os.path.join(out, "untagged.jpg"), quality=100, subsampling=0)
    # A profile whose colour space is none there is (the field holds any 4 bytes).
    odd_space = p3[:16] + b"\xae\x47\xae\x20" + p3[20:]
    jpeg_with_icc(flat, os.path.join(out, "odd-space-icc.jpg"), odd_space)
    for name, profile in {"p3": p3, "srgb": srgb, "broken": damaged_profile(p3)}.items():
        jpeg_with_icc(flat, os.path.join(out, f"{name}-icc.jpg"), profile)
        flat.save(os.path.join(out, f"{name}-icc.png"), icc_profile=profile)
        flat.save(os.path.join(out, f"{name}-icc.webp"), lossless=True, icc_profile=profile)
        if heic_tool:
            profile_path = os.path.join(out, f"{name}.icc")
            with open(profile_path, "wb") as f:
                f.write(profile)
            subprocess.run([heic_tool, "64", "64", os.path.join(out, f"{name}-icc.heic"),
                            "--fill=%d,%d,%d" % FLAT, "--icc=" + profile_path],
                           check=True, env=HEIC_TEST_ENV)
    # No profile, but P3's primaries (cHRM) and a 2.2 gamma (gAMA), just after IHDR.
    with open(os.path.join(out, "untagged.png"), "rb") as f:
        png = f.read()
    chrm = struct.pack(">8I", 31270, 32900, 68000, 32000, 26500, 69000, 15000, 6000)
    ihdr_end = 8 + 12 + 13
    with open(os.path.join(out, "p3-chrm.png"), "wb") as f:
        f.write(png[:ihdr_end] + png_chunk(b"cHRM", chrm) +
                png_chunk(b"gAMA", struct.pack(">I", 45455)) + png[ihdr_end:])


def test_set(out, heic_tool, icc_tool):
    for o, transpose in TO_STORED.items():
        upright = quadrants(64, 32)
        stored = upright.transpose(transpose) if transpose is not None else upright
        exif = Image.Exif()
        exif[0x0112] = o
        stored.save(os.path.join(out, f"orientation-{o}.jpg"), quality=95, exif=exif)
        # PNG's eXIf and WebP's EXIF chunks hold the TIFF data without JPEG's "Exif\0\0".
        stored.save(os.path.join(out, f"orientation-{o}.png"), exif=exif)
        stored.save(os.path.join(out, f"orientation-{o}.webp"), lossless=True, exif=exif)
    # eXIf after the pixels, and a WebP EXIF chunk that keeps JPEG's prefix.
    exif = Image.Exif()
    exif[0x0112] = 8
    stored = quadrants(64, 32).transpose(TO_STORED[8])
    stored.save(os.path.join(out, "plain-stored-8.png"))
    png_with_chunk_before_iend(os.path.join(out, "plain-stored-8.png"),
                               os.path.join(out, "exif-after-pixels.png"), b"eXIf",
                               exif.tobytes()[6:])
    webp_with_chunk(os.path.join(out, "orientation-8.webp"),
                    os.path.join(out, "exif-with-prefix.webp"), b"EXIF", exif.tobytes())
    for name, (w, h) in {"landscape": (4000, 3000), "portrait": (3000, 4000),
                         "wide": (1000, 333)}.items():
        quadrants(w, h).save(os.path.join(out, f"{name}.jpg"), quality=90)
    quadrants(100, 50).save(os.path.join(out, "small.png"))
    quadrants(50, 50).save(os.path.join(out, "icon.png"))
    # Pictures a few pixels across: red left half, blue right half, no chroma subsampling.
    for w, h in [(2, 2), (6, 3)]:
        halves = Image.new("RGB", (w, h), (0, 0, 255))
        halves.paste((255, 0, 0), (0, 0, w // 2, h))
        halves.save(os.path.join(out, f"tiny-{w}x{h}.jpg"), quality=100, subsampling=0)
    quadrants(640, 480).save(os.path.join(out, "progressive.jpg"), quality=90, progressive=True)
    quadrants(640, 480, "L").save(os.path.join(out, "grey.jpg"), quality=95)
    quadrants(640, 480, "CMYK").save(os.path.join(out, "cmyk.jpg"), quality=95)

    base = quadrants(640, 480)
    base.save(os.path.join(out, "rgb.png"))
    rgba = base.convert("RGBA")
    rgba.putalpha(Image.new("L", base.size, 128))
    rgba.save(os.path.join(out, "alpha.png"))
    base.convert("L").save(os.path.join(out, "grey.png"))
    base.convert("LA").save(os.path.join(out, "grey-alpha.png"))
    base.convert("P", palette=Image.Palette.ADAPTIVE, colors=4).save(os.path.join(out, "palette.png"))
    base.convert("I").point(lambda v: v * 257).convert("I;16").save(os.path.join(out, "grey16.png"))
    subprocess.run([CONVERT, os.path.join(out, "rgb.png"), "-interlace", "PNG",
                    "PNG32:" + os.path.join(out, "interlaced.png")], check=True)
    subprocess.run([CONVERT, os.path.join(out, "rgb.png"), "-depth", "16",
                    "PNG48:" + os.path.join(out, "rgb16.png")], check=True)
    base.save(os.path.join(out, "lossy.webp"), quality=90)
    rgba.save(os.path.join(out, "alpha.webp"), lossless=True)
    # Animations: the first frame is the picture (the second here is black).
    base.save(os.path.join(out, "animated.webp"), save_all=True, lossless=True, duration=100,
              append_images=[Image.new("RGB", base.size)], loop=0)
    animated_webp_with_offset(os.path.join(out, "animated-offset.webp"),
                              os.path.join(out, "scratch.webp"))

    with open(os.path.join(out, "landscape.jpg"), "rb") as f:
        data = f.read()
    with open(os.path.join(out, "truncated.jpg"), "wb") as f:
        f.write(data[: len(data) // 2])
    with open(os.path.join(out, "rgb.png"), "rb") as f:
        data = f.read()
    with open(os.path.join(out, "truncated.png"), "wb") as f:
        f.write(data[: len(data) // 2])
    bomb_png(os.path.join(out, "bomb.png"), 20000, 20000)
    for kind in [b"tEXt", b"zTXt", b"iTXt", b"sPLT", b"pCAL", b"sCAL"]:
        chunk_bomb_png(os.path.join(out, f"chunk-bomb-{kind.decode()}.png"), kind)
    # Ancillary chunks that are there in full are skipped: 200 KB of text before the pixels.
    from PIL import PngImagePlugin
    text = PngImagePlugin.PngInfo()
    text.add_text("Comment", "x" * 200_000)
    text.add_text("Description", "y" * 200_000, zip=True)
    base.save(os.path.join(out, "text.png"), pnginfo=text)
    with open(os.path.join(out, "random.bin"), "wb") as f:
        f.write(os.urandom(4096))
    if heic_tool:
        subprocess.run([heic_tool, "640", "480", os.path.join(out, "plain.heic")], check=True,
                       env=HEIC_TEST_ENV)
        # Valid files whose major brand is the generic one, or a burst's.
        for brand in [b"mif1", b"msf1"]:
            with_brand(os.path.join(out, "plain.heic"),
                       os.path.join(out, f"brand-{brand.decode()}.heic"), brand)
        subprocess.run([heic_tool, "1600", "1200", os.path.join(out, "thumbnail.heic"), "320"],
                       check=True, env=HEIC_TEST_ENV)
        # Other chroma layouts and colour descriptions, at odd sizes.
        for name, extra in [("chroma422.heic", {"MAKE_HEIC_CHROMA": "422"}),
                            ("chroma444.heic", {"MAKE_HEIC_CHROMA": "444"}),
                            ("bt709-limited.heic", {"MAKE_HEIC_BT709_LIMITED": "1"})]:
            subprocess.run([heic_tool, "161", "121", os.path.join(out, name)], check=True,
                           env=dict(HEIC_TEST_ENV, **extra))
        # Stored sideways: the file's rotation and its EXIF orientation both say so.
        subprocess.run([heic_tool, "64", "32", os.path.join(out, "exif-and-irot.heic"),
                        "--rotated"], check=True, env=HEIC_TEST_ENV)
        # A camera's thumbnail: declared 320 x 212, coded with 44 dark rows more.
        padded = os.path.join(out, "thumbnail-padded.heic")
        subprocess.run([heic_tool, "480", "318", padded, "320", "--thumbnail-pad=44"],
                       check=True, env=HEIC_TEST_ENV)
        with_declared_size(padded, (320, 256), (320, 212))

    if icc_tool:
        colour_set(out, heic_tool, icc_tool)


def bench_set(out, heic_tool, icc_tool):
    photo(4000, 3000).save(os.path.join(out, "12mp.jpg"), quality=90)
    photo(8000, 6000).save(os.path.join(out, "48mp.jpg"), quality=90)
    photo(4000, 3000).save(os.path.join(out, "12mp-progressive.jpg"), quality=90, progressive=True)
    photo(4000, 3000).save(os.path.join(out, "12mp.png"), compress_level=1)
    photo(4000, 3000).save(os.path.join(out, "12mp.webp"), quality=85)
    # Stored sideways (portrait camera held on its side): EXIF orientation 6 turns it upright.
    exif = Image.Exif()
    exif[0x0112] = 6
    photo(4000, 3000).save(os.path.join(out, "12mp-rotated.jpg"), quality=90, exif=exif)
    photo(16, 16).save(os.path.join(out, "16px.jpg"), quality=90)
    if heic_tool:
        subprocess.run([heic_tool, "4000", "3000", os.path.join(out, "12mp.heic")], check=True,
                       env=HEIC_ENV)
        subprocess.run([heic_tool, "4000", "3000", os.path.join(out, "12mp-thumbnail.heic"), "320"],
                       check=True, env=HEIC_ENV)


def main():
    out = sys.argv[1]
    which = sys.argv[2] if len(sys.argv) > 2 else "test"
    heic_tool = sys.argv[3] if len(sys.argv) > 3 else None
    icc_tool = sys.argv[4] if len(sys.argv) > 4 else None
    os.makedirs(out, exist_ok=True)
    (bench_set if which == "bench" else test_set)(out, heic_tool, icc_tool)
    with open(os.path.join(out, "done"), "w") as f:
        f.write("ok\n")


if __name__ == "__main__":
    main()
