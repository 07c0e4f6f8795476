/*
 * kelb-pack: writes a copy of a stub image whose resource tree holds the
 * stub's own resources and the ones added. One writer for every front end
 * and test.
 */
#ifndef KELB_PACK_PE_WRITE_H
#define KELB_PACK_PE_WRITE_H

#include "pe-resources.h"
#include "progress.h"

#include <functional>
#include <string>
#include <vector>

class PeResourceWriter
{
public:
    /** Opens and checks the stub and reads its resources. */
    bool open(const std::string &StubPath, KP_ERROR &Err);

    const KpFile                 &stub() const { return *m_pStub; }
    const std::vector<RES_ENTRY> &stubResources() const { return m_StubEntries; }

    const PE_IMAGE               &image() const { return m_Img; }

    /** Leaves out the stub's resources the predicate picks (a resource that
     * is replaced). */
    void removeStubResources(const std::function<bool(const RES_ENTRY &)> &fnPick);

    /** The image's time stamp (the COFF header's TimeDateStamp); without
     * it, the stub's is kept. */
    void setTimeStamp(uint32_t uTime) { m_fTimeStamp = true; m_uTimeStamp = uTime; }

    /** Adds a resource; a file range must stay as it is until write(). */
    void add(RES_ENTRY Entry) { m_Added.push_back(std::move(Entry)); }

    /** Writes the image to OutPath: into a new file beside it that takes the
     * name only when complete, so a failure leaves no output behind. The
     * progress, if given, follows the bytes written. */
    bool write(const std::string &OutPath, KP_ERROR &Err, KpProgress *pProgress = nullptr);

private:
    std::shared_ptr<KpFile> m_pStub;
    PE_IMAGE               m_Img;
    std::vector<RES_ENTRY> m_StubEntries;
    std::vector<RES_ENTRY> m_Added;
    bool                   m_fTimeStamp = false;
    uint32_t               m_uTimeStamp = 0;
};

#endif
