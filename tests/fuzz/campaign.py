#!/usr/bin/env python3
# The toolkit's randomized campaign: every program on random and hostile runs, faults reported.
"""Runs every program of the toolkit over and over, for a given time, on random and hostile
arguments and files (missing, empty, unequal, corrupt or directory inputs, outputs linked to
inputs or to the full device, small file size limits, interrupts by SIGINT, SIGTERM, SIGHUP and
SIGQUIT), and sorts each run into its end (success, failure, interrupted) or a fault:

  crash      killed by a signal the campaign did not send
  sanitizer  a report of AddressSanitizer, LeakSanitizer or UndefinedBehaviorSanitizer
  hang       still running at the time limit of one run
  input      a file that the program only reads was changed or removed
  leftover   a run that failed (or that a signal ended) left an output holding data

Meant for the sanitizer build, which `make fuzz` makes before it starts the campaign. Each run
draws everything from (seed, run number), so a fault printed as "run N (PROGRAM)" is replayed,
with its printouts, by `--seed S --run N PROGRAM` (`--keep DIR` keeps a copy of its files).

A program joins the campaign with one function `Case<Name>(rng, work, large)` that makes the
files of one run in the directory `work` (larger ones when `large` is true, for the interrupts)
and returns a Case, and one line in PROGRAMS. A program the build does not hold is left out.
"""

import argparse
import hashlib
import os
import random
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from dataclasses import dataclass, field

ENDING_SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]
SANITIZER_MARKS = [b"ERROR: AddressSanitizer", b"ERROR: LeakSanitizer", b"runtime error:",
                   b"UndefinedBehaviorSanitizer", b"AddressSanitizer:DEADLYSIGNAL"]
# Whatever a case asks, no run may write files larger than this.
FILE_SIZE_CAP = 256 << 20


@dataclass
class Case:
    args: list
    outputs: list                      # names in the work directory the program may write
    stdin: str = "/dev/null"           # a path, or "closed"
    stdout: str = ""                   # a path (appended to when it is in the work directory:
                                       # the program's own input); empty: a capture file
    fileSizeLimit: int = FILE_SIZE_CAP
    # Outputs that a failure may leave, by the message that failure ends with.
    mayKeep: dict = field(default_factory=dict)


# ---- random material shared by the programs ----

NUMBERS = ["0", "1", "2", "3", "4", "7", "8", "16", "255", "256", "257", "-1", "-8", "65536",
           "2147483647", "2147483648", "-2147483648", "99999999999999", "", "x", "1e3", "0x10",
           " 5", "+6", "-0", "nan", "inf", "1e-9", "0.5"]


def Number(rng, low, high, hostile=NUMBERS):
    if rng.random() < 0.15:
        return rng.choice(hostile)
    return str(rng.randint(low, high))


# Every pass of scalaire's design costs N times the 256 byte values: N near 2^31 runs for hours,
# as it is meant to. Those values are left out of its level counts.
LEVEL_COUNTS = [n for n in NUMBERS if n not in ("2147483647", "2147483648", "99999999999999")]


def Bytes(rng, size):
    kind = rng.choice(["random", "few", "ramp", "same", "zeros"])
    if kind == "random":
        return rng.randbytes(size)
    if kind == "few":
        values = [rng.randrange(256) for _ in range(rng.randint(1, 20))]
        return bytes(rng.choice(values) for _ in range(size))
    if kind == "ramp":
        return bytes(k % 256 for k in range(size))
    if kind == "same":
        return bytes([rng.randrange(256)]) * size
    return bytes(size)


def Size(rng, large):
    if large:
        return rng.randint(4 << 20, 24 << 20)
    if rng.random() < 0.1:
        return rng.randint(0, 3)
    return rng.choice([rng.randint(4, 4096), rng.randint(4096, 70000)])


def WriteLarge(path, rng, size):
    # Large inputs are mostly zeros after a random head: cheap to make, slow enough to write.
    with open(path, "wb") as f:
        f.write(Bytes(rng, min(size, 65536)))
        if size > 65536:
            f.truncate(size)


