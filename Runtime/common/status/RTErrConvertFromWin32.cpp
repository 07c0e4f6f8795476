/*
 * Win32 error numbers to status codes: GetLastError values, socket errors and
 * the two foreign values that arrive through Win32 calls. Causes the runtime
 * treats alike share a status; anything unlisted is VERR_UNRESOLVED_ERROR.
 */
#include <tulo/errconv.h>
#include <tulo/err.h>

namespace
{

/** One Win32 number and its status. Both fit 16 bits (a value that did not
 * would be a narrowing error here), so a row costs four bytes: the table with
 * its search is far smaller than the compare chain a switch becomes. */
struct RTERRWIN32MAP
{
    // The 32-bit code is compared with this field after promotion, so a code above 0xffff can
    // match no row and ends as VERR_UNRESOLVED_ERROR.
    uint16_t uWin32;
    // Kept as int16_t to keep the row small; the return at 452 widens it back to int without
    // changing its value.
    int16_t  rc;
};

/** Sorted by Win32 number for the search. */
constexpr RTERRWIN32MAP g_aRTErrWin32Map[] =
{
    {     0, VINF_SUCCESS },
    {     1, VERR_NOT_IMPLEMENTED },
    {     2, VERR_FILE_NOT_FOUND },
    {     3, VERR_PATH_NOT_FOUND },
    {     4, VERR_TOO_MANY_OPEN_FILES },
    {     5, VERR_ACCESS_DENIED },
    {     6, VERR_INVALID_HANDLE },
    {     8, VERR_NO_MEMORY },
    {    14, VERR_NO_MEMORY },
    {    15, VERR_INVALID_DRIVE },
    {    16, VERR_CANT_DELETE_DIRECTORY },
    {    17, VERR_NOT_SAME_DEVICE },
    {    18, VERR_NO_MORE_FILES },
    {    19, VERR_WRITE_PROTECT },
    {    20, VERR_IO_BAD_UNIT },
    {    21, VERR_IO_NOT_READY },
    {    22, VERR_IO_BAD_COMMAND },
    {    23, VERR_IO_CRC },
    {    24, VERR_IO_BAD_LENGTH },
    {    25, VERR_SEEK },
    {    26, VERR_UNKNOWN_DISK_FORMAT },
    {    27, VERR_IO_SECTOR_NOT_FOUND },
    {    29, VERR_WRITE_ERROR },
    {    30, VERR_READ_ERROR },
    {    31, VERR_GENERAL_FAILURE },
    {    32, VERR_SHARING_VIOLATION },
    {    33, VERR_FILE_LOCK_VIOLATION },
    {    38, VERR_EOF },
    {    39, VERR_DISK_FULL },
    {    50, VERR_NOT_SUPPORTED },
    {    51, VERR_NET_IO_ERROR },
    {    52, VERR_NET_IO_ERROR },
    {    53, VERR_NET_HOST_NOT_FOUND },
    {    54, VERR_NET_OUT_OF_RESOURCES },
    {    55, VERR_NET_PATH_NOT_FOUND },
    {    56, VERR_NET_OUT_OF_RESOURCES },
    {    57, VERR_NET_IO_ERROR },
    {    58, VERR_NET_IO_ERROR },
    {    59, VERR_NET_IO_ERROR },
    {    60, VERR_NET_IO_ERROR },
    {    61, VERR_NET_PRINT_ERROR },
    {    62, VERR_NET_PRINT_ERROR },
    {    63, VERR_NET_PRINT_ERROR },
    {    64, VERR_NET_HOST_NOT_FOUND },
    {    65, VERR_NET_IO_ERROR },
    {    66, VERR_NET_IO_ERROR },
    {    67, VERR_NET_PATH_NOT_FOUND },
    {    68, VERR_NET_OUT_OF_RESOURCES },
    {    69, VERR_NET_OUT_OF_RESOURCES },
    {    70, VERR_NET_IO_ERROR },
    {    71, VERR_NET_IO_ERROR },
    {    72, VERR_NET_IO_ERROR },
    {    80, VERR_ALREADY_EXISTS },
    {    82, VERR_CANT_CREATE },
    {    84, VERR_NET_OUT_OF_RESOURCES },
    {    85, VERR_NET_IO_ERROR },
    {    86, VERR_NET_IO_ERROR },
    {    87, VERR_INVALID_PARAMETER },
    {    88, VERR_NET_IO_ERROR },
    {    89, VERR_MAX_PROCESSES_REACHED },
    {   100, VERR_TOO_MANY_SEMAPHORES },
    {   101, VERR_EXCL_SEM_ALREADY_OWNED },
    {   102, VERR_SEM_IS_SET },
    {   103, VERR_TOO_MANY_SEM_REQUESTS },
    {   105, VERR_SEM_OWNER_DIED },
    {   108, VERR_DRIVE_LOCKED },
    {   109, VERR_BROKEN_PIPE },
    {   110, VERR_OPEN_FAILED },
    {   111, VERR_BUFFER_OVERFLOW },
    {   112, VERR_DISK_FULL },
    {   113, VERR_NO_MORE_SEARCH_HANDLES },
    {   121, VERR_TIMEOUT },
    {   122, VERR_BUFFER_OVERFLOW },
    {   123, VERR_INVALID_NAME },
    {   126, VERR_MODULE_NOT_FOUND },
    {   127, VERR_SYMBOL_NOT_FOUND },
    {   130, VERR_INVALID_HANDLE },
    {   131, VERR_NEGATIVE_SEEK },
    {   132, VERR_SEEK_ON_DEVICE },
    {   145, VERR_DIR_NOT_EMPTY },
    {   156, VERR_SIGNAL_REFUSED },
    {   158, VERR_FILE_NOT_LOCKED },
    {   160, VERR_INVALID_PARAMETER },
    {   161, VERR_INVALID_NAME },
    {   162, VERR_SIGNAL_PENDING },
    {   164, VERR_MAX_THREADS_REACHED },
    {   167, VERR_FILE_LOCK_FAILED },
    {   183, VERR_ALREADY_EXISTS },
    {   187, VERR_SEM_NOT_FOUND },
    {   191, VERR_INVALID_EXE_SIGNATURE },
    {   193, VERR_BAD_EXE_FORMAT },
    {   203, VERR_ENV_VAR_NOT_FOUND },
    {   205, VERR_SIGNAL_REFUSED },
    {   206, VERR_FILENAME_TOO_LONG },
    {   209, VERR_SIGNAL_INVALID },
    {   230, VERR_BAD_PIPE },
    {   231, VERR_PIPE_BUSY },
    {   232, VERR_NO_DATA },
    {   233, VERR_PIPE_NOT_CONNECTED },
    {   234, VERR_MORE_DATA },
    {   258, VERR_TIMEOUT },
    {   267, VERR_NOT_A_DIRECTORY },
    {   288, VERR_NOT_OWNER },
    {   298, VERR_TOO_MANY_POSTS },
    {   487, VERR_INVALID_POINTER },
    {   535, VERR_PIPE_IO_ERROR },
    {   536, VERR_PIPE_IO_ERROR },
    {   577, VERR_INVALID_IMAGE_HASH },
    {   740, VERR_ELEVATION_REQUIRED },
    {   995, VERR_INTERRUPTED },
    {   998, VERR_INVALID_POINTER },
    {  1004, VERR_INVALID_PARAMETER },
    {  1005, VERR_MEDIA_NOT_RECOGNIZED },
    {  1053, VERR_TIMEOUT },
    {  1056, VERR_ALREADY_RUNNING },
    {  1060, VERR_NOT_FOUND },
    {  1113, VERR_NO_TRANSLATION },
    {  1121, VERR_TIMEOUT },
    {  1168, VERR_NOT_FOUND },
    {  1200, VERR_INVALID_NAME },
    {  1223, VERR_CANCELLED },
    {  1224, VERR_SHARING_VIOLATION },
    {  1272, VERR_AUTHENTICATION_FAILURE },
    {  1314, VERR_PRIVILEGE_NOT_HELD },
    {  1325, VERR_ACCOUNT_RESTRICTED },
    {  1326, VERR_AUTHENTICATION_FAILURE },
    {  1327, VERR_ACCOUNT_RESTRICTED },
    {  1330, VERR_ACCOUNT_RESTRICTED },
    {  1331, VERR_ACCOUNT_RESTRICTED },
    {  1392, VERR_BAD_EXE_FORMAT },
    {  1450, VERR_NO_MEMORY },
    {  1460, VERR_TIMEOUT },
    {  1705, VERR_INVALID_UUID_FORMAT },
    {  1788, VERR_AUTHENTICATION_FAILURE },
    {  1789, VERR_AUTHENTICATION_FAILURE },
    {  1812, VERR_NO_DATA },
    {  4390, VERR_NOT_SYMLINK },
    { 10004, VERR_INTERRUPTED },
    { 10009, VERR_INVALID_HANDLE },
    { 10013, VERR_ACCESS_DENIED },
    { 10014, VERR_INVALID_POINTER },
    { 10022, VERR_INVALID_PARAMETER },
    { 10024, VERR_TOO_MANY_OPEN_FILES },
    { 10035, VERR_TRY_AGAIN },
    { 10036, VERR_NET_IN_PROGRESS },
    { 10037, VERR_NET_ALREADY_IN_PROGRESS },
    { 10038, VERR_NET_NOT_SOCKET },
    { 10039, VERR_NET_DEST_ADDRESS_REQUIRED },
    { 10040, VERR_NET_MSG_SIZE },
    { 10041, VERR_NET_PROTOCOL_TYPE },
    { 10042, VERR_NET_PROTOCOL_NOT_AVAILABLE },
    { 10043, VERR_NET_PROTOCOL_NOT_SUPPORTED },
    { 10044, VERR_NET_SOCKET_TYPE_NOT_SUPPORTED },
    { 10045, VERR_NET_OPERATION_NOT_SUPPORTED },
    { 10046, VERR_NET_PROTOCOL_FAMILY_NOT_SUPPORTED },
    { 10047, VERR_NET_ADDRESS_FAMILY_NOT_SUPPORTED },
    { 10048, VERR_NET_ADDRESS_IN_USE },
    { 10049, VERR_NET_ADDRESS_NOT_AVAILABLE },
    { 10050, VERR_NET_DOWN },
    { 10051, VERR_NET_UNREACHABLE },
    { 10052, VERR_NET_CONNECTION_RESET },
    { 10053, VERR_NET_CONNECTION_ABORTED },
    { 10054, VERR_NET_CONNECTION_RESET_BY_PEER },
    { 10055, VERR_NET_NO_BUFFER_SPACE },
    { 10056, VERR_NET_ALREADY_CONNECTED },
    { 10057, VERR_NET_NOT_CONNECTED },
    { 10058, VERR_NET_SHUTDOWN },
    { 10059, VERR_NET_TOO_MANY_REFERENCES },
    { 10060, VERR_TIMEOUT },
    { 10061, VERR_NET_CONNECTION_REFUSED },
    { 10062, VERR_TOO_MANY_SYMLINKS },
    { 10063, VERR_FILENAME_TOO_LONG },
    { 10064, VERR_NET_HOST_DOWN },
    { 10065, VERR_NET_HOST_UNREACHABLE },
    { 10066, VERR_CANT_DELETE_DIRECTORY },
    { 10067, VERR_MAX_PROCESSES_REACHED },
    { 10069, VERR_DISK_FULL },
    { 10106, VERR_NET_PROVIDER_INIT_FAILED },
    { 11001, VERR_NET_HOST_NOT_FOUND },
    { 11002, VERR_TRY_AGAIN },
    { 11004, VERR_NET_ADDRESS_NOT_AVAILABLE },
};

// Evaluated by the compiler for the static_assert below. Each neighbouring pair must rise
// strictly, so a repeated number fails just as a row out of order does: the search at 447 could
// miss an out-of-order row, and with a duplicate the status returned would depend on where the
// halving lands.
constexpr bool rtErrWin32MapIsSorted()
{
    // Starting at 1 compares each row with the one before it; a table of one row passes without
    // any comparison.
    for (size_t i = 1; i < sizeof(g_aRTErrWin32Map) / sizeof(g_aRTErrWin32Map[0]); i++)
        if (g_aRTErrWin32Map[i - 1].uWin32 >= g_aRTErrWin32Map[i].uWin32)
            return false;
    return true;
}
// A table edit that breaks the order stops the build instead of yielding wrong statuses at run
// time.
static_assert(rtErrWin32MapIsSorted(), "the Win32 number table must be sorted and free of duplicates");

} /* namespace */

