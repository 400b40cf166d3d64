// The arithmetic of the half-page reading mode: which page's top half fills the
// upper half of the reader and which page's bottom half the lower at a
// position (counted in half pages), and the size a page is drawn at so that
// one of its halves fills a half slot.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

class HalfPageLayout {
    Q_GADGET
    Q_PROPERTY(int top MEMBER top CONSTANT FINAL)
    Q_PROPERTY(int bottom MEMBER bottom CONSTANT FINAL)
    Q_PROPERTY(bool divider MEMBER divider CONSTANT FINAL)
public:
    int top = 0;
    int bottom = 0;
    bool divider = false;

    // The last position of a chart of `pages` pages: its last page whole.
    static int lastPosition(int pages) { return 2 * std::max(pages - 1, 0); }
    static HalfPageLayout forPos(int position, int pages);
    QString toString() const;
    bool operator==(const HalfPageLayout &) const = default;
};

class HalfPageGeometry {
    Q_GADGET
    Q_PROPERTY(qreal width MEMBER width CONSTANT FINAL)
    Q_PROPERTY(qreal height MEMBER height CONSTANT FINAL)
public:
    qreal width = 0;
    qreal height = 0;

    // aspect = page height / page width. The full slot width, unless the page
    // would then be taller than two half slots.
    static HalfPageGeometry fit(qreal aspect, qreal halfSlotHeight, qreal slotWidth);
    QString toString() const;
};

// For QML: the two functions above.
class HalfPageMath : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // Holds no state: QML makes one per engine.
    explicit HalfPageMath(QObject *parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE static HalfPageLayout forPos(int position, int pages) { return HalfPageLayout::forPos(position, pages); }
    Q_INVOKABLE static HalfPageGeometry fit(qreal aspect, qreal halfSlotHeight, qreal slotWidth)
    {
        return HalfPageGeometry::fit(aspect, halfSlotHeight, slotWidth);
    }
};
