/*
 * The check of the launcher's options resource, shared by the launcher
 * (before it uses the settings) and kelb-pack (before it lists them), so that
 * both read every record the same way.
 */
#ifndef KELB_STUB_OPTIONS_H
#define KELB_STUB_OPTIONS_H

#include "KelbStubFormat.h"

/**
 * Reads an options record of cb bytes at pv; reads nothing past it.
 *
 * @returns nullptr when the launcher can use it, with *pOptions holding the
 *          fields this source knows (in host byte order); otherwise a short
 *          static English text saying what is wrong, to follow "the options
 *          record " in a message. *pOptions is then all zero.
 */
const char *StubCheckOptions(const void *pv, size_t cb, STUB_OPTIONS *pOptions);

/** The record kelb-pack writes for the given flags, little-endian. */
void StubInitOptions(STUB_OPTIONS *pOptions, uint32_t fFlags);

#endif /* KELB_STUB_OPTIONS_H */
