/* Basic definitions shared by every part of the Tulo runtime. */
#ifndef TULO_CDEFS_H
#define TULO_CDEFS_H

#include <stddef.h>
#include <stdint.h>

/** The tag a heap request carries: its source file where an allocator could
 * report it. The Windows heap keeps no tags, so Windows builds pass an empty
 * one instead of carrying every source path in the image. */
#ifndef RT_MEM_TAG
# ifdef _WIN32
#  define RT_MEM_TAG ""
# else
#  define RT_MEM_TAG __FILE__
# endif
#endif

#ifdef __cplusplus
# define RT_C_DECLS_BEGIN extern "C" {
# define RT_C_DECLS_END   }
#else
# define RT_C_DECLS_BEGIN
# define RT_C_DECLS_END
#endif

/** Number of elements of an array. */
#define RT_ELEMENTS(a) (sizeof(a) / sizeof((a)[0]))
/** Offset of a member in a record, as size_t. */
#define RT_UOFFSETOF(a_Type, a_Member) ((size_t)__builtin_offsetof(a_Type, a_Member))
/** The record that holds a member, from the member's address. */
#define RT_FROM_MEMBER(a_pMember, a_Type, a_Member) \
    ((a_Type *)(void *)((char *)(a_pMember) - RT_UOFFSETOF(a_Type, a_Member)))

/** The smaller of two values (each evaluated twice). */
#define RT_MIN(a, b) ((a) < (b) ? (a) : (b))

/** Size of the guard zone at either end of the address space. */
#define RT_PTR_GUARD_ZONE 4096u

/** A pointer is valid when it lies outside the first and last 4096 bytes of
 * the address space: pointer + 4096, modulo the pointer width, is at least 8192. */
#define RT_VALID_PTR(p) ((uintptr_t)(p) + RT_PTR_GUARD_ZONE >= 2 * RT_PTR_GUARD_ZONE)

/** Process exit codes of tools and of the launcher. */
typedef enum RTEXITCODE
{
    RTEXITCODE_SUCCESS = 0,
    RTEXITCODE_FAILURE = 1,
    RTEXITCODE_SYNTAX  = 2,
    RTEXITCODE_INIT    = 3
} RTEXITCODE;

#endif
