/* kelb-pack: files read and written by offset (POSIX). */
#include "file-io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string kpErrnoText(int iErrno)
{
    return std::strerror(iErrno);
}

KpFile::~KpFile()
{
    close();
}

// Members start at their defaults (m_fd -1, no extents), so the close() inside the assignment has
// nothing to release.
KpFile::KpFile(KpFile &&Other) noexcept
{
    *this = std::move(Other);
}

KpFile &KpFile::operator=(KpFile &&Other) noexcept
{
    if (this != &Other)
    {
        close();
        // Other's descriptor becomes -1 so its destructor cannot close the one now held here;
        // m_pMem is moved for the same reason.
        m_fd   = std::exchange(Other.m_fd, -1);
        m_cb   = Other.m_cb;
        m_uDev = Other.m_uDev;
        m_uIno = Other.m_uIno;
        m_Path = std::move(Other.m_Path);
        m_pMem = std::move(Other.m_pMem);
        m_cbRead = Other.m_cbRead;
    }
    return *this;
}

// Releases the descriptor or the extents; size, path, device and inode stay until the next open
// sets them.
void KpFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_pMem.reset();
}

void KpFile::openMemory(const std::string &Name, std::vector<KP_MEM_EXTENT> Extents, uint64_t cb)
{
    close();
    // Held as a const vector, so readAt() only reads the extents; device and inode are 0, as no
    // file stands behind it.
    m_pMem   = std::make_shared<const std::vector<KP_MEM_EXTENT>>(std::move(Extents));
    m_cb     = cb;
    m_uDev   = 0;
    m_uIno   = 0;
    m_cbRead = 0;
    m_Path   = Name;
}

bool KpFile::openRead(const std::string &Path, const char *pszRole, KP_ERROR &Err)
{
    close();
    std::string const Who = std::string(pszRole) + " '" + Path + "'";
    int const fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return kpFail(Err, KP_EXIT_REFUSED, "cannot open " + Who + ": " + kpErrnoText(errno));
    struct stat St;
    if (fstat(fd, &St) != 0)
    {
        // errno is saved before ::close(), which may set it anew.
        int const iErr = errno;
        ::close(fd);
        return kpFail(Err, KP_EXIT_REFUSED, "cannot read " + Who + ": " + kpErrnoText(iErr));
    }
    // Directories, devices and pipes are refused, so st_size below is a file's length.
    if (!S_ISREG(St.st_mode))
    {
        ::close(fd);
        return kpFail(Err, KP_EXIT_REFUSED, Who + " is not a regular file");
    }
    m_fd   = fd;
    m_cb   = (uint64_t)St.st_size;
    m_uDev = (uint64_t)St.st_dev;
    m_uIno = (uint64_t)St.st_ino;
    m_Path = Path;
    return true;
}

bool KpFile::createNew(const std::string &Path, bool &fExists, KP_ERROR &Err)
{
    close();
    // With O_CREAT, O_EXCL fails with EEXIST on any existing name, a symbolic link included, so
    // nothing is truncated.
    int const fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    fExists = fd < 0 && errno == EEXIST;
    if (fd < 0)
        return kpFail(Err, KP_EXIT_FAILURE, "cannot create '" + Path + "': " + kpErrnoText(errno));
    m_fd   = fd;
    m_cb   = 0;
    m_Path = Path;
    return true;
}

bool KpFile::readAt(uint64_t off, void *pv, size_t cb, KP_ERROR &Err) const
{
    auto *pb = static_cast<uint8_t *>(pv);
    // Counted by what is asked, before reading, so a failed read still adds cb.
    m_cbRead += cb;
    if (m_pMem)
    {
        // Written as cb > m_cb - off so that off + cb cannot overflow: m_cb 100, off 90, cb 20
        // gives 20 > 10, a failure.
        if (off > m_cb || cb > m_cb - off)
            return kpFail(Err, KP_EXIT_FAILURE, "'" + m_Path + "' became shorter while it was read");
        if (cb == 0)
            return true;
        // Zeros first, then each extent's overlap copied in, later extents over earlier: an extent
        // at 10 of 5 bytes, read at 12 for 10, gives offStart 12, offEnd 15, three bytes at the
        // buffer's start.
        std::memset(pb, 0, cb);
        for (const KP_MEM_EXTENT &Extent : *m_pMem)
        {
            uint64_t const offStart = std::max(off, Extent.off);
            uint64_t const offEnd = std::min(off + cb, Extent.off + Extent.Bytes.size());
            if (offStart < offEnd)
                std::memcpy(pb + (offStart - off), Extent.Bytes.data() + (offStart - Extent.off), offEnd - offStart);
        }
        return true;
    }
    while (cb > 0)
    {
        // Short reads continue from where they stopped and EINTR retries; 0 is the end of file,
        // taken as the file having shrunk.
        ssize_t const cbRead = ::pread(m_fd, pb, cb, (off_t)off);
        if (cbRead < 0 && errno == EINTR)
            continue;
        if (cbRead < 0)
            return kpFail(Err, KP_EXIT_FAILURE, "cannot read '" + m_Path + "': " + kpErrnoText(errno));
        if (cbRead == 0)
            return kpFail(Err, KP_EXIT_FAILURE, "'" + m_Path + "' became shorter while it was read");
        pb  += cbRead;
        off += (uint64_t)cbRead;
        cb  -= (size_t)cbRead;
    }
    return true;
}

