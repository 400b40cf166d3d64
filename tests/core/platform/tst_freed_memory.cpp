// Buffers of a drawn page's size go back to the system when they are freed,
// whichever thread had them, however many smaller blocks live between them.
#include "core/platform/freed_memory.h"

#include <QImage>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAMBREL_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TAMBREL_OWN_ALLOCATOR 1
#endif

class TestFreedMemory : public QObject {
    Q_OBJECT

#if defined(__GLIBC__)
    // What the heaps hold freed (not returned to the system), in MiB.
    static double freeHeldMib() { return double(mallinfo2().fordblks) / (1024.0 * 1024.0); }
#endif

private Q_SLOTS:
    void initTestCase()
    {
#if defined(TAMBREL_OWN_ALLOCATOR) || !defined(__GLIBC__)
        QSKIP("the sanitizer's allocator (or not glibc's) serves this build: nothing of glibc's to check");
#endif
        mapLargeBuffersOnTheirOwn();
    }

    void freedPagesLeaveNothingInTheHeaps_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("onAThread");
        // A page of "Full page" two up, of "Scroll" at fit width, a strip, the
        // clean-up's grey page at 225 dpi.
        QTest::newRow("full page, ui thread") << 764 << 1080 << false;
        QTest::newRow("scroll page, render thread") << 1920 << 2715 << true;
        QTest::newRow("strip, render thread") << 1920 << 256 << true;
        QTest::newRow("clean-up page, worker") << 1860 << 2631 << true;
    }
    void freedPagesLeaveNothingInTheHeaps()
    {
#if defined(__GLIBC__)
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, onAThread);
        const double before = freeHeldMib();
        // A freed buffer larger than all others first: left to itself glibc
        // then serves every smaller one from the heap.
        { QImage(2000, 3000, QImage::Format_ARGB32).fill(Qt::white); }
        auto work = [&] {
            std::vector<QImage> pages;
            std::vector<std::unique_ptr<char[]>> between; // what lives on: notes, objects of the scene
            for (int i = 0; i < 12; ++i) {
                pages.emplace_back(width, height, QImage::Format_ARGB32);
                pages.back().fill(Qt::white);
                between.emplace_back(new char[96]);
            }
            pages.clear();
            return between;
        };
        std::vector<std::unique_ptr<char[]>> kept;
        if (onAThread) {
            std::unique_ptr<QThread> thread(QThread::create([&] { kept = work(); }));
            thread->start();
            QVERIFY(thread->wait());
        } else {
            kept = work();
        }
        // 12 pages are 23 to 240 MiB: none of it may stay held.
        QVERIFY2(freeHeldMib() - before < 8, qPrintable(QStringLiteral("%1 MiB held").arg(freeHeldMib() - before)));
#endif
    }
};

QTEST_GUILESS_MAIN(TestFreedMemory)
#include "tst_freed_memory.moc"