// Binary search over the sorted table, after two codes too large for its 16-bit column are tested
// directly.
int RTErrConvertFromWin32(uint32_t uNativeCode)
{
    /* The two foreign values are too big for the table. */
    if (uNativeCode == UINT32_C(0xc000042c))
        return VERR_PRIVILEGE_NOT_HELD;
    // These two values are tested before the search because no row can hold them; each has only
    // the status returned here.
    if (uNativeCode == UINT32_C(0x80090008))
        return VERR_CRYPT_UNSUPPORTED_ALGORITHM;

    // The search works on the half-open range [iLow, iHigh) of rows still possible; iHigh starts
    // one past the last row and is never read.
    size_t iLow  = 0;
    size_t iHigh = sizeof(g_aRTErrWin32Map) / sizeof(g_aRTErrWin32Map[0]);
    // Each pass shrinks the range, and an empty range means no row carries the code. For example,
    // with iLow 0 and iHigh 5, i is 2; a code above row 2 sets iLow to 3, i becomes 4; a code
    // below row 4 sets iHigh to 4, i becomes 3; if row 3 differs as well, the range empties and
    // the loop ends.
    while (iLow < iHigh)
    {
        // Adding half the distance to iLow avoids the sum iLow + iHigh, which could overflow
        // size_t; the result always lies inside [iLow, iHigh).
        size_t const i = iLow + (iHigh - iLow) / 2;
        // Widening the entry keeps the comparisons below on full 32-bit codes, so a large code is
        // never cut to its low 16 bits and matched by mistake.
        uint32_t const uEntry = g_aRTErrWin32Map[i].uWin32;
        // A hit ends the search at once; rows are unique, so only one row can match.
        if (uNativeCode == uEntry)
            return g_aRTErrWin32Map[i].rc;
        // A code below the entry rules out row i and everything after it; otherwise row i and
        // everything before it are ruled out, hence i + 1.
        if (uNativeCode < uEntry)
            iHigh = i;
        else
            iLow = i + 1;
    }
    // Reached for any code that falls between the rows or beyond them, such as 7, which lies
    // between the rows for 6 and 8. It is also reached for every code above 0xffff other than the
    // two tested first.
    return VERR_UNRESOLVED_ERROR;
}
