/*
 * kelb-pack: whether Windows, once it has mapped a launcher, reads its
 * resources as the file holds them. The loader maps the headers, then each
 * section over its address, and then writes into the image (relocated
 * words, import address tables, the TLS index slot, the security cookie);
 * a resource read from the file is what the launcher finds only where none
 * of that changes its bytes.
 */
#ifndef KELB_PACK_PE_MAPPED_H
#define KELB_PACK_PE_MAPPED_H

#include "pe-resources.h"

#include <string>
#include <vector>

/** The most bytes of the loader's own tables (base relocations, import
 * descriptors and their name tables, TLS directory, load configuration)
 * read to see where it writes: a linker's image has a few KiB of them. */
constexpr uint64_t PE_MAX_LOADER_TABLES = 2u << 20;

/**
 * Checks a launcher against what the launchers kelb-pack writes look like,
 * which Windows maps without changing a byte the resource lookup reads:
 * - sections at least a page apart in alignment (so mapped page by page),
 *   after the headers, ascending and apart (peReadImage checks the rest);
 * - the resource tree and every resource's data inside the resource
 *   directory's own range;
 * - that range in a section that is not writable, that no other data
 *   directory overlaps, and into which the loader writes nothing: no base
 *   relocation, no import address table, no TLS index slot, no security
 *   cookie or control-flow guard pointer of the load configuration.
 * Entries are the tree as resReadTree read it. False with Problem naming the
 * first condition broken; false with Problem empty on a read error (Err).
 */
bool peResourcesMapAsFiled(const KpFile &File, const PE_IMAGE &Img, const std::vector<RES_ENTRY> &Entries,
                           std::string &Problem, KP_ERROR &Err);

#endif
