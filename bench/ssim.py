"""SSIM as the thumbnail benchmarks measure it: on the luma of two pictures of the same size
(BT.601 weights of R, G and B), over non-overlapping 8 x 8 blocks with the usual constants
(K1 = 0.01, K2 = 0.03, L = 255), averaged over the blocks. 1.0 means identical. Needs numpy
(Debian's python3-numpy) and Pillow."""

import numpy
from PIL import Image

BLOCK = 8
C1 = (0.01 * 255) ** 2
C2 = (0.03 * 255) ** 2


def luma(picture):
    rgb = numpy.asarray(picture.convert("RGB"), dtype=numpy.float64)
    return 0.299 * rgb[..., 0] + 0.587 * rgb[..., 1] + 0.114 * rgb[..., 2]


def _blocks(plane):
    height = plane.shape[0] // BLOCK * BLOCK
    width = plane.shape[1] // BLOCK * BLOCK
    plane = plane[:height, :width]
    return (plane.reshape(height // BLOCK, BLOCK, width // BLOCK, BLOCK)
            .transpose(0, 2, 1, 3).reshape(-1, BLOCK * BLOCK))


def ssim(a, b):
    """SSIM of two pictures (PIL images or paths) of the same size."""
    if isinstance(a, str):
        a = Image.open(a)
    if isinstance(b, str):
        b = Image.open(b)
    if a.size != b.size:
        raise ValueError(f"sizes differ: {a.size} and {b.size}")
    x = _blocks(luma(a))
    y = _blocks(luma(b))
    mean_x = x.mean(axis=1)
    mean_y = y.mean(axis=1)
    variance_x = x.var(axis=1)
    variance_y = y.var(axis=1)
    covariance = ((x - mean_x[:, None]) * (y - mean_y[:, None])).mean(axis=1)
    index = ((2 * mean_x * mean_y + C1) * (2 * covariance + C2)) / \
        ((mean_x ** 2 + mean_y ** 2 + C1) * (variance_x + variance_y + C2))
    return float(index.mean())
