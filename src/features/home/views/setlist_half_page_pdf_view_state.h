// The state behind the half-page reader view: the position in half pages
// within the chart on screen, the turns by half a page (into the neighbouring
// chart at a chart's first and last position), the tap columns and the fling
// decision. QML draws the two halves.
#pragma once

#include "features/home/models/half_page_layout.h"
#include "features/home/pdf/reader_load_controller.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class SetlistHalfPagePdfViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ReaderLoadController *controller READ controller WRITE setController NOTIFY controllerChanged FINAL)
    Q_PROPERTY(qreal viewWidth READ viewWidth WRITE setViewWidth NOTIFY viewSizeChanged FINAL)
    Q_PROPERTY(qreal viewHeight READ viewHeight WRITE setViewHeight NOTIFY viewSizeChanged FINAL)
    Q_PROPERTY(qreal devicePixelRatio READ devicePixelRatio WRITE setDevicePixelRatio NOTIFY viewSizeChanged FINAL)
    Q_PROPERTY(int position READ position NOTIFY positionChanged FINAL)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY positionChanged FINAL)
    Q_PROPERTY(int topPage READ topPage NOTIFY positionChanged FINAL)
    Q_PROPERTY(int bottomPage READ bottomPage NOTIFY positionChanged FINAL)
    Q_PROPERTY(bool divider READ divider NOTIFY positionChanged FINAL)
public:
    enum TapAction { ToggleControls, TurnBack, TurnForward };
    Q_ENUM(TapAction)

    explicit SetlistHalfPagePdfViewState(QObject *parent = nullptr);

    // rx = x / width, clamped to 0..1; the height plays no part.
    static TapAction tapActionAt(qreal fx);
    static constexpr qreal kFlingSpeed = 150;

    ReaderLoadController *controller() const { return m_controller; }
    void setController(ReaderLoadController *controller);
    qreal viewWidth() const { return m_viewWidth; }
    void setViewWidth(qreal w);
    qreal viewHeight() const { return m_viewHeight; }
    void setViewHeight(qreal h);

    qreal devicePixelRatio() const { return m_dpr; }
    void setDevicePixelRatio(qreal dpr);
    int position() const { return m_position; }
    int pageCount() const;
    HalfPageLayout layout() const { return HalfPageLayout::forPos(m_position, pageCount()); }
    int topPage() const { return layout().top; }
    int bottomPage() const { return layout().bottom; }
    bool divider() const { return layout().divider; }

    Q_INVOKABLE void turnForward();
    Q_INVOKABLE void turnBackward();
    Q_INVOKABLE void goToNextFile();
    Q_INVOKABLE void goToPrevFile();
    Q_INVOKABLE bool keyPressed(int key, bool autoRepeat);
    Q_INVOKABLE bool keyReleased(int key);
    Q_INVOKABLE void tap(qreal x, qreal y);
    Q_INVOKABLE void dragStarted();
    // Horizontal speed at the release, logical pixels per second (right is positive).
    Q_INVOKABLE void dragEnded(qreal velocity);
    // A chart the caller chose (the picker): shown from its first page.
    Q_INVOKABLE void showChart(int index);

Q_SIGNALS:
    void controllerChanged();
    void viewSizeChanged();
    void positionChanged();
    void readerToggleControlsNotification();
    void readerUserInteractionNotification();

private:
    PdfDocumentRef *readyDocument() const;
    void onDocumentChanged();
    void relayout();
    void setPosition(int position);
    // Draws the pages of the neighbouring positions ahead, so a turn shows at once.
    void prefetchNeighbourPages();

    QPointer<ReaderLoadController> m_controller;
    QPointer<PdfDocumentRef> m_watched;
    QMetaObject::Connection m_docConnection;
    qreal m_viewWidth = 0;
    qreal m_viewHeight = 0;
    qreal m_dpr = 1;
    int m_position = 0;
    QString m_shownName;
    bool m_openAtEnd = false;
};
