/*
 * Certificates for the machine stores. The step has its place in the run
 * sequence already; adding the certificates comes with the certificate
 * blocks, and until then the step adds nothing and succeeds.
 */
#include "KelbStub.h"

int StubInstallCertificates(const STUB_SETTINGS *pSettings)
{
    (void)pSettings;
    return 0;
}
