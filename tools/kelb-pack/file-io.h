/* kelb-pack: files read and written by offset, with errors as one line of text. */
#ifndef KELB_PACK_FILE_IO_H
#define KELB_PACK_FILE_IO_H

#include "kp-error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/** A piece of a file held in memory: its bytes from an offset on. */
struct KP_MEM_EXTENT
{
    uint64_t             off = 0;
    std::vector<uint8_t> Bytes;
};

/** An open file descriptor, closed when the object goes. */
class KpFile
{
public:
    KpFile() = default;
    ~KpFile();
    KpFile(const KpFile &) = delete;
    KpFile &operator=(const KpFile &) = delete;
    KpFile(KpFile &&Other) noexcept;
    KpFile &operator=(KpFile &&Other) noexcept;

    /** Opens an existing regular file for reading; the refusal (exit 2) names
     * it as "<pszRole> '<path>'". */
    bool openRead(const std::string &Path, const char *pszRole, KP_ERROR &Err);
    /** Creates a new file that must not exist yet, for writing; fExists
     * tells a name already taken from other failures. */
    bool createNew(const std::string &Path, bool &fExists, KP_ERROR &Err);
    /** A read-only file of cb bytes held in memory (for the fuzzer and the
     * tests): the extents' bytes where they are, zero bytes elsewhere, as a
     * sparse file reads. Named Name in messages. */
    void openMemory(const std::string &Name, std::vector<KP_MEM_EXTENT> Extents, uint64_t cb);

    /** Reads exactly cb bytes at off; a short read is an error. */
    bool readAt(uint64_t off, void *pv, size_t cb, KP_ERROR &Err) const;
    /** Writes exactly cb bytes at off. */
    bool writeAt(uint64_t off, const void *pv, size_t cb, KP_ERROR &Err) const;
    /** Flushes the data to the disk and closes, reporting a failure of either. */
    bool syncAndClose(KP_ERROR &Err);

    bool               isOpen() const { return m_fd >= 0; }
    /** The descriptor, read-only for openRead(); -1 for a file in memory. */
    int                fd() const { return m_fd; }
    uint64_t           size() const { return m_cb; }
    const std::string &path() const { return m_Path; }
    uint64_t           device() const { return m_uDev; }
    uint64_t           inode() const { return m_uIno; }
    /** Bytes readAt() has read so far. */
    uint64_t           bytesRead() const { return m_cbRead; }

private:
    void close();

    int         m_fd = -1;
    std::shared_ptr<const std::vector<KP_MEM_EXTENT>> m_pMem;  /**< set for a file in memory */
    mutable uint64_t m_cbRead = 0;
    uint64_t    m_cb = 0;
    uint64_t    m_uDev = 0;
    uint64_t    m_uIno = 0;
    std::string m_Path;
};

/** The text of an errno value. */
std::string kpErrnoText(int iErrno);

/** Gives the complete file at From the name To, which must be free: a hard
 * link where the file system has them, so that a file that took the name
 * meanwhile is never replaced; where it has none (vfat, some FUSE file
 * systems), the name is claimed by an exclusive create and the file renamed
 * over that claim. From then stays (linked) or is gone (renamed): the
 * caller removes it if it is there. Fails with the reason (exit 1); fExists
 * tells that the name was taken. */
bool kpPublishNew(const std::string &From, const std::string &To, bool &fExists, KP_ERROR &Err);

/** The hard link alone: gives the file at From the free name To as well.
 * Fails with the reason (exit 1); fNoLinks tells that the file system has
 * no hard links (nothing was done), fExists that the name was taken. */
bool kpLinkNew(const std::string &From, const std::string &To, bool &fNoLinks, bool &fExists, KP_ERROR &Err);

/** Creates a new file beside Path, named Path + ".kelb-pack-<pid>-<n>"
 * with the first n (below 100) whose name is free, so that renaming it over
 * Path later stays on one file system. TempPath gets its name. */
bool kpCreateBeside(const std::string &Path, KpFile &Out, std::string &TempPath, KP_ERROR &Err);

/** Files being written that are not done yet: each is removed when the
 * list goes, unless handed on (a published file under its final name). */
struct KP_TEMP_PATHS
{
    std::vector<std::string> Paths;

    KP_TEMP_PATHS() = default;
    KP_TEMP_PATHS(const KP_TEMP_PATHS &) = delete;
    KP_TEMP_PATHS &operator=(const KP_TEMP_PATHS &) = delete;
    ~KP_TEMP_PATHS();
};

/** kpCreateBeside(), with the new file's name put on the list. */
bool kpCreateTempBeside(const std::string &Path, KP_TEMP_PATHS &Temps, KpFile &Out, KP_ERROR &Err);

/** Renames the complete file From to To, replacing what is there; fails
 * with the reason (exit 1). */
bool kpRenameOver(const std::string &From, const std::string &To, KP_ERROR &Err);

#endif