def MakeInput(rng, work, name, size, large=False):
    """Writes an input, or now and then leaves it out or puts a directory in its place."""
    path = os.path.join(work, name)
    roll = rng.random()
    if roll < 0.03:
        return
    if roll < 0.06:
        os.mkdir(path)
        return
    if large:
        WriteLarge(path, rng, size)
    else:
        with open(path, "wb") as f:
            f.write(Bytes(rng, size))


def PlaceOutput(rng, work, name, inputs):
    """Puts something hostile where an output goes, now and then: a link to an input, a link to
    the full device, a directory, a stale file."""
    path = os.path.join(work, name)
    if os.path.lexists(path) or not os.path.isdir(os.path.dirname(path)):
        return
    roll = rng.random()
    existing = [i for i in inputs if os.path.isfile(os.path.join(work, i))]
    if roll < 0.05 and existing:
        os.link(os.path.join(work, rng.choice(existing)), path)
    elif roll < 0.10 and existing:
        os.symlink(rng.choice(existing), path)
    elif roll < 0.15:
        os.symlink("/dev/full", path)
    elif roll < 0.17:
        os.mkdir(path)
    elif roll < 0.22:
        with open(path, "wb") as f:
            f.write(b"stale output")


def Junk(rng):
    return rng.choice(["-", "--", "-x", "-Z9", "plain", "-" + "q" * 300, "-h", "-e", "-N"])


def FileSizeLimit(rng):
    return rng.choice([0, 1, 100, 4096, 20000]) if rng.random() < 0.1 else FILE_SIZE_CAP


# ---- one function per program ----


def CaseScalaire(rng, work, large):
    size = Size(rng, large)
    MakeInput(rng, work, "in.raw", size, large)
    output = rng.choice(["out.raw"] * 12 + ["in.raw", "./in.raw", "sub/out.raw", "o" * 200])
    PlaceOutput(rng, work, output, ["in.raw"])
    args = ["-ein.raw", "-s" + output]
    if rng.random() < 0.8:
        args.append("-N" + Number(rng, 1, rng.choice([4, 16, 64]), LEVEL_COUNTS))
    if rng.random() < 0.5:
        args.append("-t" + Number(rng, 0, 2))
    if rng.random() < 0.3:
        args.append("-n" + Number(rng, 0, max(size, 1) + 10))
    if rng.random() < 0.4:
        args.append("-E" + rng.choice(["0", "1e-3", "1e-30", "-1", "nan", "1"]))
    if rng.random() < 0.2:
        args.append(Junk(rng))
    rng.shuffle(args)
    return Case(args=args, outputs=[output], fileSizeLimit=FileSizeLimit(rng))


def PlaneSet(rng, work, base, large):
    planes = [base + s for s in ("r.ima", "v.ima", "b.ima")]
    size = Size(rng, large)
    for plane in planes:
        # Now and then one plane of another length.
        MakeInput(rng, work, plane, size if rng.random() > 0.05 else Size(rng, False), large)
    return planes


def CaseCouleur(rng, work, large):
    base = rng.choice(["img", "", "b" * 120])
    planes = PlaneSet(rng, work, base, large)
    outputs = [base + "s.ima", base + ".lut"]
    for output in outputs:
        PlaceOutput(rng, work, output, planes)
    args = ["-f" + base]
    shifts = []
    for letter in "rvb":
        if rng.random() < 0.3:
            shift = Number(rng, 0, 8)
            shifts.append(shift)
            args.append("-" + letter + shift)
    # Fine shifts give many colours: fewer entries keep every pass short.
    fine = any(s.lstrip("-").isdigit() and int(s) < 3 for s in shifts)
    if rng.random() < 0.9:
        args.append("-N" + Number(rng, 1, 16 if fine else rng.choice([4, 16, 256])))
    if rng.random() < 0.4:
        args.append("-E" + rng.choice(["0", "1e-9", "1e-3", "-1", "nan", "0.5"]))
    if rng.random() < 0.2:
        args.append(Junk(rng))
    rng.shuffle(args)
    return Case(args=args, outputs=outputs, fileSizeLimit=FileSizeLimit(rng))


