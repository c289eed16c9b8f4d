// Bit stream reader: unpacks the bits of standard input, first bit in the low bit of each byte,
// and hands control to the driver right after the last bit to decode.
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "detarvel.h"

int32_t bitCount;
jmp_buf streamEnd;

unsigned char streamBuffer[streamBufferBytes];
size_t bufferFill;
size_t bufferPosition;
uint64_t currentBits;
int32_t bitsLeft;

static const char shortStream[] = "flux plus court que le nombre de bits demande\n";
static const char longStream[] = "flux trop long\n";

// True when a byte is waiting, refilling the buffer if needed; a read error ends the run.
static bool MoreBytes() {
    if (bufferPosition < bufferFill) {
        return true;
    }
    bufferFill = fread(streamBuffer, 1, sizeof streamBuffer, stdin);
    bufferPosition = 0;
    if (bufferFill == 0 && ferror(stdin)) {
        Fail("erreur lecture flux\n");
    }
    return bufferFill > 0;
}

void CheckStreamSize() {
    struct stat status;
    if (fstat(fileno(stdin), &status) != 0 || !S_ISREG(status.st_mode)) {
        return; // a pipe is measured as it is read
    }
    off_t position = lseek(fileno(stdin), 0, SEEK_CUR);
    int64_t bytes = status.st_size - (position > 0 ? position : 0);
    int64_t bits = bytes > 0 ? 8 * bytes : 0;
    if (bitLimitGiven && bitLimit > bits) {
        Fail(shortStream);
    }
    if (!bitLimitGiven && bits > INT32_MAX) {
        Fail(longStream);
    }
}

void ResetBitReader() {
    bitCount = 0;
    bufferFill = 0;
    bufferPosition = 0;
    currentBits = 0;
    bitsLeft = 0;
}

// The bit that reaches the limit is read but nothing it decides is done: the coder stops in
// the same place, right after emitting it. A stream of no bits at all stops at the first ask.
int ReadBitAtEdge() {
    if (bitCount >= bitLimit) {
        longjmp(streamEnd, 1);
    }
    if (bitsLeft == 0) {
        if (!MoreBytes()) {
            if (bitLimitGiven) {
                Fail(shortStream);
            }
            longjmp(streamEnd, 1); // only an empty stream gets here
        }
        // Up to 8 bytes at once, as many as the buffer holds, so that ReadBit takes most bits
        // without a call.
        currentBits = 0;
        do {
            currentBits |= static_cast<uint64_t>(streamBuffer[bufferPosition++]) << bitsLeft;
            bitsLeft += 8;
        } while (bitsLeft < 64 && bufferPosition < bufferFill);
    }
    int bit = static_cast<int>(currentBits & 1);
    currentBits >>= 1;
    bitsLeft--;
    bitCount++;
    if (bitCount >= bitLimit) {
        if (!bitLimitGiven && (bitsLeft > 0 || MoreBytes())) {
            Fail(longStream);
        }
        longjmp(streamEnd, 1);
    }
    if (!bitLimitGiven && bitsLeft == 0 && !MoreBytes()) {
        longjmp(streamEnd, 1); // the last whole byte of the stream is read
    }
    return bit;
}
