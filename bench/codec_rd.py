#!/usr/bin/env python3
"""Rate-distortion of the codec against JPEG 2000 (opj_compress -I) on the sample pictures.

For every picture, grey and colour, the codec's PSNR at each rate (one coding at the highest
rate, every lower rate decoded from a prefix, which gives the same picture as a coding at that
size) and OpenJPEG's PSNR at the same whole-file size, read by interpolation over a grid of its
rates; then the Bjontegaard PSNR difference (cubic fit of PSNR on log rate) over the range.

usage: bench/codec_rd.py BUILD [PICTURE...]   (default: the samples, and grey copies of them)
"""
import math
import os
import subprocess
import sys
import tempfile

RATES = [0.1, 0.2, 0.3, 0.5, 0.75, 1.0, 1.5, 2.0]


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True)


def psnr(qualite, reference, result):
    lines = run(qualite, "-t", reference, result).stderr.strip().split("\n")
    return float(lines[-1].split("\t")[2])


def size_of(path):
    with open(path, "rb") as f:
        return f.read(16)


def dimensions(convertir, picture, work):
    out = run(convertir, picture, os.path.join(work, "probe.pgm")).stderr
    fields = dict(part.split("=") for part in out.split())
    return int(fields["colonnes"]), int(fields["lignes"])


def polyfit3(xs, ys):
    """Least-squares cubic: coefficients c0..c3 of c0 + c1 x + c2 x^2 + c3 x^3."""
    n = 4
    a = [[sum(x ** (i + j) for x in xs) for j in range(n)] for i in range(n)]
    b = [sum(y * x ** i for x, y in zip(xs, ys)) for i in range(n)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(a[r][col]))
        a[col], a[pivot] = a[pivot], a[col]
        b[col], b[pivot] = b[pivot], b[col]
        for r in range(n):
            if r != col:
                f = a[r][col] / a[col][col]
                a[r] = [u - f * v for u, v in zip(a[r], a[col])]
                b[r] -= f * b[col]
    return [b[i] / a[i][i] for i in range(n)]


def integral(c, lo, hi):
    return sum(c[i] / (i + 1) * (hi ** (i + 1) - lo ** (i + 1)) for i in range(4))


def bd_psnr(rates_a, psnr_a, rates_b, psnr_b):
    """Mean PSNR of curve b minus curve a over their common log-rate range."""
    la = [math.log10(r) for r in rates_a]
    lb = [math.log10(r) for r in rates_b]
    ca, cb = polyfit3(la, psnr_a), polyfit3(lb, psnr_b)
    lo, hi = max(min(la), min(lb)), min(max(la), max(lb))
    return (integral(cb, lo, hi) - integral(ca, lo, hi)) / (hi - lo)


def openjpeg_curve(picture, work, raw_bits, pixels, qualite, convertir):
    """(bytes, psnr) over a grid of rates, sorted by bytes. OpenJPEG reads and writes the
    picture as PGM/PPM, which carries the samples and nothing else."""
    points = []
    plain = os.path.join(work, "o." + ("ppm" if raw_bits == 24 else "pgm"))
    run(convertir, picture, plain)
    bpp = 0.06
    while bpp < 2.8:
        ratio = raw_bits / bpp
        j2k = os.path.join(work, "o.j2k")
        back = os.path.join(work, "back." + plain[-3:])
        run("opj_compress", "-i", plain, "-o", j2k, "-I", "-r", "%.4f" % ratio)
        run("opj_decompress", "-i", j2k, "-o", back)
        points.append((os.path.getsize(j2k), psnr(qualite, picture, back)))
        bpp *= 1.12
    return sorted(points)


def interpolate(points, size):
    for (s0, p0), (s1, p1) in zip(points, points[1:]):
        if s0 <= size <= s1:
            t = (math.log(size) - math.log(s0)) / (math.log(s1) - math.log(s0))
            return p0 + t * (p1 - p0)
    raise ValueError("size %d outside OpenJPEG's grid" % size)


def main():
    build = sys.argv[1]
    bin_dir = os.path.join(build, "bin")
    tool = lambda name: os.path.join(bin_dir, name)
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    work = tempfile.mkdtemp(prefix="codec_rd.")
    pictures = sys.argv[2:]
    if not pictures:
        for name in ("camera.png", "astronaut.png", "coffee.png"):
            pictures.append(os.path.join(top, "samples", name))
        for name in ("astronaut", "coffee"):
            grey = os.path.join(work, name + "_gris.png")
            run(tool("convertir"), os.path.join(top, "samples", name + ".png"), "gris:" + grey + ".raw")
            run(tool("convertir"), "-c", "512" if name == "astronaut" else "600",
                "gris:" + grey + ".raw", grey)
            pictures.append(grey)
    differences = []
    worst = 0.0
    print("%-18s %6s %10s %10s %10s %8s" % ("picture", "bpp", "bytes", "codec", "openjpeg", "diff"))
    for picture in pictures:
        columns, lines = dimensions(tool("convertir"), picture, work)
        pixels = columns * lines
        channels = 3 if run("file", picture).stdout.find("RGB") >= 0 else 1
        coded = os.path.join(work, "c.tkw")
        run(tool("compresser"), "-r", str(max(RATES)), picture, coded)
        ours, theirs = [], []
        j2k = openjpeg_curve(picture, work, 8 * channels, pixels, tool("qualite"), tool("convertir"))
        for rate in RATES:
            size = int(rate * pixels / 8)
            back = os.path.join(work, "c.png")
            run(tool("decompresser"), "-t", str(size), coded, back)
            ours.append(psnr(tool("qualite"), picture, back))
            theirs.append(interpolate(j2k, size))
            worst = min(worst, ours[-1] - theirs[-1])
            print("%-18s %6.2f %10d %10.2f %10.2f %+8.2f" % (os.path.basename(picture), rate, size,
                                                             ours[-1], theirs[-1], ours[-1] - theirs[-1]))
        bd = bd_psnr(RATES, theirs, RATES, ours)
        differences.append(bd)
        print("%-18s BD-PSNR against OpenJPEG: %+.3f dB" % (os.path.basename(picture), bd))
    print("mean BD-PSNR %+.3f dB, worst point %+.3f dB" % (sum(differences) / len(differences), worst))
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