def CaseTripal(rng, work, large):
    base = rng.choice(["img", "", "b" * 120])
    planes = PlaneSet(rng, work, base, large)
    outputs = [base + "s.ima", base + ".lut"]
    for output in outputs:
        PlaceOutput(rng, work, output, planes)
    columns = rng.randint(0, 4096)
    lines = rng.randint(0, (24 << 20) // max(columns, 1) if large else 64)
    args = ["-f" + base, "-c" + str(columns), "-l" + str(lines)]
    if rng.random() < 0.1:
        # Hostile sizes, with no lines or no columns to convert, so that nothing huge is made.
        args = ["-f" + base, "-c" + rng.choice(NUMBERS), "-l0"]
    if rng.random() < 0.2:
        args.append(Junk(rng))
    rng.shuffle(args)
    return Case(args=args, outputs=outputs, fileSizeLimit=FileSizeLimit(rng))


def Coefficients(rng, count):
    specials = [0.0, -0.0, float("nan"), 1e-45, -1e-40, 3e38]
    if rng.random() < 0.05:
        specials.append(float("inf"))
    kind = rng.choice(["wave", "wave", "random", "special"])
    values = []
    for k in range(count):
        if kind == "wave":
            values.append(rng.gauss(0, 1000 / (1 + k % 64)))
        elif kind == "random":
            values.append(rng.uniform(-1e6, 1e6))
        else:
            values.append(rng.choice(specials) if rng.random() < 0.1 else rng.uniform(-9, 9))
    return struct.pack("<%df" % count, *values)


def CaseTarvel(rng, work, large):
    lig, col = rng.choice([2, 4, 8, 16]), rng.choice([2, 4, 8, 16])
    levels = rng.randint(1, 7 if large else 5)
    count = (lig << levels) * (col << levels)
    args = [str(lig), str(col), str(levels), str(rng.randint(0, 8 * count))]
    limit = FileSizeLimit(rng)
    if rng.random() < 0.15:
        args[rng.randrange(4)] = rng.choice(NUMBERS)
        limit = 100000  # a hostile budget must not write for minutes
    if rng.random() < 0.05:
        args = args[:rng.randrange(4)]
    stdin = os.path.join(work, "coef.f32")
    data = Coefficients(rng, count if rng.random() < 0.8 else rng.randint(0, count + 10))
    if rng.random() < 0.1:
        data += b"\x01\x02\x03"[:rng.randint(1, 3)]
    with open(stdin, "wb") as f:
        f.write(data)
    roll = rng.random()
    if roll < 0.04:
        os.link(stdin, os.path.join(work, "fbin.dat"))
    elif roll < 0.08:
        os.symlink("coef.f32", os.path.join(work, "fbin.dat"))
    elif roll < 0.10:
        stdin = "closed"
    elif roll < 0.12:
        stdin = work
    else:
        PlaceOutput(rng, work, "fbin.dat", [])
    stdout = "/dev/full" if rng.random() < 0.05 else ""
    return Case(args=args, outputs=["fbin.dat"], stdin=stdin, stdout=stdout, fileSizeLimit=limit,
                mayKeep={"fbin.dat": b"erreur ecriture sortie\n"})


def CaseDetarvel(rng, work, large):
    lig, col = rng.choice([2, 4, 8, 16]), rng.choice([2, 4, 8, 16])
    levels = rng.randint(1, 6 if large else 5)
    count = (lig << levels) * (col << levels)
    args = [str(lig), str(col), str(levels), str(rng.randint(-20, 30))]
    if rng.random() < 0.6:
        args.append(str(rng.randint(0, 10 * count)))
    if rng.random() < 0.15:
        args[rng.randrange(len(args))] = rng.choice(NUMBERS + ["-149", "127", "128", "-150"])
    if rng.random() < 0.05:
        args = rng.choice([[], ["-h"], ["--x"], args[:3], args + ["1", "2"]])
    stream = os.path.join(work, "fbin.dat")
    with open(stream, "wb") as f:
        f.write(Bytes(rng, rng.randint(0, 4 * count)))
    stdout = rng.choice(["", "", "", "", "/dev/full", stream])
    if stdout == stream and args in (["-h"], ["--x"]):
        stdout = ""  # help asked for is written where asked, input or not: no fault
    stdin = stream if rng.random() > 0.04 else rng.choice(["closed", work])
    return Case(args=args, outputs=[], stdin=stdin, stdout=stdout)


# ---- images for the companions: valid ones, then mutated, cut short or replaced ----


def Png(width, height, channels, pixels):
    def Chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    colourType = {1: 0, 3: 2}[channels]
    rows = b"".join(b"\0" + pixels[y * width * channels:(y + 1) * width * channels]
                    for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" +
            Chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colourType, 0, 0, 0)) +
            Chunk(b"IDAT", zlib.compress(rows)) + Chunk(b"IEND", b""))


