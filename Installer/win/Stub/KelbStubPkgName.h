/*
 * The check that a package's file name is a plain file name, shared by the
 * launcher (before it creates the file) and kelb-pack (before it writes the
 * header), so that both refuse exactly the same names.
 */
#ifndef KELB_STUB_PKG_NAME_H
#define KELB_STUB_PKG_NAME_H

#include <stddef.h>

/** Longest file name in bytes, terminator excluded: STUB_PKG_HEADER::szFileName less one. */
#define STUB_PKG_FILE_NAME_MAX  223

/**
 * Checks the zero-terminated name in a field of cbField bytes; reads nothing
 * past the field.
 *
 * @returns nullptr when the name can be created as a file inside the
 *          extraction directory and names nothing else (no other directory,
 *          drive, stream or device); otherwise a short static English text
 *          saying why not, to follow "the file name " in a message.
 */
const char *StubCheckPackageFileName(const char *pchField, size_t cbField);

/** Whether pb[0..cb) is well-formed UTF-8: shortest forms only, no UTF-16
 * surrogates, nothing past U+10FFFF. */
bool StubIsValidUtf8(const unsigned char *pb, size_t cb);

#endif /* KELB_STUB_PKG_NAME_H */
