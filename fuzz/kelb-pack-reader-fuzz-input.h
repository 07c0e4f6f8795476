/*
 * The input of kelb-pack's reader fuzz target, shared with the program that
 * writes its seeds: the bytes of a launcher file, or a sparse one.
 *
 * A sparse file starts with KPRF_SPARSE_MAGIC, then its size (8 bytes,
 * little-endian), then pieces of data, each its offset (8 bytes), its length
 * (4 bytes) and the bytes; the rest of the file reads as zero bytes. So a
 * seed can stand for a file of more than 4 GiB. Pieces past the size, or
 * past the input, are cut short.
 */
#ifndef KELB_PACK_READER_FUZZ_INPUT_H
#define KELB_PACK_READER_FUZZ_INPUT_H

#define KPRF_SPARSE_MAGIC       "KPSPARSE"
#define KPRF_SPARSE_MAGIC_SIZE  8
/** Largest file a sparse input stands for. */
#define KPRF_MAX_SIZE           0x200000000ull
/** Most pieces of data a sparse input holds. */
#define KPRF_MAX_EXTENTS        64

#endif /* KELB_PACK_READER_FUZZ_INPUT_H */
