"""Real photographs for the benchmarks, from Debian's wallpaper packages.

The packages are fetched with `apt-get download` (nothing is installed) and unpacked into a cache
folder, FRAMEWRIGHT_BENCH_PHOTOS or ~/.cache/framewright/bench-photos. Both packages are
GPL-2+ (their debian/copyright): plasma-workspace-wallpapers (KDE Visual Design Group; each
wallpaper's author is in its metadata.json) and mate-backgrounds (authors in its copyright file).

PHOTOS names each picture by what it shows, so the benchmarks' tables say what kind of picture a
row is; all are camera photographs.
"""

import glob
import os
import subprocess

PACKAGES = ["plasma-workspace-wallpapers", "mate-backgrounds"]

KDE = "usr/share/wallpapers/{}/contents/images/2560x1600.jpg"
MATE = "usr/share/backgrounds/mate/nature/{}.jpg"

# name: (path inside the unpacked packages, what it shows)
PHOTOS = {
    "boats": (KDE.format("EveningGlow"), "boats on a shore at sunset, 2560 x 1600"),
    "forest": (KDE.format("Path"), "a path through a forest, fine detail, 2560 x 1600"),
    "moss": (KDE.format("OneStandsOut"), "moss, texture everywhere, 2560 x 1600"),
    "cups": (KDE.format("ColorfulCups"), "stacked cups, saturated colour, 2560 x 1600"),
    "building": (KDE.format("Grey"), "grey architecture, fine lines, 2560 x 1600"),
    "pier": (KDE.format("BytheWater"), "a pier over water, 2560 x 1600"),
    "leaf": (KDE.format("FallenLeaf"), "a leaf, shallow depth of field, 2560 x 1600"),
    "drop": (MATE.format("Aqua"), "a water drop, smooth, 2560 x 1600"),
    "storm": (MATE.format("Storm"), "a stormy sky over a road, 1920 x 1280"),
    "ladybird": (MATE.format("LadyBird"), "a ladybird on flowers, macro, 2560 x 1600"),
    "wood": (MATE.format("Wood"), "wood grain, 2560 x 1920"),
    "meadow": (MATE.format("GreenMeadow"), "grass, dense detail, 1280 x 1024"),
}


class PhotosMissing(Exception):
    pass


def cache_folder():
    return os.environ.get("FRAMEWRIGHT_BENCH_PHOTOS",
                          os.path.expanduser("~/.cache/framewright/bench-photos"))


def _fetch(folder):
    """Downloads the packages into folder and unpacks them there."""
    os.makedirs(folder, exist_ok=True)
    for package in PACKAGES:
        if glob.glob(os.path.join(folder, package + "_*.deb")):
            continue
        result = subprocess.run(["apt-get", "download", package], cwd=folder,
                                capture_output=True, text=True, check=False)
        if result.returncode != 0:
            raise PhotosMissing(f"apt-get download {package} failed:\n{result.stderr}")
    for deb in sorted(glob.glob(os.path.join(folder, "*.deb"))):
        subprocess.run(["dpkg-deb", "-x", deb, os.path.join(folder, "root")], check=True)


def photo_paths(names=None):
    """{name: path} of the photos (all, or those named), fetching the packages the first time."""
    folder = cache_folder()
    root = os.path.join(folder, "root")
    chosen = names or list(PHOTOS)
    paths = {name: os.path.join(root, PHOTOS[name][0]) for name in chosen}
    if not all(os.path.exists(path) for path in paths.values()):
        _fetch(folder)
    missing = [path for path in paths.values() if not os.path.exists(path)]
    if missing:
        raise PhotosMissing("not in the packages: " + ", ".join(missing))
    return paths


def package_versions():
    """The versions of the downloaded packages, for the report."""
    versions = []
    for deb in sorted(glob.glob(os.path.join(cache_folder(), "*.deb"))):
        versions.append(os.path.basename(deb)[:-len("_all.deb")].replace("%3a", ":"))
    return versions
