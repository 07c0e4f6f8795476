/*
 * Certificates for the machine stores: the timestamp root that older Windows
 * versions need to check our timestamp signatures, and in silent runs the
 * publisher's code-signing certificates, so that an unattended installation
 * never stops at a question about the publisher. The store operations report
 * their failures on standard error, for logs; the run sequence's message
 * tells the user.
 */
#include "KelbStub.h"
#include "KelbStubLazy.h"

#include <tulo/err.h>
#include <tulo/mem.h>
#include <tulo/message.h>
#include <tulo/sha256.h>
#include <tulo/string.h>
#include <tulo/system.h>

#include <windows.h>
#include <wincrypt.h>

/** What the certificate blocks are: X.509 in DER. */
#define STUB_CERT_ENCODING (X509_ASN_ENCODING | PKCS_7_ASN_ENCODING)
static_assert(STUB_CERT_ENCODING == 0x10001, "certificate encoding");
static_assert(CERT_SYSTEM_STORE_LOCAL_MACHINE == 0x20000, "local machine store location");

static PCCERT_CONTEXT stubCertCreateContext(const uint8_t *pbCert, uint32_t cbCert)
{
#ifdef KELB_STUB_TEST_SEAMS
    /* A damaged block: the system parses it and says what is wrong. */
    if (StubTestCertFails(STUBTESTCERTOP_CONTEXT))
        cbCert /= 2;
#endif
    return STUB_LAZY(Crypt32, CertCreateCertificateContext)(STUB_CERT_ENCODING, pbCert, cbCert);
}

static HCERTSTORE stubCertOpenSystemStore(uint32_t fLocation, PCRTUTF16 pwszStoreName)
{
#ifdef KELB_STUB_TEST_SEAMS
    /* As for a user without the rights to change the machine's stores. */
    if (StubTestCertFails(STUBTESTCERTOP_OPEN))
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return NULL;
    }
#endif
    /* Without the open-existing flag a store that is missing is made. */
    return STUB_LAZY(Crypt32, CertOpenStore)(CERT_STORE_PROV_SYSTEM_W, STUB_CERT_ENCODING, 0 /*hCryptProv*/,
                                              fLocation & ~(DWORD)CERT_STORE_OPEN_EXISTING_FLAG, pwszStoreName);
}

static BOOL stubCertAddToStore(HCERTSTORE hStore, PCCERT_CONTEXT pCtx)
{
#ifdef KELB_STUB_TEST_SEAMS
    if (StubTestCertFails(STUBTESTCERTOP_ADD))
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
#endif
    /* An equal certificate already there is replaced: that is success. */
    return STUB_LAZY(Crypt32, CertAddCertificateContextToStore)(hStore, pCtx, CERT_STORE_ADD_REPLACE_EXISTING,
                                                                NULL /*ppStoreContext*/);
}

bool StubAddCertToStore(uint32_t fLocation, const char *pszStoreName, const uint8_t *pbCert, uint32_t cbCert)
{
#ifdef KELB_STUB_TEST_SEAMS
    StubTestCertBegin();
#endif
    PCCERT_CONTEXT const pCtx = stubCertCreateContext(pbCert, cbCert);
    if (!pCtx)
    {
        RTMsgError("Unable to get certificate context: %d", (int)GetLastError());
        return false;
    }

    bool fAdded = false;
    PRTUTF16 pwszStoreName = nullptr;
    int const rc = RTStrToUtf16(pszStoreName, &pwszStoreName);
    HCERTSTORE const hStore = RT_SUCCESS(rc) ? stubCertOpenSystemStore(fLocation, pwszStoreName) : NULL;
    if (hStore)
    {
        fAdded = stubCertAddToStore(hStore, pCtx) != FALSE;
        if (!fAdded)
            RTMsgError("Unable to install certificate: %d", (int)GetLastError());
        STUB_LAZY(Crypt32, CertCloseStore)(hStore, CERT_CLOSE_STORE_CHECK_FLAG);
    }
    else
        RTMsgError("Unable to open certificates store: %d", (int)GetLastError());
    RTMemFree(pwszStoreName);
    STUB_LAZY(Crypt32, CertFreeCertificateContext)(pCtx);
    if (fAdded && StubRunLogIsOpen())
    {
        uint8_t abDigest[RTSHA256_HASH_SIZE];
        char    szDigest[RTSHA256_DIGEST_LEN + 1];
        RTSha256(pbCert, cbCert, abDigest);
        RTSha256ToString(abDigest, szDigest, sizeof(szDigest));
        StubRunLog("Certificate with SHA-256 %s added to the %s store \"%s\"", szDigest,
                   fLocation == CERT_SYSTEM_STORE_LOCAL_MACHINE ? "local machine" : "system", pszStoreName);
    }
    return fAdded;
}

/** The product type, or the one a test build plays. */
static uint8_t stubProductType(void)
{
#ifdef KELB_STUB_TEST_SEAMS
    int const iTestType = StubTestProductType();
    if (iTestType >= 0)
        return (uint8_t)iTestType;
#endif
    return RTSystemGetNtProductType();
}

bool StubIsDesktopWin10OrLater(void)
{
    /* The product type decides only from 10.0 on: a server or domain
       controller of any version gets the root. */
    if (RTSystemGetNtVersion() < RTSYSTEM_MAKE_NT_VERSION(10, 0, 0))
        return false;
    return stubProductType() == RTSYSTEM_PRODUCT_TYPE_WORKSTATION;
}

int StubInstallCertificates(const STUB_SETTINGS *pSettings)
{
    if (   pSettings->fInstallTimestampCA
        && (pSettings->fForceTimestampCA || !StubIsDesktopWin10OrLater())
        && !StubAddCertToStore(CERT_SYSTEM_STORE_LOCAL_MACHINE, "Root", g_StubTimestampCACert.pb,
                               g_StubTimestampCACert.cb))
        return StubShowError("Failed add the legacy Windows timestamp CA to the root certificate store.");

    /* A person installing is asked about the publisher by the system; only
       an unattended run trusts it in advance. */
    if (pSettings->fInstallCertificates && g_fSilent)
        for (unsigned i = 0; i < RT_ELEMENTS(g_aStubPublisherCerts); i++)
            if (!StubAddCertToStore(CERT_SYSTEM_STORE_LOCAL_MACHINE, "TrustedPublisher", g_aStubPublisherCerts[i].pb,
                                    g_aStubPublisherCerts[i].cb))
                return StubShowError("Failed to add our certificate(s) to trusted publisher store.");
    return 0;
}
