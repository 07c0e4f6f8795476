/*
 * The input of the launcher's package fuzz target, shared with the program
 * that writes its seeds.
 *
 * Byte 0 chooses the run: STUBPKGFUZZ_F_XXX and the extraction directory.
 * Then come blocks, each a 16-bit little-endian length and that many bytes:
 * the MANIFEST resource, then HDR_00 and BIN_00, HDR_01 and BIN_01, and so
 * on; with STUBPKGFUZZ_F_SETTINGS each package has a third block, its
 * settings SET_nn, after the payload. A length of STUBPKGFUZZ_ABSENT leaves
 * that resource out; a length running past the end of the input takes what
 * is left.
 */
#ifndef KELB_STUB_PKG_FUZZ_INPUT_H
#define KELB_STUB_PKG_FUZZ_INPUT_H

#include <stdint.h>

/** An extract-only run (--extract): every package, under its own name. */
#define STUBPKGFUZZ_F_EXTRACT_ONLY  0x01u
/** The host is a 64-bit one. */
#define STUBPKGFUZZ_F_WOW64         0x02u
/** Each package has a settings block after its payload. */
#define STUBPKGFUZZ_F_SETTINGS      0x10u
/** Bits 2 and 3: the extraction directory, STUBPKGFUZZ_DIR_XXX. */
#define STUBPKGFUZZ_DIR_SHIFT       2
#define STUBPKGFUZZ_DIR_MASK        0x03u
/** A private directory made for the run. */
#define STUBPKGFUZZ_DIR_PRIVATE     0u
/** The root directory (--extract --path /). */
#define STUBPKGFUZZ_DIR_ROOT        1u
/** A directory given with a trailing separator. */
#define STUBPKGFUZZ_DIR_TRAILING    2u
/** A directory so long that a file name of 150 bytes no longer fits after it. */
#define STUBPKGFUZZ_DIR_LONG        3u

/** Block length that stands for a missing resource. */
#define STUBPKGFUZZ_ABSENT          0xffffu

#endif /* KELB_STUB_PKG_FUZZ_INPUT_H */
