#include "core/pdf/pdf_structure_check.h"

#include <QElapsedTimer>
#include <QLocale>

#include "core/util/sha256.h"

#include <openssl/evp.h>

// qpdf's own smart pointers are std::shared_ptr throughout (no legacy PointerHolder).
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/JSON.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace {
using Reason = PdfRefusedException::Reason;

QString number(qint64 n) { return QLocale(QLocale::English).toString(n); }

[[noreturn]] void damaged(const QString &detail)
{
    throw PdfRefusedException(Reason::Damaged, QStringLiteral("This PDF is damaged and cannot be opened."), detail);
}

[[noreturn]] void tooManyPages(const PdfLimits &limits)
{
    throw PdfStructureCheck::tooManyPages(limits.maxPages);
}

// The attributes a page inherits from the nodes above it, as PDFium reads them:
// the nearest node that has the key gives its value, whatever its type.
struct Inherited {
    QPDFObjectHandle mediaBox;
    QPDFObjectHandle cropBox;
    QPDFObjectHandle rotate;

    Inherited below(QPDFObjectHandle &node) const
    {
        Inherited out = *this;
        if (node.hasKey("/MediaBox"))
            out.mediaBox = node.getKey("/MediaBox");
        if (node.hasKey("/CropBox"))
            out.cropBox = node.getKey("/CropBox");
        if (node.hasKey("/Rotate"))
            out.rotate = node.getKey("/Rotate");
        return out;
    }
};

struct Box {
    double left = 0, bottom = 0, right = 0, top = 0;
    bool isEmpty() const { return left >= right || bottom >= top; }
};

// Four numbers, normalised; anything else is an empty box.
Box boxOf(QPDFObjectHandle array)
{
    Box box;
    if (!array.isArray() || array.getArrayNItems() != 4)
        return box;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        QPDFObjectHandle item = array.getArrayItem(i);
        v[i] = item.isNumber() ? item.getNumericValue() : 0.0;
    }
    box = {std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
    return box;
}

QSizeF pageSize(Inherited page)
{
    Box media = boxOf(page.mediaBox);
    if (media.isEmpty())
        media = {0, 0, 612, 792}; // US Letter, as PDFium assumes
    Box crop = boxOf(page.cropBox);
    if (crop.isEmpty()) {
        crop = media;
    } else {
        crop = {std::max(crop.left, media.left), std::max(crop.bottom, media.bottom), std::min(crop.right, media.right),
                std::min(crop.top, media.top)};
        if (crop.left > crop.right || crop.bottom > crop.top)
            crop = {};
    }
    QSizeF size(float(crop.right - crop.left), float(crop.top - crop.bottom));
    int quarter = 0;
    if (page.rotate.isNumber()) {
        const double degrees = page.rotate.getNumericValue();
        if (std::abs(degrees) < 1e9)
            quarter = (int(degrees) / 90) % 4;
    }
    if (quarter % 2 != 0)
        size.transpose();
    return size;
}

// Walks the leaves of the page tree the way a viewer reaches them: every
// reference to a page is a page. Stops at the first inner node reached twice
// (a loop, or a subtree shared so that pages multiply) and as soon as the
// count is over the limit, so the walk is bounded by the limit, not the input.
// Returns the pages' sizes in order.
QList<QSizeF> walkPages(QPDFObjectHandle pages, const PdfLimits &limits)
{
    struct Node {
        QPDFObjectHandle object;
        int depth;
        Inherited inherited;
    };
    QList<QSizeF> sizes;
    std::vector<Node> stack{{pages, 0, {}}};
    std::set<QPDFObjGen> seen;
    qint64 count = 0;
    while (!stack.empty()) {
        Node node = std::move(stack.back());
        stack.pop_back();
        QPDFObjectHandle &object = node.object;
        if (!object.isDictionary())
            damaged(QStringLiteral("a page tree node is not a dictionary"));
        QPDFObjectHandle kids = object.getKey("/Kids");
        const Inherited inherited = node.inherited.below(object);
        if (!kids.isArray()) {
            // A page listed twice is shown twice; only the limit bounds those.
            if (++count > limits.maxPages)
                tooManyPages(limits);
            sizes.append(pageSize(inherited));
            continue;
        }
        if (object.isIndirect() && !seen.insert(object.getObjGen()).second)
            throw PdfRefusedException(Reason::LoopedPages,
                                      QStringLiteral("This PDF is damaged (its list of pages loops back on itself) "
                                                     "and cannot be opened."),
                                      QStringLiteral("page tree node %1 %2 R is reached twice")
                                          .arg(object.getObjGen().getObj())
                                          .arg(object.getObjGen().getGen()));
        // Viewers trust a node's stated count, so a large one is refused as
        // if the pages were there.
        QPDFObjectHandle stated = object.getKey("/Count");
        if (stated.isInteger() && stated.getIntValue() > limits.maxPages)
            tooManyPages(limits);
        if (node.depth >= limits.maxTreeDepth)
            damaged(QStringLiteral("the page tree is deeper than %1 levels").arg(limits.maxTreeDepth));
        const int n = kids.getArrayNItems();
        if (count + qint64(stack.size()) + n > qint64(limits.maxPages) * 4 + 64) {
            // More kids than pages could ever be allowed: no need to read them.
            tooManyPages(limits);
        }
        // Reversed, so that pages are met in document order.
        for (int i = n - 1; i >= 0; --i)
            stack.push_back({kids.getArrayItem(i), node.depth + 1, inherited});
    }
    return sizes;
}
// The SHA-256 of `bytes`, given up (empty) once it has taken longer than
// `budgetNs`: past that, checking the bytes again costs less than knowing them
// again (a scanned book of 77 MB digests in 200 ms and checks in 15). Empty
// too when the digest cannot be taken: then nothing is remembered or known.
QByteArray sha256Within(const QByteArray &bytes, qint64 budgetNs)
{
    QElapsedTimer clock;
    clock.start();
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return {};
    // A few milliseconds of digest between looks at the clock.
    constexpr qsizetype chunk = 4 * 1024 * 1024;
    for (qsizetype at = 0; at < bytes.size(); at += chunk) {
        if (EVP_DigestUpdate(ctx.get(), bytes.constData() + at, size_t(std::min(chunk, bytes.size() - at))) != 1)
            return {};
        if (clock.nsecsElapsed() > budgetNs)
            return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1 || length != 32)
        return {};
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}
} // namespace