def Netpbm(width, height, channels, pixels):
    return b"P%d\n%d %d\n255\n" % (5 if channels == 1 else 6, width, height) + pixels


# A JPEG to start from, made once by the campaign's convertir when there is one.
JPEG_SEED = {"data": None}


def Spoil(rng, data):
    """Leaves a file whole most of the time; otherwise flips bytes, cuts it short, or swaps it
    for random bytes behind its first bytes."""
    roll = rng.random()
    if roll < 0.55 or not data:
        return data
    if roll < 0.75:
        data = bytearray(data)
        for _ in range(rng.randint(1, 8)):
            data[rng.randrange(len(data))] = rng.randrange(256)
        return bytes(data)
    if roll < 0.9:
        return data[:rng.randrange(len(data))]
    return data[:8] + rng.randbytes(rng.randint(0, 2000))


def ImageOperand(rng, work, stem, channels=None, size=None):
    """Makes a source image of a random form in the work directory, of the given size (columns,
    lines) or a random one; returns its operand, the files it stands for, and its size."""
    width, height = size or (rng.randint(1, 300), rng.randint(1, 300))
    if size is None and rng.random() < 0.05:
        width, height = rng.choice([(1, 1), (1, 700), (4000, 1)])
    channels = channels or rng.choice([1, 3])
    pixels = Bytes(rng, width * height * channels)
    form = rng.choice(["png", "png", "jpg", "pgm", "ppm", "gris", "plans", "index"])
    if form in ("png", "pgm", "ppm", "jpg"):
        name = stem + "." + form
        if form == "png":
            data = Png(width, height, channels, pixels)
        elif form == "jpg":
            data = JPEG_SEED["data"] or b"\xff\xd8\xff" + rng.randbytes(500)
        else:
            data = Netpbm(width, height, 1 if form == "pgm" else 3,
                          pixels if (form == "pgm") == (channels == 1) else
                          Bytes(rng, width * height * (1 if form == "pgm" else 3)))
        with open(os.path.join(work, name), "wb") as f:
            f.write(Spoil(rng, data))
        return name, [name], width, height
    if form == "gris":
        MakeInput(rng, work, stem + ".raw", width * height)
        return "gris:" + stem + ".raw", [stem + ".raw"], width, height
    if form == "plans":
        planes = [stem + s for s in ("r.ima", "v.ima", "b.ima")]
        for plane in planes:
            MakeInput(rng, work, plane, width * height if rng.random() > 0.05 else Size(rng, False))
        return "plans:" + stem, planes, width, height
    MakeInput(rng, work, stem + "s.ima", width * height)
    lut = "\n".join(str(rng.randrange(256)) for _ in range(768)) + "\n"
    if rng.random() < 0.2:
        lut = lut[:rng.randrange(len(lut))] + rng.choice(["", "x", "-5", "300", "1e9"])
    with open(os.path.join(work, stem + ".lut"), "w") as f:
        f.write(lut)
    return "index:" + stem, [stem + "s.ima", stem + ".lut"], width, height


