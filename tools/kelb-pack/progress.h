/* kelb-pack: progress of long work, shown on a terminal only. */
#ifndef KELB_PACK_PROGRESS_H
#define KELB_PACK_PROGRESS_H

#include <cstdint>
#include <string>

/** A one-line percentage on standard error, redrawn in place as the bytes go
 * by. Quiet when standard error is not a terminal, so that scripts and logs
 * see only the results and the errors. */
class KpProgress
{
public:
    /** What is being done, for example "packing 'Setup.exe'". */
    explicit KpProgress(std::string What);
    ~KpProgress();
    KpProgress(const KpProgress &) = delete;
    KpProgress &operator=(const KpProgress &) = delete;

    /** Whether anything is shown: standard error is a terminal. */
    bool enabled() const { return m_fEnabled; }

    void start(uint64_t cbTotal);
    void advance(uint64_t cb);
    /** Ends the line, so that what follows (a result, an error) starts on
     * its own; called by the destructor if not before. */
    void finish();

private:
    void draw();

    std::string m_What;
    bool        m_fEnabled;
    bool        m_fDrawn = false;
    uint64_t    m_cbTotal = 0;
    uint64_t    m_cbDone = 0;
    int         m_iShown = -1;  /**< the percentage on the screen */
};

#endif
