#!/usr/bin/python3
"""Builds the demo journal: a group container whose suite holds a few months of a demo
user's entries, and the photos those entries point at.

It looks like a real journal: every day the suite lists has at least one photo, so the
widget shows a memory whichever day it draws. The odd shapes a real store can hold (a day
counted with 0 photos, an entry whose list of photos is empty, a day the counts do not
list, ...) are the tests' own fixtures, not the demo's.

Run from anywhere: /usr/bin/python3 resources/demo/make_demo.py
Outputs (checked in, regenerate after editing this script):
  group-container/Library/Preferences/group.brightpaper.app.plist  (binary plist)
  photos/*.jpg, photos/*.png
The demo user's id is kept in demo-uid; the photo addresses start with the base in
photo-url-base, which a loopback HTTP server serves from photos/ at demo time.
"""

import datetime
import math
import os
import plistlib

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))


def read_setting(name):
    with open(os.path.join(HERE, name), encoding="utf-8") as f:
        return f.read().strip()


UID = read_setting("demo-uid")
URL_BASE = read_setting("photo-url-base")


# --- photos ------------------------------------------------------------------------------

def gradient(size, top, bottom):
    width, height = size
    image = Image.new("RGB", size)
    draw = ImageDraw.Draw(image)
    for y in range(height):
        t = y / max(1, height - 1)
        colour = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
        draw.line([(0, y), (width, y)], fill=colour)
    return image, draw


def scale_of(size):
    """How much larger than the 480-pixel sketch the painters were drawn at."""
    return max(size) / 480


def sunrise(size):
    image, draw = gradient(size, (255, 183, 94), (237, 98, 112))
    w, h = size
    draw.ellipse([w * 0.35, h * 0.45, w * 0.65, h * 0.85], fill=(255, 236, 160))
    draw.polygon([(0, h), (w * 0.3, h * 0.6), (w * 0.55, h), ], fill=(92, 61, 94))
    draw.polygon([(w * 0.4, h), (w * 0.75, h * 0.55), (w, h * 0.8), (w, h)], fill=(63, 44, 80))
    return image


def sea(size):
    image, draw = gradient(size, (135, 206, 235), (25, 84, 140))
    w, h = size
    k = scale_of(size)
    for i in range(6):
        y = h * (0.55 + i * 0.07)
        points = [(x, y + 6 * k * math.sin(x / (18 * k) + i)) for x in range(0, w + 1, 4)]
        draw.line(points, fill=(230, 244, 255), width=max(2, round(2 * k)))
    draw.ellipse([w * 0.72, h * 0.1, w * 0.86, h * 0.28], fill=(255, 250, 220))
    return image


def garden(size):
    image, draw = gradient(size, (196, 229, 255), (120, 190, 110))
    w, h = size
    k = w / 360  # drawn for a 360-pixel width
    draw.rectangle([0, h * 0.7, w, h], fill=(86, 150, 70))
    for i, x in enumerate(range(round(30 * k), w, round(55 * k))):
        stem_top = h * (0.45 + 0.05 * (i % 3))
        draw.line([(x, h * 0.75), (x, stem_top)], fill=(40, 110, 40), width=round(4 * k))
        colour = [(240, 80, 110), (250, 200, 60), (160, 110, 230)][i % 3]
        r, c = 14 * k, 5 * k
        draw.ellipse([x - r, stem_top - r, x + r, stem_top + r], fill=colour)
        draw.ellipse([x - c, stem_top - c, x + c, stem_top + c], fill=(255, 240, 150))
    return image


def city(size):
    image, draw = gradient(size, (40, 44, 90), (230, 140, 90))
    w, h = size
    k = scale_of(size)
    x = 0
    heights = [0.5, 0.35, 0.6, 0.42, 0.7, 0.3, 0.55, 0.45]
    for i, frac in enumerate(heights):
        bw = w / len(heights)
        top = h * (1 - frac)
        draw.rectangle([x, top, x + bw - 4 * k, h], fill=(30, 30, 50))
        for row, wy in enumerate(range(int(top + 8 * k), int(h - 8 * k), round(16 * k))):
            for column, wx in enumerate(range(int(x + 6 * k), int(x + bw - 10 * k), round(12 * k))):
                if (row + column + i) % 3:
                    draw.rectangle([wx, wy, wx + 4 * k, wy + 6 * k], fill=(255, 214, 120))
        x += bw
    return image


def snow(size):
    image, draw = gradient(size, (210, 225, 240), (250, 252, 255))
    w, h = size
    k = w / 240  # drawn for a 240-pixel square
    draw.polygon([(0, h), (w * 0.45, h * 0.3), (w * 0.9, h)], fill=(150, 170, 200))
    draw.polygon([(w * 0.33, h * 0.51), (w * 0.45, h * 0.3), (w * 0.57, h * 0.51)],
                 fill=(255, 255, 255))
    for i in range(60):
        fx = (i * 73) % 240 * k
        fy = (i * 151) % 240 * k
        draw.ellipse([fx, fy, fx + 3 * k, fy + 3 * k], fill=(255, 255, 255))
    return image


