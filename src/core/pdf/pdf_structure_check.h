// Every PDF that comes from outside (an imported file, a stored chart, a
// download) is read here by qpdf before PDFium sees it: a page tree that loops,
// pages or objects beyond what any chart has, or a file too large to store are
// refused with a sentence for the user, so that no input can hold the render
// thread or the PDFium lock without bound.
#pragma once

#include "core/exceptions/app_exception.h"

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QMutex>
#include <QString>

#include <list>
#include <optional>

struct PdfLimits {
    // Larger than any real chart; SQLite stores at most 1,000,000,000 bytes a value.
    qint64 maxBytes = 250'000'000;
    int maxPages = 2000;
    qint64 maxObjects = 2'000'000;
    // A page tree deeper than this is damaged, not a chart (real ones have 2 to 4 levels).
    int maxTreeDepth = 64;
};

// A refusal: message() is a sentence about the chart for the user, detail()
// what the PDF library said, for the log.
class PdfRefusedException : public AppException {
public:
    enum class Reason { Damaged, Protected, TooLarge, TooManyPages, TooManyObjects, LoopedPages };
    PdfRefusedException(Reason reason, QString message, QString detail = {})
        : AppException(std::move(message)), m_reason(reason), m_detail(std::move(detail))
    {
    }
    QString typeName() const override { return QStringLiteral("PdfRefusedException"); }
    Reason reason() const { return m_reason; }
    const QString &detail() const { return m_detail; }

private:
    Reason m_reason;
    QString m_detail;
};

struct PdfStructure {
    int pageCount = 0;     // leaves of the page tree, each reference counted
    qint64 objectCount = 0; // entries of the cross-reference table
    // Each page's size in PDF points as PDFium reports it: the crop box within
    // the media box (both inherited down the tree), turned by the page's rotation.
    QList<QSizeF> pageSizes;
};

class PdfStructureCheck {
public:
    // Throws PdfRefusedException. Reads only the cross-reference table, the
    // page tree's nodes and the pages' boxes, so its cost grows with the page
    // count, not the size.
    static PdfStructure check(const QByteArray &pdf, const PdfLimits &limits = {});
    // Throws PdfRefusedException (TooLarge) when `bytes` is over the limit.
    static void checkSize(qint64 bytes, const PdfLimits &limits = {});
    static PdfRefusedException tooManyPages(int maxPages, QString detail = {});
    // "1.1 GB", "256 MB", "800 KB": sizes as the refusals state them.
    static QString sizeText(qint64 bytes);
};

// The structures of the bytes that passed the check, found again by their
// SHA-256, so that a chart opened again (another reading mode, a setlist's
// neighbour and back, the swap to an optimised copy) is not walked again.
// The most recent few are kept. Used from any thread.
class PdfCheckMemory {
public:
    // None when these bytes did not pass. The digest is taken only when
    // bytes of the same length passed, and is given up (none) once it has
    // taken longer than their check.
    std::optional<PdfStructure> remembered(const QByteArray &pdf);
    // Keeps the structure of bytes that passed PdfStructureCheck::check,
    // which took `checkNanoseconds`, unless their digest takes longer than
    // that (a large file of few objects, such as a scanned book: checking it
    // again is cheaper than knowing it again).
    void remember(const QByteArray &pdf, const PdfStructure &structure, qint64 checkNanoseconds);

    static constexpr int kKept = 32;

private:
    struct Passed {
        qint64 size = 0;
        QByteArray sha256;
        PdfStructure structure;
        qint64 checkNs = 0; // what the check took
    };
    QMutex m_mutex;
    std::list<Passed> m_passed; // front = most recent
};
