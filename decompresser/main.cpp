// Driver of decompresser: options, the file and its header, the decoding of the whole stream
// or of its first bytes, the picture.
#include <cmath>
#include <cstdio>
#include <new>
#include <cstdlib>
#include <getopt.h>

#include "codec.h"
#include "command_line.h"
#include "image_files.h"

namespace {

const char usageText[] =
    "usage : decompresser [-r BPP | -t OCTETS] FICHIER DESTINATION\n"
    "  decode le FICHIER de compresser en l'image DESTINATION (PNG, PGM/PPM, gris:FICHIER,\n"
    "  plans:BASE)\n"
    "  -r ne decode que le debut du fichier qui fait BPP bits par pixel, en-tete compris\n"
    "  -t ne decode que ses OCTETS premiers octets, en-tete compris\n"
    "  statut 2 : fichier plus court que ne l'annonce son en-tete, decode jusqu'ou il va\n";

// At most one of rate and bytes is set (a repeat is refused through stops); 0 means the whole
// stream is decoded.
double rate = 0;
long long bytes = 0;

int Fail(const std::string& message) {
    fprintf(stderr, "decompresser : %s\n", message.c_str());
    return 1;
}

// 0 to go on, otherwise the exit status.
int ParseOptions(int argc, char** argv) {
    static const option longOptions[] = {{"help", no_argument, nullptr, 'h'},
                                         {nullptr, 0, nullptr, 0}};
    opterr = 0;
    int letter;
    // As in compresser, each -r or -t counts, repeats included.
    int stops = 0;
    while ((letter = getopt_long(argc, argv, ":r:t:h", longOptions, nullptr)) != -1) {
        long count = 0;
        if (letter == 'h') {
            fputs(usageText, stdout);
            // exit(0) is called directly because a return of 0 from ParseOptions means "go on" to
            // Run.
            exit(0);
        } else if (letter == 'r') {
            if (!ParsePositive("decompresser", optarg, 'r', &rate)) {
                return 1;
            }
            stops++;
        } else if (letter == 't') {
            if (!ParseCount("decompresser", optarg, 't', &count)) {
                return 1;
            }
            bytes = count;
            stops++;
        } else {
            ReportRefusedOption("decompresser", letter, argv);
            return 1;
        }
    }
    if (stops > 1) {
        fputs("decompresser : -r et -t s'excluent : n'en donnez qu'une\n", stderr);
        return 1;
    }
    if (argc - optind != 2) {
        fprintf(stderr, "decompresser : il faut un FICHIER et une DESTINATION\n%s", usageText);
        return 1;
    }
    return 0;
}

int Run(int argc, char** argv) {
    RemoveOutputsOnSignal();
    int status = ParseOptions(argc, argv);
    if (status != 0) {
        return status;
    }
    std::string path = argv[optind];
    // The input path is wrapped as a raw grey name only so that OutputIsInput can compare it with
    // the destination.
    ImageName file = {KindGris, path};
    ImageName destination;
    std::string message;
    if (!ParseImageName(argv[optind + 1], &destination, &message)) {
        return Fail(message);
    }
    // Index and JPEG names are refused before the input is opened.
    if (destination.kind == KindIndex || destination.kind == KindJpeg) {
        return Fail(std::string(argv[optind + 1]) +
                    " : destination non prise en charge (PNG, PGM/PPM, gris: ou plans:)");
    }
    if (OutputIsInput(file, destination, &message)) {
        return Fail(message);
    }
    long long size = 0;
    FILE* input = OpenMeasuredInput(path, &size, &message);
    if (input == nullptr) {
        return Fail(message);
    }
    // The header's sizes are checked before anything the size of the picture is allocated;
    // the file itself is read whole, as long as it is.
    std::vector<uint8_t> contents(static_cast<size_t>(size));
    bool read = ReadExactly(input, path, contents.data(), contents.size(), &message);
    fclose(input);
    if (!read) {
        return Fail(message);
    }
    CodecHeader header;
    if (!ReadHeader(contents.data(), size, &header, &message)) {
        return Fail(path + " : " + message);
    }
    // Any bytes beyond the header's announced stream are refused. A shorter file is decoded as far
    // as it goes and ends with status 2.
    int64_t available = size - kHeaderSize;
    if (available > header.streamLength) {
        return Fail(path + " : " + std::to_string(size) + " octets, plus que les " +
                    std::to_string(kHeaderSize + header.streamLength) +
                    " qu'annonce l'en-tete");
    }
    // Converting before multiplying keeps columns times lines in double, and pixels also serves
    // the bpp line at the end.
    double pixels = static_cast<double>(header.columns) * header.lines;
    int64_t wanted = header.streamLength;
    if (bytes > 0 || rate > 0) {
        // The whole-file size counts the header. For example, -r 0.5 on 512 by 512 gives floor(0.5
        // * 262144 / 8) = 16384 bytes, so 16384 - kHeaderSize bytes of stream are decoded.
        double whole = bytes > 0 ? static_cast<double>(bytes) : std::floor(rate * pixels / 8);
        if (whole < kHeaderSize) {
            return Fail("debut demande trop court : " + std::to_string(static_cast<long long>(whole)) +
                        " octets, l'en-tete en prend " + std::to_string(kHeaderSize));
        }
        // A requested start longer than the stream is not an error: the whole stream is decoded.
        if (whole - kHeaderSize < static_cast<double>(wanted)) {
            wanted = static_cast<int64_t>(whole) - kHeaderSize;
        }
    }
    // decoded is the smaller of what the file holds and what was wanted; truncated is set only
    // when the file runs out first.
    bool truncated = available < wanted;
    int64_t decoded = truncated ? available : wanted;
    Image picture;
    DecodeStream(header, contents.data() + kHeaderSize, decoded, &picture, nullptr);
    // Assigning an empty vector frees the file's bytes before the picture is written, so the two
    // are not held at once.
    contents = std::vector<uint8_t>();
    if (!WriteImage(destination, picture, &message)) {
        return Fail(message);
    }
    if (truncated) {
        fprintf(stderr,
                "decompresser : attention : %s est tronque : %lld octets sur les %lld annonces, "
                "decode jusqu'ou il va\n",
                path.c_str(), size, static_cast<long long>(kHeaderSize + header.streamLength));
    }
    // The reported size and bpp include the header, matching how -r and -t are measured.
    fprintf(stderr, "decode : %lld octets, %.4f bpp, colonnes=%ld lignes=%ld composantes=%d\n",
            static_cast<long long>(kHeaderSize + decoded), 8.0 * (kHeaderSize + decoded) / pixels,
            header.columns, header.lines, header.components);
    // Status 2 is returned even though the picture was written, signalling that the file was
    // shorter than its header announced.
    return truncated ? 2 : 0;
}

} // namespace

// The coder's and decoder's tables are made as they are needed: a machine without the memory
// for a picture's size gets a message, not an abort.
int main(int argc, char** argv) {
    // A bad_alloc from anywhere in Run, including the vector sized to the file, ends the run with
    // the message and status 1.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        fputs("decompresser : memoire insuffisante pour une image de cette taille\n", stderr);
        return 1;
    }
}
