/* kelb-pack: zip archives, written by libzip. */
#include "zip-write.h"

#include <ctime>

#include <zip.h>

namespace {

/** DOS attributes of an entry: a Windows reader takes these, not a Unix mode. */
enum : uint32_t { DOS_ATTR_DIRECTORY = 0x10, DOS_ATTR_ARCHIVE = 0x20 };

/** libzip turns a time into the DOS fields with the local time zone: the
 * moment whose local time reads as uTime's UTC gives UTC fields whatever
 * the zone of the machine. */
time_t asLocalTime(uint32_t uTime)
{
    time_t const t = (time_t)uTime;
    struct tm Utc = {};
    gmtime_r(&t, &Utc);
    Utc.tm_isdst = -1;
    time_t const tLocal = mktime(&Utc);
    return tLocal == (time_t)-1 ? t : tLocal;
}

bool zipFail(const std::string &Path, zip_t *pZip, KP_ERROR &Err)
{
    std::string const Why = zip_strerror(pZip);
    zip_discard(pZip);
    return kpFail(Err, KP_EXIT_FAILURE, "cannot write '" + Path + "': " + Why);
}

} /* anonymous namespace */

bool kpZipWrite(const std::string &Path, const std::vector<KP_ZIP_ENTRY> &Entries, KP_ZIP_METHOD enmMethod,
                std::optional<uint32_t> uTime, KP_ERROR &Err)
{
    int iError = 0;
    zip_t *pZip = zip_open(Path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &iError);
    if (!pZip)
    {
        zip_error_t Error;
        zip_error_init_with_code(&Error, iError);
        std::string const Why = zip_error_strerror(&Error);
        zip_error_fini(&Error);
        return kpFail(Err, KP_EXIT_FAILURE, "cannot create '" + Path + "': " + Why);
    }
    for (const KP_ZIP_ENTRY &Entry : Entries)
    {
        zip_int64_t iEntry;
        bool const fDir = Entry.SourcePath.empty();
        if (fDir)
            iEntry = zip_dir_add(pZip, Entry.Name.c_str(), ZIP_FL_ENC_UTF_8);
        else
        {
            /* The length given: a file that grew or shrank since it was
               looked at is an error at the close, not another archive. */
            zip_source_t *pSrc = zip_source_file(pZip, Entry.SourcePath.c_str(), 0, (zip_int64_t)Entry.cb);
            iEntry = pSrc ? zip_file_add(pZip, Entry.Name.c_str(), pSrc, ZIP_FL_ENC_UTF_8) : -1;
            if (pSrc && iEntry < 0)
                zip_source_free(pSrc);
        }
        if (   iEntry < 0
            || zip_set_file_compression(pZip, (zip_uint64_t)iEntry,
                                        enmMethod == KP_ZIP_METHOD::Store || fDir ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) < 0
            || zip_file_set_external_attributes(pZip, (zip_uint64_t)iEntry, 0, ZIP_OPSYS_DOS,
                                                fDir ? DOS_ATTR_DIRECTORY : DOS_ATTR_ARCHIVE) < 0
            || (uTime && zip_file_set_mtime(pZip, (zip_uint64_t)iEntry, asLocalTime(*uTime), 0) < 0))
            return zipFail(Path, pZip, Err);
    }
    if (zip_close(pZip) < 0)
        return zipFail(Path, pZip, Err);
    return true;
}
