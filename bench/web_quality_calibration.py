#!/usr/bin/python3
"""Where Quality's scale meets WebP's and AVIF's: the measurements behind CAVIFEncoder's table of
quantizers and CWebPEncoder's use of Quality as it stands.

Usage: bench/web_quality_calibration.py BUILD

For each photo of bench_photos, the thumbnail in 400 x 300 (LoadThumbnail, saved losslessly as
PNG) is written as JPEG by our writer at each Quality (SmoothFactor 0), as WebP by cwebp at each
quality with our writer's settings (-m 4; our writer gives cwebp's bytes), and as AVIF by avifenc
at each quantizer with our writer's settings (speed 8, one thread, 4:2:0, full range, BT.601
matrix, sRGB). Each is decoded again (dwebp, avifdec) and compared with the PNG (ssim.py).

Printed: per JPEG Quality the mean SSIM over the photos and the median bytes; the same per WebP
quality and AVIF quantizer; and for each JPEG Quality the WebP quality and the AVIF quantizer
whose mean SSIM equals the JPEG's, interpolated between the measured settings.
"""

import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_photos  # noqa: E402
from ssim import ssim  # noqa: E402

JPEG_QUALITIES = [10, 20, 30, 40, 50, 60, 70, 75, 80, 85, 90, 95, 100]
WEBP_QUALITIES = [10, 20, 30, 40, 50, 60, 70, 75, 80, 85, 90, 95, 100]
AVIF_QUANTIZERS = [0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 40,
                   44, 48, 52, 56, 60]


def quiet(command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def measure(work, build):
    sys.path.insert(0, os.path.join(build, "python"))
    import framewright  # noqa: E402
    picture = framewright.Dispatch("Tessarine.Framewright")
    results = {}  # (format, setting) -> [(bytes, ssim)] in photo order
    for name, path in bench_photos.photo_paths().items():
        picture.LoadThumbnail(path, 400, 300)
        picture.SmoothFactor = 0
        source = os.path.join(work, name + ".png")
        picture.SaveToFileAsPng(source)
        for quality in JPEG_QUALITIES:
            out = os.path.join(work, f"{name}.{quality}.jpg")
            picture.Quality = quality
            picture.SaveToFileAsJpeg(out)
            results.setdefault(("jpeg", quality), []).append((os.path.getsize(out),
                                                              ssim(out, source)))
        for quality in WEBP_QUALITIES:
            out = os.path.join(work, f"{name}.{quality}.webp")
            quiet(["cwebp", "-q", str(quality), "-m", "4", source, "-o", out])
            quiet(["dwebp", out, "-o", out + ".png"])
            results.setdefault(("webp", quality), []).append((os.path.getsize(out),
                                                              ssim(out + ".png", source)))
        for quantizer in AVIF_QUANTIZERS:
            out = os.path.join(work, f"{name}.{quantizer}.avif")
            quiet(["avifenc", "-s", "8", "-j", "1", "-y", "420", "-r", "full", "--cicp", "1/13/6",
                   "--min", str(quantizer), "--max", str(quantizer), source, out])
            quiet(["avifdec", out, out + ".png"])
            results.setdefault(("avif", quantizer), []).append((os.path.getsize(out),
                                                                ssim(out + ".png", source)))
        print(f"  {name} measured", flush=True)
    return results


def mean_ssim(results, key):
    return statistics.mean(s for _, s in results[key])


def matching(results, fmt, settings, target):
    """The setting whose mean SSIM is target, interpolated linearly between measured settings
    (SSIM rises with WebP's quality and falls with AVIF's quantizer); None outside the range."""
    points = [(setting, mean_ssim(results, (fmt, setting))) for setting in settings]
    for (a, sa), (b, sb) in zip(points, points[1:]):
        if min(sa, sb) <= target <= max(sa, sb) and sa != sb:
            return a + (b - a) * (target - sa) / (sb - sa)
    return None


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory(dir="/dev/shm") as work:
        results = measure(work, os.path.abspath(sys.argv[1]))
    print("format setting  mean SSIM  median bytes")
    for (fmt, setting), values in sorted(results.items()):
        print(f"{fmt:6} {setting:7}  {mean_ssim(results, (fmt, setting)):.4f}  "
              f"{statistics.median(b for b, _ in values):8.0f}")
    print("JPEG Quality  its SSIM  WebP quality of equal SSIM  AVIF quantizer of equal SSIM")
    for quality in JPEG_QUALITIES:
        target = mean_ssim(results, ("jpeg", quality))
        webp = matching(results, "webp", WEBP_QUALITIES, target)
        avif = matching(results, "avif", AVIF_QUANTIZERS, target)
        print(f"{quality:12}  {target:.4f}  {webp if webp is None else round(webp, 1)!s:>26}  "
              f"{avif if avif is None else round(avif, 1)!s:>28}")


if __name__ == "__main__":
    main()