bool KpFile::writeAt(uint64_t off, const void *pv, size_t cb, KP_ERROR &Err) const
{
    if (m_pMem)
        return kpFail(Err, KP_EXIT_FAILURE, "cannot write '" + m_Path + "': it is read-only");
    auto const *pb = static_cast<const uint8_t *>(pv);
    while (cb > 0)
    {
        ssize_t const cbWritten = ::pwrite(m_fd, pb, cb, (off_t)off);
        if (cbWritten < 0 && errno == EINTR)
            continue;
        // A pwrite that writes nothing and sets no error is reported as no space left.
        if (cbWritten <= 0)
            return kpFail(Err, KP_EXIT_FAILURE, "cannot write '" + m_Path + "': "
                          + kpErrnoText(cbWritten < 0 ? errno : ENOSPC));
        pb  += cbWritten;
        off += (uint64_t)cbWritten;
        cb  -= (size_t)cbWritten;
    }
    return true;
}

bool KpFile::syncAndClose(KP_ERROR &Err)
{
    /* Data not yet on the disk could still fail to get there (disk full on a
     * network file system, say): the output is renamed into place only after. */
    bool const fSynced = ::fsync(m_fd) == 0;
    // Each errno is taken right after its call; m_fd is -1 even when fsync fails, so the
    // destructor never closes twice.
    int const  iErrSync = errno;
    bool const fClosed = ::close(m_fd) == 0;
    int const  iErrClose = errno;
    m_fd = -1;
    if (!fSynced)
        return kpFail(Err, KP_EXIT_FAILURE, "cannot write '" + m_Path + "': " + kpErrnoText(iErrSync));
    if (!fClosed)
        return kpFail(Err, KP_EXIT_FAILURE, "cannot write '" + m_Path + "': " + kpErrnoText(iErrClose));
    return true;
}

bool kpLinkNew(const std::string &From, const std::string &To, bool &fNoLinks, bool &fExists, KP_ERROR &Err)
{
    fNoLinks = fExists = false;
    if (::link(From.c_str(), To.c_str()) == 0)
        return true;
    int const iErr = errno;
    /* What file systems without hard links answer; anything else (the name
     * taken, no room, no permission) is the answer for the other way too. */
    fNoLinks = iErr == EPERM || iErr == EOPNOTSUPP || iErr == ENOSYS;
    fExists = iErr == EEXIST;
    return kpFail(Err, KP_EXIT_FAILURE, "cannot create '" + To + "': " + kpErrnoText(iErr));
}

bool kpPublishNew(const std::string &From, const std::string &To, bool &fExists, KP_ERROR &Err)
{
    bool fNoLinks = false;
    if (kpLinkNew(From, To, fNoLinks, fExists, Err))
        return true;
    // Any failure other than missing hard links ends here with kpLinkNew's error.
    if (!fNoLinks)
        return false;
    int iErr = 0;
    int const fd = ::open(To.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0)
    {
        ::close(fd);
        /* The name is ours now: the rename replaces only our empty claim. */
        if (std::rename(From.c_str(), To.c_str()) == 0)
        {
            // Err still holds the hard link's failure from kpLinkNew.
            Err = KP_ERROR();
            return true;
        }
        // The rename failed: the empty claim is removed so the name is not left taken.
        iErr = errno;
        ::unlink(To.c_str());
    }
    else
        iErr = errno;
    fExists = iErr == EEXIST;
    return kpFail(Err, KP_EXIT_FAILURE, "cannot create '" + To + "': " + kpErrnoText(iErr));
}

bool kpCreateBeside(const std::string &Path, KpFile &Out, std::string &TempPath, KP_ERROR &Err)
{
    for (unsigned iTry = 0;; iTry++)
    {
        // For pid 1234, "out.exe" tries "out.exe.kelb-pack-1234-0", then -1 up to -99; only a
        // taken name leads to another try.
        TempPath = Path + ".kelb-pack-" + std::to_string(getpid()) + "-" + std::to_string(iTry);
        bool fExists = false;
        if (Out.createNew(TempPath, fExists, Err))
            return true;
        if (!fExists || iTry >= 99)
            return false;
    }
}

KP_TEMP_PATHS::~KP_TEMP_PATHS()
{
    // An entry set to empty is not removed, which is how a file is handed on.
    for (const std::string &Path : Paths)
        if (!Path.empty())
            ::unlink(Path.c_str());
}

bool kpCreateTempBeside(const std::string &Path, KP_TEMP_PATHS &Temps, KpFile &Out, KP_ERROR &Err)
{
    std::string Temp;
    if (!kpCreateBeside(Path, Out, Temp, Err))
        return false;
    // Listed only once created, so the destructor unlinks nothing it did not make.
    Temps.Paths.push_back(Temp);
    return true;
}

bool kpRenameOver(const std::string &From, const std::string &To, KP_ERROR &Err)
{
    // POSIX rename replaces To in one step: readers see the old file or the new, never neither.
    if (std::rename(From.c_str(), To.c_str()) == 0)
        return true;
    return kpFail(Err, KP_EXIT_FAILURE, "cannot rename '" + From + "' to '" + To + "': " + kpErrnoText(errno));
}