def DestinationOperand(rng, stem, grey=False):
    """A destination image operand and the files it stands for; mostly a grey one if asked."""
    forms = ["png", "jpg", "pgm", "gris"] if grey and rng.random() < 0.9 else \
        ["png", "jpg", "pgm", "ppm", "gris", "plans"]
    form = rng.choice(forms)
    if form == "gris":
        return "gris:" + stem + ".raw", [stem + ".raw"]
    if form == "plans":
        return "plans:" + stem, [stem + s for s in ("r.ima", "v.ima", "b.ima")]
    return stem + "." + form, [stem + "." + form]


def SizeOptions(rng, width, height):
    options = []
    if rng.random() < 0.9:
        options += ["-c", Number(rng, width, width, NUMBERS)]
    if rng.random() < 0.4:
        options += ["-l", Number(rng, height, height, NUMBERS)]
    return options


def CaseConvertir(rng, work, large):
    source, inputs, width, height = ImageOperand(rng, work, "src")
    if rng.random() < 0.05:
        destination, outputs = source, inputs  # the source itself
    else:
        destination, outputs = DestinationOperand(rng, "dst")
        for output in outputs:
            PlaceOutput(rng, work, output, inputs)
    args = SizeOptions(rng, width, height) + [source, destination]
    if rng.random() < 0.1:
        args.insert(rng.randrange(len(args) + 1), Junk(rng))
    return Case(args=args, outputs=outputs, fileSizeLimit=FileSizeLimit(rng))


def CaseQualite(rng, work, large):
    reference, _, width, height = ImageOperand(rng, work, "ref")
    # Mostly of the reference's size and channels, so that most runs get to the figures.
    same = rng.random() < 0.8
    result, _, _, _ = ImageOperand(rng, work, "res", size=(width, height) if same else None)
    args = SizeOptions(rng, width, height) + [reference, result]
    if rng.random() < 0.3:
        args.insert(0, "-t")
    if rng.random() < 0.1:
        args.insert(rng.randrange(len(args) + 1), Junk(rng))
    return Case(args=args, outputs=[])


def CaseApercu(rng, work, large):
    command = rng.choice(["detail", "vues", "histogramme"])
    source, inputs, width, height = ImageOperand(rng, work, "src")
    args = [command]
    if rng.random() < 0.9:
        args += ["-c", Number(rng, width, width)]
    outputs = []
    if command == "histogramme":
        same = rng.random() < 0.8
        result, more, _, _ = ImageOperand(rng, work, "res", size=(width, height) if same else None)
        PlaceOutput(rng, work, "table.tsv", inputs + more)
        args += [source, result, "table.tsv"]
        outputs = ["table.tsv"]
    else:
        letters = [("-t", 1, 300)]
        if command == "vues":
            letters += [("-L", 1, 400), ("-x", 0, width), ("-y", 0, height)]
        for letter, low, high in letters:
            if rng.random() < 0.5:
                args += [letter, Number(rng, low, high)]
        args.append(source)
        if command == "vues":
            for stem in ("whole", "small", "crop"):
                destination, files = DestinationOperand(rng, stem)
                for output in files:
                    PlaceOutput(rng, work, output, inputs)
                args.append(destination)
                outputs += files
    if rng.random() < 0.1:
        args.insert(rng.randrange(1, len(args) + 1), Junk(rng))
    return Case(args=args, outputs=outputs, fileSizeLimit=FileSizeLimit(rng))


