/*
 * kelb-pack: libmsi contained. libmsi is not hardened: a package with a few
 * bytes changed can crash it (null reads while opening the database and in
 * its SQL parser, a 4 GiB memcpy in the summary information) or, being
 * GLib-based, abort it when an allocation fails. kelb-pack reads packages
 * from launchers that others made, so every package is read in a child
 * process with limits on time, memory and the size of its answer; a child
 * that crashes, runs away or answers nonsense costs kelb-pack one package,
 * which it names with the reason, never its own run.
 *
 * The child inherits nothing to write to: its standard streams are
 * /dev/null, every other descriptor but the answer pipe and the package is
 * closed, it may not grow a file (RLIMIT_FSIZE 0) or dump core, and it ends
 * with kelb-pack (PR_SET_PDEATHSIG).
 */
#ifndef KELB_PACK_MSI_READER_H
#define KELB_PACK_MSI_READER_H

#include "kp-error.h"
#include "msi-info.h"

#include <cstddef>
#include <cstdint>
#include <string>

/** What a reader may take. */
struct MSI_READER_LIMITS
{
    unsigned cSecondsWall = 30;         /**< then it is killed */
    unsigned cSecondsCpu  = 20;         /**< RLIMIT_CPU: SIGXCPU */
    /** Address space the child may add to what it has at the fork
     * (RLIMIT_AS). Relative, because under AddressSanitizer a process holds
     * terabytes of shadow reservations from its start: an absolute limit
     * would fail every mapping there, this one bounds the heap in both
     * builds alike. */
    uint64_t cbMoreAddressSpace = 1024ull << 20;
    size_t   cbAnswer = 16u << 20;      /**< the most it may send */
};

/**
 * Reads one package in a child process: the file open as the read-only
 * descriptor fd when fd >= 0 (the child opens it as /proc/self/fd/<fd>), else
 * the file at Path. Info is the package's information, or why it could not
 * be read: the reader's own reasons (not a database, no Property table), or
 * "could not be read as a Windows Installer package: its reader crashed
 * (signal 11)" and the like. False (exit 1) only when no child could be
 * started.
 *
 * For the tests only, the environment variable KELB_PACK_TEST_MSI_READER
 * makes the child misbehave instead of reading, under short limits (2
 * seconds, 1 of processor time): "hang" sleeps, "spin" loops, "allocate"
 * takes memory until it fails, "flood" answers without end, "garble"
 * answers nonsense, "silent" ends without an answer; and "inventory"
 * answers with what it holds (its descriptors and file size limit) as the
 * package's ProductCode.
 */
bool msiReaderRun(const std::string &Path, int fd, MSI_INFO &Info, KP_ERROR &Err);

#endif