PdfRefusedException PdfStructureCheck::tooManyPages(int maxPages, QString detail)
{
    return PdfRefusedException(Reason::TooManyPages,
                               QStringLiteral("This PDF has more than %1 pages, the most a chart can have.")
                                   .arg(number(maxPages)),
                               std::move(detail));
}

void PdfStructureCheck::checkSize(qint64 bytes, const PdfLimits &limits)
{
    if (bytes > limits.maxBytes)
        throw PdfRefusedException(Reason::TooLarge, QStringLiteral("This file is too large for a chart (%1; at most %2).")
                                                        .arg(sizeText(bytes), sizeText(limits.maxBytes)));
}

QString PdfStructureCheck::sizeText(qint64 bytes)
{
    const QLocale english(QLocale::English);
    if (bytes >= 1'000'000'000)
        return english.toString(double(bytes) / 1e9, 'f', 1) + QStringLiteral(" GB");
    if (bytes >= 1'000'000)
        return english.toString(qRound64(double(bytes) / 1e6)) + QStringLiteral(" MB");
    return english.toString(qMax<qint64>(1, qRound64(double(bytes) / 1e3))) + QStringLiteral(" KB");
}

PdfStructure PdfStructureCheck::check(const QByteArray &pdf, const PdfLimits &limits)
{
    checkSize(pdf.size(), limits);
    PdfStructure structure;
    try {
        QPDF qpdf;
        qpdf.setSuppressWarnings(true);
        qpdf.processMemoryFile("chart", pdf.constData(), size_t(pdf.size()));
        structure.objectCount = qint64(qpdf.getXRefTable().size());
        if (structure.objectCount > limits.maxObjects)
            throw PdfRefusedException(Reason::TooManyObjects,
                                      QStringLiteral("This PDF is too complex to open (more than %1 objects).")
                                          .arg(number(limits.maxObjects)));
        QPDFObjectHandle pages = qpdf.getRoot().getKey("/Pages");
        structure.pageSizes = walkPages(pages, limits);
        structure.pageCount = int(structure.pageSizes.size());
    } catch (const PdfRefusedException &) {
        throw;
    } catch (const QPDFExc &e) {
        if (e.getErrorCode() == qpdf_e_password)
            throw PdfRefusedException(Reason::Protected,
                                      QStringLiteral("This PDF is protected by a password and cannot be opened."),
                                      QString::fromStdString(e.what()));
        damaged(QString::fromStdString(e.what()));
    } catch (const std::exception &e) {
        damaged(QString::fromStdString(e.what()));
    }
    if (structure.pageCount == 0)
        throw PdfRefusedException(Reason::Damaged, QStringLiteral("This PDF has no pages."));
    return structure;
}

std::optional<PdfStructure> PdfCheckMemory::remembered(const QByteArray &pdf)
{
    // Only bytes of a length that passed can be known, and the digest is worth
    // taking only for as long as the dearest of their checks would take.
    qint64 budgetNs = -1;
    {
        QMutexLocker lock(&m_mutex);
        for (const Passed &p : m_passed) {
            if (p.size == pdf.size())
                budgetNs = std::max(budgetNs, p.checkNs);
        }
    }
    if (budgetNs < 0)
        return std::nullopt;
    const QByteArray sha = sha256Within(pdf, budgetNs);
    if (sha.isEmpty())
        return std::nullopt;
    QMutexLocker lock(&m_mutex);
    for (auto it = m_passed.begin(); it != m_passed.end(); ++it) {
        if (it->size == pdf.size() && it->sha256 == sha) {
            m_passed.splice(m_passed.begin(), m_passed, it);
            return m_passed.front().structure;
        }
    }
    return std::nullopt;
}

void PdfCheckMemory::remember(const QByteArray &pdf, const PdfStructure &structure, qint64 checkNanoseconds)
{
    // Bytes whose digest costs more than their check are simply checked again.
    const QByteArray sha = sha256Within(pdf, checkNanoseconds);
    if (sha.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    m_passed.remove_if([&](const Passed &p) { return p.sha256 == sha; });
    m_passed.push_front(Passed{pdf.size(), sha, structure, checkNanoseconds});
    while (m_passed.size() > size_t(kKept))
        m_passed.pop_back();
}