def CaseOndelette(rng, work, large):
    mode = rng.choice(["analyse", "analyse", "synthese", "synthese", "synthetique"])
    args = [mode]
    if mode != "synthetique" and rng.random() < 0.7:
        args += ["-f", rng.choice(["97", "53", "haar", "haar", "x", ""])]
    if rng.random() < 0.7:
        args += ["-n", Number(rng, 1, 6)]
    outputs = []
    stdin = "/dev/null"
    if mode == "analyse":
        source, _, width, height = ImageOperand(rng, work, "src", channels=1)
        if source.startswith("gris:") or rng.random() < 0.2:
            args += ["-c", Number(rng, width, width)]
        args.append(source)
    else:
        width, height = rng.randint(1, 300), rng.randint(1, 300)
        args += ["-c", Number(rng, width, width), "-l", Number(rng, height, height)]
        if mode == "synthetique":
            args += ["-g", Number(rng, 0, 1000)]
        else:
            count = width * height * rng.choice([1, 1, 2, 4])
            with open(os.path.join(work, "coef.f32"), "wb") as f:
                f.write(Spoil(rng, Coefficients(rng, count)))
            destination, outputs = DestinationOperand(rng, "dst", grey=True)
            for output in outputs:
                PlaceOutput(rng, work, output, ["coef.f32"])
            if rng.random() < 0.5:
                args.append("coef.f32")
            else:
                stdin = os.path.join(work, "coef.f32")
            args.append(destination)
    if rng.random() < 0.1:
        args.insert(rng.randrange(1, len(args) + 1), Junk(rng))
    return Case(args=args, outputs=outputs, stdin=stdin, fileSizeLimit=FileSizeLimit(rng))


# The programs of the campaign and the function that makes one case of each. A program whose
# binary the build does not hold is left out, unless it is named on the command line.
PROGRAMS = {
    "scalaire": CaseScalaire,
    "couleur": CaseCouleur,
    "tripal": CaseTripal,
    "tarvel": CaseTarvel,
    "detarvel": CaseDetarvel,
    "convertir": CaseConvertir,
    "qualite": CaseQualite,
    "ondelette": CaseOndelette,
    "apercu": CaseApercu,
}


def MakeJpegSeed(convertir):
    """A valid JPEG for the image cases to start from, made by convertir from a PNG."""
    work = tempfile.mkdtemp(prefix="campaign-seed-")
    try:
        rng = random.Random(1)
        with open(os.path.join(work, "seed.png"), "wb") as f:
            f.write(Png(64, 48, 3, bytes(rng.randrange(256) for _ in range(64 * 48 * 3))))
        subprocess.run([convertir, "seed.png", "seed.jpg"], cwd=work, capture_output=True)
        if os.path.exists(os.path.join(work, "seed.jpg")):
            with open(os.path.join(work, "seed.jpg"), "rb") as f:
                JPEG_SEED["data"] = f.read()
    finally:
        shutil.rmtree(work, ignore_errors=True)


# ---- running and judging one case ----


def Snapshot(work):
    """Every entry of the work directory (one level below too): its kind and its content."""
    entries = {}
    for root, dirs, files in os.walk(work):
        for name in dirs + files:
            path = os.path.join(root, name)
            key = os.path.relpath(path, work)
            if os.path.islink(path):
                entries[key] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                entries[key] = ("dir", None)
            else:
                digest = hashlib.sha1()
                with open(path, "rb") as f:
                    for block in iter(lambda: f.read(1 << 20), b""):
                        digest.update(block)
                entries[key] = ("file", (os.path.getsize(path), digest.hexdigest()))
    return entries


def Limits(fileSizeLimit):
    def Apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit fails instead
        resource.setrlimit(resource.RLIMIT_FSIZE, (fileSizeLimit, fileSizeLimit))
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    return Apply