# A portrait and a landscape, JPEG and PNG, so that fitting into the widget's box has both
# directions to handle. Each is at least 1456 pixels on its long side (the large widget's
# 364 points at scale 4, twice the pixels of a scale-2 window), so the window is sharp.
PHOTOS = [
    ("sunrise.jpg", sunrise, (1600, 1200)),
    ("sea.jpg", sea, (1600, 1200)),
    ("garden.jpg", garden, (1200, 1600)),
    ("city.jpg", city, (1600, 1064)),
    ("snow.png", snow, (1456, 1456)),
]


def write_photos():
    folder = os.path.join(HERE, "photos")
    os.makedirs(folder, exist_ok=True)
    for name, paint, size in PHOTOS:
        image = paint(size)
        path = os.path.join(folder, name)
        if name.endswith(".jpg"):
            image.save(path, "JPEG", quality=80, optimize=True, progressive=True)
        else:
            image.convert("P", palette=Image.ADAPTIVE, colors=32).save(path, "PNG", optimize=True)


# --- the store -----------------------------------------------------------------------------

def day_key(day):
    return f"day_{day.day}.{day.month}_{day.year}"


def month_key(day):
    return f"{day.month}_{day.year}"


def photo(name):
    return f"{URL_BASE}/{name}"


def shared_entry(day, uid, texts, urls=None, url=None):
    entry = {"day": day_key(day), "uid": uid, "texts": texts}
    if urls is not None:
        entry["urls"] = urls
    if url is not None:
        entry["url"] = url
    return entry


def calendar_record(uid, when, url=None):
    record = {"uid": uid, "timespan": int(when.replace(tzinfo=datetime.timezone.utc).timestamp())}
    if url is not None:
        record["url"] = url
    return record


def build_store():
    d = datetime.date
    days = {}  # day -> list of entry dictionaries
    counts = {}  # day -> photo count as the app last counted it

    def add(day, entries, count):
        days[day] = entries
        counts[day] = count

    # Every day listed here has a photo: the widget draws one of them at random, and a
    # demo should show a memory every time.
    add(d(2026, 8, 3), [
        shared_entry(d(2026, 8, 3), "entry-20260803-a", 2, urls=[photo("sunrise.jpg")]),
        shared_entry(d(2026, 8, 3), "entry-20260803-b", 1, url=photo("city.jpg")),
    ], 2)
    add(d(2026, 8, 17), [
        shared_entry(d(2026, 8, 17), "entry-20260817-a", 3,
                     urls=[photo("sea.jpg"), photo("snow.png")]),
    ], 2)
    # Several entries with photos on one day: the widget picks among up to four of them.
    add(d(2026, 9, 6), [
        shared_entry(d(2026, 9, 6), "entry-20260906-a", 1, urls=[photo("garden.jpg")]),
        shared_entry(d(2026, 9, 6), "entry-20260906-b", 2, urls=[photo("city.jpg")]),
        shared_entry(d(2026, 9, 6), "entry-20260906-c", 0, url=photo("sea.jpg")),
        shared_entry(d(2026, 9, 6), "entry-20260906-d", 4, urls=[photo("sunrise.jpg")]),
    ], 4)
    add(d(2026, 9, 21), [
        shared_entry(d(2026, 9, 21), "entry-20260921-a", 2, urls=[photo("garden.jpg")]),
    ], 1)
    # Only the calendar database knows this day.
    add(d(2026, 10, 11), [
        calendar_record("entry-20261011-a", datetime.datetime(2026, 10, 11, 9, 30),
                        photo("city.jpg")),
        calendar_record("entry-20261011-b", datetime.datetime(2026, 10, 11, 18, 5),
                        photo("sea.jpg")),
    ], 2)
    add(d(2026, 10, 30), [
        shared_entry(d(2026, 10, 30), "entry-20261030-a", 1, urls=[photo("snow.png")]),
    ], 1)
    add(d(2026, 11, 14), [
        shared_entry(d(2026, 11, 14), "entry-20261114-a", 2,
                     urls=[photo("sunrise.jpg"), photo("garden.jpg")]),
    ], 2)
    add(d(2026, 11, 20), [
        shared_entry(d(2026, 11, 20), "entry-20261120-a", 3, urls=[photo("sea.jpg")]),
    ], 1)

    months = sorted({month_key(day) for day in days},
                    key=lambda k: tuple(int(p) for p in reversed(k.split("_"))))
    suite = {
        f"{UID}.monthsWithExistingData": months,
        f"{UID}.loadedMonths": months,
        f"{UID}.numberOfImagesByDay": {day_key(day): n for day, n in sorted(counts.items())},
    }
    for day, entries in sorted(days.items()):
        suite[f"{UID}.{day_key(day)}"] = entries

    path = os.path.join(HERE, "group-container", "Library", "Preferences",
                        "group.brightpaper.app.plist")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        plistlib.dump(suite, f, fmt=plistlib.FMT_BINARY, sort_keys=False)


if __name__ == "__main__":
    write_photos()
    build_store()
