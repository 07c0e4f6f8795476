/* The ring buffer: size rules, markers, wrapping, the order of a drain,
 * the loss marker, and a change of size that keeps the latest text. */
#include "log-test-util.h"

#include <string>

namespace {

std::string g_strDrained;

void tstCollect(PRTLOGGER, const char *pch, size_t cch)
{
    g_strDrained.append(pch, cch);
}

std::string tstDrain(PRTLOGGER pLogger)
{
    g_strDrained.clear();
    rtLogRingBufDrain(pLogger, tstCollect);
    return g_strDrained;
}

/** A text of cch characters that shows its position. */
std::string tstText(size_t cch, char chFirst = 'A')
{
    std::string str;
    for (size_t i = 0; i < cch; i++)
        str += (char)(chFirst + (char)(i % 26));
    return str;
}

const uint32_t g_cbCap = RTLOG_RINGBUF_MIN_SIZE - 32;

TEST(LogRingBuf, SizeRules)
{
    static const struct { uint64_t cbIn; uint32_t cbOut; } s_aCases[] =
    {
        { 0, 0x80000 }, { 1, 0x1000 }, { 4095, 0x1000 }, { 4096, 0x1000 }, { 4097, 0x1040 },
        { 0x40000000, 0x40000000 }, { 0x40000001, 0x40000000 }, { UINT64_MAX, 0x40000000 },
    };
    for (const auto &Case : s_aCases)
        EXPECT_EQ(rtLogRingBufSize(Case.cbIn), Case.cbOut) << Case.cbIn;
}

TEST(LogRingBuf, MarkersAndWrap)
{
    TstLogRecord Rec;
    ASSERT_EQ(rtLogRingBufAlloc(Rec.pLogger, RTLOG_RINGBUF_MIN_SIZE), VINF_SUCCESS);
    const char *pch = Rec.pLogger->pchRingBuf;
    EXPECT_EQ(memcmp(pch, "START RING BUF\0\0", 16), 0);
    EXPECT_EQ(memcmp(&pch[RTLOG_RINGBUF_MIN_SIZE - 16], "\0\0\0END RING BUF\0", 16), 0);

    /* Nearly full, drained; then a text that wraps comes out whole, once. */
    std::string const strFirst = tstText(g_cbCap - 10);
    rtLogRingBufWrite(Rec.pLogger, strFirst.data(), strFirst.size());
    EXPECT_EQ(tstDrain(Rec.pLogger), strFirst);
    EXPECT_EQ(tstDrain(Rec.pLogger), "");
    std::string const strWrap = tstText(30, 'a');
    rtLogRingBufWrite(Rec.pLogger, strWrap.data(), strWrap.size());
    EXPECT_EQ(Rec.pLogger->offRingBufWrite, 20u);
    EXPECT_EQ(tstDrain(Rec.pLogger), strWrap);

    /* The markers survive the wrap. */
    EXPECT_EQ(memcmp(pch, "START RING BUF\0\0", 16), 0);
    EXPECT_EQ(memcmp(&pch[RTLOG_RINGBUF_MIN_SIZE - 16], "\0\0\0END RING BUF\0", 16), 0);
}

TEST(LogRingBuf, OverwrittenTextIsMarkedAndTheRestComesOldestFirst)
{
    TstLogRecord Rec;
    ASSERT_EQ(rtLogRingBufAlloc(Rec.pLogger, RTLOG_RINGBUF_MIN_SIZE), VINF_SUCCESS);
    std::string const strAll = tstText(g_cbCap + 50);
    /* In pieces, so that the ring wraps in the middle of a write. */
    for (size_t off = 0; off < strAll.size(); off += 97)
        rtLogRingBufWrite(Rec.pLogger, &strAll[off], std::min<size_t>(97, strAll.size() - off));
    EXPECT_EQ(tstDrain(Rec.pLogger), "\n*FLUSH RING BUF*\n" + strAll.substr(50));
    EXPECT_EQ(tstDrain(Rec.pLogger), "");

    /* One write longer than the ring keeps its end. */
    std::string const strHuge = tstText(3 * g_cbCap + 7, 'a');
    rtLogRingBufWrite(Rec.pLogger, strHuge.data(), strHuge.size());
    EXPECT_EQ(tstDrain(Rec.pLogger), "\n*FLUSH RING BUF*\n" + strHuge.substr(strHuge.size() - g_cbCap));
}

TEST(LogRingBuf, ResizeKeepsTheLatestText)
{
    TstLogRecord Rec;
    ASSERT_EQ(rtLogRingBufAlloc(Rec.pLogger, 2 * RTLOG_RINGBUF_MIN_SIZE), VINF_SUCCESS);
    uint32_t const cbBigCap = 2 * RTLOG_RINGBUF_MIN_SIZE - 32;

    /* Growing keeps everything, flushed or not, and what was flushed stays so. */
    std::string const strOld = tstText(1000);
    rtLogRingBufWrite(Rec.pLogger, strOld.data(), strOld.size());
    EXPECT_EQ(tstDrain(Rec.pLogger), strOld);
    std::string const strNew = tstText(500, 'a');
    rtLogRingBufWrite(Rec.pLogger, strNew.data(), strNew.size());
    ASSERT_EQ(rtLogRingBufAlloc(Rec.pLogger, 4 * RTLOG_RINGBUF_MIN_SIZE), VINF_SUCCESS);
    EXPECT_EQ(tstDrain(Rec.pLogger), strNew);

    /* Shrinking below the unflushed text loses its oldest part, and says so. */
    std::string const strMany = tstText(cbBigCap);
    rtLogRingBufWrite(Rec.pLogger, strMany.data(), strMany.size());
    ASSERT_EQ(rtLogRingBufAlloc(Rec.pLogger, RTLOG_RINGBUF_MIN_SIZE), VINF_SUCCESS);
    EXPECT_EQ(Rec.pLogger->cbRingBuf, RTLOG_RINGBUF_MIN_SIZE);
    std::string const strDrained = tstDrain(Rec.pLogger);
    std::string const strMarker = "\n*FLUSH RING BUF*\n";
    ASSERT_GE(strDrained.size(), strMarker.size());
    EXPECT_EQ(strDrained.substr(0, strMarker.size()), strMarker);
    /* What follows the marker is the newest text, in order, ending with the last byte written. */
    std::string const strRest = strDrained.substr(strMarker.size());
    ASSERT_FALSE(strRest.empty());
    EXPECT_EQ(strRest, strMany.substr(strMany.size() - strRest.size()));
    EXPECT_EQ(memcmp(Rec.pLogger->pchRingBuf, "START RING BUF\0\0", 16), 0);

    EXPECT_EQ(rtLogRingBufAlloc(Rec.pLogger, 100), VERR_OUT_OF_RANGE);
}

} /* namespace */
