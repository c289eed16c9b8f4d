// Fuzz target: the raw forms with their sizes. The first bytes choose the form, the columns and
// the lines (0: taken from the size); the rest is split into the form's files.
//   byte 0      form: 0 grey, 1 plane set, 2 index image with its palette
//   bytes 1-2   columns (little-endian, 0 included: it must be refused)
//   byte 3      lines (0: from the file size)
//   bytes 4-5   length of the first file (plane set: of the first two planes each; index image:
//               of the palette text), the last file taking what is left
#include <algorithm>

#include "image_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) {
        return 0;
    }
    int form = data[0] % 3;
    long columns = data[1] | data[2] << 8;
    long lines = data[3];
    size_t first = data[4] | data[5] << 8;
    data += 6;
    size -= 6;
    size_t a = std::min(first, size);
    ImageName name;
    const char* written = nullptr;
    if (form == 0) {
        WriteFuzzFile("in.raw", data, size);
        name = ImageName{KindGris, FuzzPath("in.raw")};
        written = "gris:x";
    } else if (form == 1) {
        size_t b = std::min(first, size - a);
        WriteFuzzFile("inr.ima", data, a);
        WriteFuzzFile("inv.ima", data + a, b);
        WriteFuzzFile("inb.ima", data + a + b, size - a - b);
        name = ImageName{KindPlans, FuzzPath("in")};
        written = "plans:x";
    } else {
        WriteFuzzFile("in.lut", data, a);
        WriteFuzzFile("ins.ima", data + a, size - a);
        name = ImageName{KindIndex, FuzzPath("in")};
        written = "plans:x";
    }
    Image image;
    std::string message;
    bool ok = ReadImage(name, columns, lines, &image, &message);
    if (ok) {
        Require(image.width == columns, "the columns given");
        Require(lines == 0 || image.height == lines, "the lines given");
    }
    CheckRead(ok, image, message, written);
    return 0;
}