def Run(binary, case, work, capture, interrupt, timeLimit):
    """Runs the case; returns (return code or None for a hang, stderr, signal sent or None)."""
    # os.open, since the input may be a directory.
    stdinFile = None if case.stdin == "closed" else os.open(case.stdin, os.O_RDONLY)
    stdoutPath = case.stdout or os.path.join(capture, "stdout")
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = "detect_leaks=1:abort_on_error=0:allocator_may_return_null=1"
    env["UBSAN_OPTIONS"] = "print_stacktrace=1"
    # Standard error goes through a pipe: the file size limit of the case must not cut it.
    # An input given as standard output is opened as `>>` would: the shell's `>` would empty it
    # before the program starts.
    append = os.path.dirname(os.path.abspath(stdoutPath)) == os.path.abspath(work)
    with open(stdoutPath, "ab" if append else "wb") as out:
        process = subprocess.Popen([binary] + case.args, cwd=work, env=env,
                                   stdin=subprocess.DEVNULL if stdinFile is None else stdinFile,
                                   stdout=out, stderr=subprocess.PIPE,
                                   preexec_fn=Limits(case.fileSizeLimit), close_fds=True)
        sent = None
        deadline = time.monotonic() + timeLimit
        stderr = None
        if interrupt is not None:
            delay, signalNumber = interrupt
            try:
                _, stderr = process.communicate(timeout=delay)
            except subprocess.TimeoutExpired:
                process.send_signal(signalNumber)
                sent = signalNumber
        if stderr is None:
            try:
                _, stderr = process.communicate(timeout=max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                process.kill()
                _, stderr = process.communicate()
                process.returncode = None
    if stdinFile is not None:
        os.close(stdinFile)
    return process.returncode, stderr, sent


def Judge(case, before, after, code, stderr, sent):
    """The faults of one run, as (kind, detail) pairs."""
    faults = []
    if code is None:
        return [("hang", "still running at the time limit")]
    if any(mark in stderr for mark in SANITIZER_MARKS):
        faults.append(("sanitizer", stderr[-2000:].decode(errors="replace")))
    if code < 0 and -code != sent:
        faults.append(("crash", "killed by signal %d" % -code))
    for name, entry in before.items():
        if name in case.outputs:
            continue
        if after.get(name) != entry:
            faults.append(("input", "%s changed or removed" % name))
    if code != 0:
        for name, entry in after.items():
            if entry[0] != "file" or entry[1][0] == 0 or before.get(name) == entry:
                continue
            if name in case.mayKeep and stderr.endswith(case.mayKeep[name]):
                continue
            faults.append(("leftover", "%s (%d bytes) after status %d" % (name, entry[1][0], code)))
    return faults


def OneRun(binary, make, seed, number, keep, timeLimit):
    rng = random.Random("%s-%d" % (seed, number))
    work = tempfile.mkdtemp(prefix="campaign-")
    capture = tempfile.mkdtemp(prefix="campaign-capture-")
    try:
        interrupt = None
        large = rng.random() < 0.15
        if large or rng.random() < 0.05:
            interrupt = (rng.uniform(0, 0.6), rng.choice(ENDING_SIGNALS))
        case = make(rng, work, large)
        if keep:
            shutil.copytree(work, keep, symlinks=True, dirs_exist_ok=True)
        before = Snapshot(work)
        if case.stdin == "closed":
            # The shell closes standard input, then becomes the program.
            closed = Case(**vars(case))
            closed.args = ["-c", 'exec "$0" "$@" <&-', binary] + case.args
            code, stderr, sent = Run("/bin/sh", closed, work, capture, interrupt, timeLimit)
        else:
            code, stderr, sent = Run(binary, case, work, capture, interrupt, timeLimit)
        after = Snapshot(work)
        faults = Judge(case, before, after, code, stderr, sent)
        if code is None:
            end = "hang"
        elif sent is not None and code == -sent:
            end = "interrupted"
        else:
            end = "success" if code == 0 else "failure"
        return case, end, faults, stderr
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(capture, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build-sanitize",
                        help="build directory whose bin/ holds the programs (build-sanitize)")
    parser.add_argument("--seconds", type=float, default=60, help="length of the campaign (60)")
    parser.add_argument("--seed", default=str(int(time.time())), help="seed of the campaign")
    parser.add_argument("--time-limit", type=float, default=60,
                        help="seconds after which one run counts as a hang (60)")
    parser.add_argument("--run", type=int, help="replay this one run of the seed and show it")
    parser.add_argument("--keep", help="with --run: copy the run's files here before it runs")
    parser.add_argument("programs", nargs="*", help="programs to run (all by default)")
    options = parser.parse_args()

    for name in options.programs:
        if name not in PROGRAMS:
            sys.exit("unknown program: %s (known: %s)" % (name, " ".join(PROGRAMS)))
    binaries = {}
    for name in options.programs or list(PROGRAMS):
        binary = os.path.abspath(os.path.join(options.build, "bin", name))
        if os.access(binary, os.X_OK):
            binaries[name] = binary
        elif options.programs:
            sys.exit("no program %s: build it first (make fuzz)" % binary)
        else:
            print("left out: %s (not built)" % name)
    names = list(binaries)
    if not names:
        sys.exit("no program built in %s" % options.build)
    convertir = os.path.abspath(os.path.join(options.build, "bin", "convertir"))
    if os.access(convertir, os.X_OK):
        MakeJpegSeed(convertir)

    if options.run is not None:
        name = names[options.run % len(names)]
        case, end, faults, stderr = OneRun(binaries[name], PROGRAMS[name], options.seed,
                                           options.run, options.keep, options.time_limit)
        print("%s %s\nend: %s" % (name, " ".join(repr(a) for a in case.args), end))
        print("stdin %s, stdout %s, file size limit %d" %
              (case.stdin, case.stdout or "captured", case.fileSizeLimit))
        sys.stdout.write(stderr.decode(errors="replace"))
        for kind, detail in faults:
            print("FAULT %s: %s" % (kind, detail))
        return 1 if faults else 0

    ends = ["success", "failure", "interrupted", "hang"]
    counts = {name: dict.fromkeys(ends, 0) for name in names}
    kinds = ["crash", "sanitizer", "hang", "input", "leftover"]
    found = {name: dict.fromkeys(kinds, 0) for name in names}
    messages = {name: {} for name in names}  # the last line of each failure, counted
    start = time.monotonic()
    number = 0
    while time.monotonic() - start < options.seconds:
        name = names[number % len(names)]
        case, end, faults, stderr = OneRun(binaries[name], PROGRAMS[name], options.seed, number,
                                           None, options.time_limit)
        counts[name][end] += 1
        if end == "failure":
            lines = stderr.decode(errors="replace").strip().splitlines() or ["(no message)"]
            usage = [k for k, line in enumerate(lines)
                     if line.startswith("usage") or line.startswith("essayez")]
            message = lines[usage[0] - 1 if usage and usage[0] > 0 else -1]
            if message.startswith(": ") and len(lines) > 1:  # a message, then the system's
                message = lines[-2] + message
            messages[name][message] = messages[name].get(message, 0) + 1
        for kind, detail in faults:
            found[name][kind] += 1
            print("FAULT %s run %d (%s): %s; %s" %
                  (kind, number, name, " ".join(repr(a) for a in case.args), detail.strip()),
                  flush=True)
        number += 1

    print("seed %s, %d runs in %.0f s" % (options.seed, number, time.monotonic() - start))
    print("%-9s %6s %8s %8s %11s | %5s %9s %4s %5s %8s" %
          ("program", "runs", "success", "failure", "interrupted", "crash", "sanitizer", "hang",
           "input", "leftover"))
    total = 0
    for name in names:
        c, f = counts[name], found[name]
        total += sum(f.values())
        print("%-9s %6d %8d %8d %11d | %5d %9d %4d %5d %8d" %
              (name, sum(c.values()), c["success"], c["failure"], c["interrupted"], f["crash"],
               f["sanitizer"], f["hang"], f["input"], f["leftover"]))
    print("most frequent failures:")
    for name in names:
        ranked = sorted(messages[name].items(), key=lambda item: -item[1])[:4]
        print("  %-9s %s" % (name, "; ".join("%s (%d)" % item for item in ranked)))
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main())
