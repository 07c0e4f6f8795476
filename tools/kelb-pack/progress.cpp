/* kelb-pack: progress of long work on a terminal. */
#include "progress.h"

#include <cstdio>
#include <unistd.h>

// Whether anything is ever drawn is decided once here, from standard error being a terminal at
// construction.
KpProgress::KpProgress(std::string What)
    : m_What(std::move(What)), m_fEnabled(isatty(STDERR_FILENO) == 1)
{
}

KpProgress::~KpProgress()
{
    finish();
}

void KpProgress::start(uint64_t cbTotal)
{
    m_cbTotal = cbTotal;
    m_cbDone  = 0;
    // -1 is no percentage, so the first draw() after start() always writes, even at 0%.
    m_iShown  = -1;
    draw();
}

void KpProgress::advance(uint64_t cb)
{
    m_cbDone += cb;
    draw();
}

void KpProgress::draw()
{
    if (!m_fEnabled)
        return;
    /* Redrawn only when the percentage changes: a hundred writes at most. */
    int const iPercent = m_cbTotal ? (int)(m_cbDone * 100 / m_cbTotal) : 100;
    // A total of zero shows as 100%; 3 MiB done of 12 gives 25.
    if (iPercent == m_iShown)
        return;
    m_iShown = iPercent;
    std::fprintf(stderr, "\rkelb-pack: %s: %3d%% (%.1f of %.1f MiB)", m_What.c_str(), iPercent,
                 (double)m_cbDone / (1 << 20), (double)m_cbTotal / (1 << 20));
    std::fflush(stderr);
    m_fDrawn = true;
}

void KpProgress::finish()
{
    // m_fDrawn is cleared after the newline, so finish() followed by the destructor ends the line
    // once.
    if (m_fDrawn)
    {
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    m_fDrawn = false;
}
