// The codec's file header: writing it, and reading it back with every field checked, and the
// rules for the number of levels.
#include <cstring>

#include "codec.h"
#include "image_files.h"

namespace {

// The first four bytes of every header; ReadHeader compares them before it reads any other field.
const uint8_t kMagic[4] = {'T', 'K', 'W', 'C'};

// Writes the least significant byte first: 0x01020304 becomes 04 03 02 01 at at[0..3].
void PutLittle32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; i++) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The inverse of PutLittle32: bytes 04 03 02 01 give back 0x01020304.
uint32_t GetLittle32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// Stores the text and returns false, so a check can reject and return in one statement.
bool Refuse(std::string* message, const std::string& text) {
    *message = text;
    return false;
}

// Counts halvings until the value drops below 2: 100 goes 50, 25, 12, 6, 3, 1, so it gives 6. Any
// value below 2, zero and negatives included, gives 0.
int FloorLog2(long value) {
    int log = 0;
    while (value >= 2) {
        value >>= 1;
        log++;
    }
    return log;
}

} // namespace

// The floor of log2 of the smaller side, kept within 1 to 12: 100 x 3000 gives 6, 1 x 1 gives 1,
// and 8192 x 8192 gives 13, which becomes 12.
int MaxLevels(long columns, long lines) {
    int levels = FloorLog2(columns < lines ? columns : lines);
    if (levels < 1) {
        return 1;
    }
    return levels > 12 ? 12 : levels;
}

// Up to six levels, as many as keep the lowest band at 8 lines and columns or more, and then
// fewer while the block, whose sides are multiples of 2^(levels + 1), would be more than 6 %
// larger than the picture: the coefficients of the extension cost bits too.
int DefaultLevels(long columns, long lines) {
    // For 1000 x 700 this starts at 9 - 3 = 6. With step 128 the block is 1024 x 768 = 786432,
    // more than 1.06 x 700000 = 742000. With 5 levels and step 64 it is 1024 x 704 = 720896, so
    // the loop stops at 5.
    int levels = FloorLog2(columns < lines ? columns : lines) - 3;
    levels = levels > 6 ? 6 : levels;
    for (; levels > 1; levels--) {
        long step = 2L << levels;
        double padded = static_cast<double>((columns + step - 1) / step * step) *
                        static_cast<double>((lines + step - 1) / step * step);
        if (padded <= 1.06 * static_cast<double>(columns) * static_cast<double>(lines)) {
            break;
        }
    }
    // A side under 16 makes the start zero or negative, and the loop never runs, so this floor of
    // 1 is what applies.
    return levels < 1 ? 1 : levels;
}

// Writes bytes 0 to 21, so `bytes` must have room for them. Each small field is cut to one byte.
// firstPlane goes through int8_t so that a negative plane reads back unchanged.
void WriteHeader(const CodecHeader& header, uint8_t* bytes) {
    memcpy(bytes, kMagic, 4);
    bytes[4] = static_cast<uint8_t>(header.version);
    bytes[5] = static_cast<uint8_t>(header.components);
    bytes[6] = static_cast<uint8_t>(header.filter);
    bytes[7] = static_cast<uint8_t>(header.levels);
    bytes[8] = static_cast<uint8_t>(header.mode);
    bytes[9] = static_cast<uint8_t>(static_cast<int8_t>(header.firstPlane));
    PutLittle32(bytes + 10, static_cast<uint32_t>(header.columns));
    PutLittle32(bytes + 14, static_cast<uint32_t>(header.lines));
    PutLittle32(bytes + 18, static_cast<uint32_t>(header.streamLength));
}

bool ReadHeader(const uint8_t* bytes, int64_t available, CodecHeader* header,
                std::string* message) {
    // A buffer with the magic but too short is reported as a truncated header. Any other mismatch
    // is reported as a foreign file.
    if (available < kHeaderSize || memcmp(bytes, kMagic, 4) != 0) {
        if (available >= 4 && memcmp(bytes, kMagic, 4) == 0) {
            return Refuse(message, "en-tete incomplet (" + std::to_string(available) +
                                       " octets sur " + std::to_string(kHeaderSize) + ")");
        }
        return Refuse(message, "ce n'est pas un fichier compresse par compresser");
    }
    if (bytes[4] < 1 || bytes[4] > kFormatVersion) {
        return Refuse(message, "version " + std::to_string(bytes[4]) +
                                   " inconnue (cette version lit les versions 1 a " +
                                   std::to_string(kFormatVersion) + ")");
    }
    header->version = bytes[4];
    header->components = bytes[5];
    if (header->components != 1 && header->components != 3) {
        return Refuse(message, "nombre de composantes invalide : " +
                                   std::to_string(header->components));
    }
    // The bytes are unsigned, so only the upper bound of each enumeration needs a check.
    if (bytes[6] > FilterHaar) {
        return Refuse(message, "filtre inconnu : " + std::to_string(bytes[6]));
    }
    header->filter = static_cast<Filter>(bytes[6]);
    if (bytes[8] > ModeBinary) {
        return Refuse(message, "mode inconnu : " + std::to_string(bytes[8]));
    }
    header->mode = static_cast<StreamMode>(bytes[8]);
    header->firstPlane = static_cast<int8_t>(bytes[9]);
    if (header->firstPlane > kHighestFirstPlane) {
        return Refuse(message, "premier plan invalide : " + std::to_string(header->firstPlane));
    }
    header->columns = GetLittle32(bytes + 10);
    header->lines = GetLittle32(bytes + 14);
    // Dividing instead of multiplying keeps columns x lines from overflowing. The lines < 1 test
    // comes first, so the division never sees zero.
    if (header->columns < 1 || header->lines < 1 ||
        header->columns > kMaxPixels / header->lines) {
        return Refuse(message, "dimensions invalides : " + std::to_string(header->columns) +
                                   " x " + std::to_string(header->lines));
    }
    // Checked after the dimensions because MaxLevels depends on them.
    header->levels = bytes[7];
    if (header->levels < 1 || header->levels > MaxLevels(header->columns, header->lines)) {
        return Refuse(message, "nombre de niveaux invalide pour " +
                                   std::to_string(header->columns) + " x " +
                                   std::to_string(header->lines) + " : " +
                                   std::to_string(header->levels));
    }
    header->streamLength = GetLittle32(bytes + 18);
    return true;
}
