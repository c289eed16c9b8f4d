// The small platform layer of tarvel: binary standard streams, the budget jump, the error end.
#pragma once

#include <csetjmp>
#include <cstdio>
#include <limits>

// The coefficient stream is the arrays' own bytes: 32-bit IEEE floats, little-endian.
static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4,
              "the coefficient stream needs 32-bit IEEE floats");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the coefficient stream is little-endian: this host would need a byte swap"
#endif

// Where the driver resumes when the bit writer reaches the budget; the jump carries 1.
extern jmp_buf budgetJump;

// Switches a standard stream to binary mode (a no-op where text and binary are the same).
void SetBinaryMode(FILE* stream);

// Ends the run with "fichier de sortie identique au fichier d'entree" when standard output is
// the regular file standard input reads (`tarvel ... < f >> f`): the reconstruction would be
// written over the coefficients, or after them into the file being read.
void RefuseOutputOnInput();

// Asks for large pages over a zero-filled block (the 2 MiB pages that lie wholly inside it): one
// fault then maps 2 MiB instead of 4 KiB. Only a hint; where the system has no such thing it
// does nothing.
void PreferLargePages(void* block, size_t bytes);

// Zero-filled room for `bytes` that starts on a 2 MiB boundary, with large pages asked for over
// all of it, the last one whole: none of its pages is then a small one. `block` receives what to
// give back to free. nullptr when the allocation fails.
void* LargePageRoom(size_t bytes, void** block);
