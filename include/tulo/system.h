/* The host system: its NT version and product type, as runtime
 * initialisation recorded them. */
#ifndef TULO_SYSTEM_H
#define TULO_SYSTEM_H

#include <tulo/cdefs.h>
#include <tulo/types.h>

RT_C_DECLS_BEGIN

/** An NT version as one number that compares as versions do: major version
 * in bits 52 to 63, minor version (12 bits) in bits 40 to 51, build number in
 * bits 0 to 31. */
#define RTSYSTEM_MAKE_NT_VERSION(a_uMajor, a_uMinor, a_uBuild) \
    (  ((uint64_t)(a_uMajor) << 52) \
     | ((uint64_t)((a_uMinor) & UINT32_C(0xfff)) << 40) \
     | (uint32_t)(a_uBuild))
#define RTSYSTEM_NT_VERSION_GET_MAJOR(a_uNtVer)  ((uint32_t)((a_uNtVer) >> 52))
#define RTSYSTEM_NT_VERSION_GET_MINOR(a_uNtVer)  ((uint32_t)((a_uNtVer) >> 40) & UINT32_C(0xfff))
#define RTSYSTEM_NT_VERSION_GET_BUILD(a_uNtVer)  ((uint32_t)(a_uNtVer))

/** Product types: a desktop (workstation), a domain controller, a server. */
#define RTSYSTEM_PRODUCT_TYPE_WORKSTATION       UINT8_C(1)
#define RTSYSTEM_PRODUCT_TYPE_DOMAIN_CONTROLLER UINT8_C(2)
#define RTSYSTEM_PRODUCT_TYPE_SERVER            UINT8_C(3)

/** The NT version of the host (RTSYSTEM_MAKE_NT_VERSION form); 0 before
 * runtime initialisation. */
uint64_t RTSystemGetNtVersion(void);
/** The product type of the host (RTSYSTEM_PRODUCT_TYPE_XXX); 0 before
 * runtime initialisation. */
uint8_t  RTSystemGetNtProductType(void);

RT_C_DECLS_END

#endif
