// The state behind the full-page reader view: spreads of one or two pages,
// which spread is current, turns by one page (into the neighbouring chart at a
// chart's edges), the tap grid and the drag decision. QML lays out and draws.
#pragma once

#include "features/home/pdf/reader_load_controller.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

class SetlistHorizontalPdfViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ReaderLoadController *controller READ controller WRITE setController NOTIFY controllerChanged FINAL)
    // The whole window decides two-up; the view's own size places the pages.
    Q_PROPERTY(qreal windowWidth READ windowWidth WRITE setWindowWidth NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal windowHeight READ windowHeight WRITE setWindowHeight NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal viewWidth READ viewWidth WRITE setViewWidth NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal viewHeight READ viewHeight WRITE setViewHeight NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal devicePixelRatio READ devicePixelRatio WRITE setDevicePixelRatio NOTIFY layoutChanged FINAL)
    Q_PROPERTY(bool twoUp READ twoUp NOTIFY layoutChanged FINAL)
    Q_PROPERTY(int spreadCount READ spreadCount NOTIFY layoutChanged FINAL)
    Q_PROPERTY(int currentSpread READ currentSpread NOTIFY currentSpreadChanged FINAL)
    // Pages of the current spread (from 0); -1 for none.
    Q_PROPERTY(int leftPage READ leftPage NOTIFY currentSpreadChanged FINAL)
    Q_PROPERTY(int rightPage READ rightPage NOTIFY currentSpreadChanged FINAL)
    Q_PROPERTY(qreal pageBoxWidth READ pageBoxWidth NOTIFY currentSpreadChanged FINAL)
public:
    enum TapAction { NoAction, ToggleControls, TurnBack, TurnForward };
    Q_ENUM(TapAction)
    enum DragTurn { NoTurn, Forward, Back };
    Q_ENUM(DragTurn)

    explicit SetlistHorizontalPdfViewState(QObject *parent = nullptr);

    // Two pages fitted to the window's height fit next to each other.
    static bool isTwoUp(qreal windowWidth, qreal windowHeight, qreal pageAspect);
    static int spreadCountFor(int pages, bool twoUp);
    // {first, second} page of spread i (from 0); second is -1 when alone.
    static std::pair<int, int> pagesOfSpread(int spread, int pages, bool twoUp);
    // x and y as fractions of the view, each clamped to 0..1.
    static TapAction tapActionAt(qreal fx, qreal fy);
    // Distance and velocity in logical pixels (per second); right is positive.
    static DragTurn dragTurn(qreal distance, qreal velocity);

    ReaderLoadController *controller() const { return m_controller; }
    void setController(ReaderLoadController *controller);
    qreal windowWidth() const { return m_windowWidth; }
    void setWindowWidth(qreal w);
    qreal windowHeight() const { return m_windowHeight; }
    void setWindowHeight(qreal h);
    qreal viewWidth() const { return m_viewWidth; }
    void setViewWidth(qreal w);
    qreal viewHeight() const { return m_viewHeight; }
    void setViewHeight(qreal h);
    qreal devicePixelRatio() const { return m_dpr; }
    void setDevicePixelRatio(qreal dpr);

    bool twoUp() const;
    int spreadCount() const;
    int lastSpread() const { return std::max(0, spreadCount() - 1); }
    int currentSpread() const { return m_currentSpread; }
    int leftPage() const;
    int rightPage() const;
    qreal pageBoxWidth() const;

    Q_INVOKABLE void turnForward();
    Q_INVOKABLE void turnBack();
    // Turn keys on key-down turn (repeats do not); true when the event is consumed.
    Q_INVOKABLE bool keyPressed(int key, bool autoRepeat);
    Q_INVOKABLE bool keyReleased(int key);
    Q_INVOKABLE void tap(qreal x, qreal y);
    Q_INVOKABLE void dragStarted();
    Q_INVOKABLE void dragMoved(qreal dx);
    Q_INVOKABLE void dragEnded(qreal velocity);
    Q_INVOKABLE void goToNextFileOnly();
    Q_INVOKABLE void goToPrevFileOnly();

Q_SIGNALS:
    void controllerChanged();
    void layoutChanged();
    void currentSpreadChanged();
    void readerToggleControlsNotification();
    void readerUserInteractionNotification();

private:
    PdfDocumentRef *readyDocument() const;
    int pageCount() const;
    void onDocumentChanged();
    void relayout();
    void setCurrentSpread(int spread);
    void moveToNextChart();
    void moveToPreviousChart();
    void prefetchNeighbourSpreads();

    QPointer<ReaderLoadController> m_controller;
    QPointer<PdfDocumentRef> m_watched;
    QMetaObject::Connection m_docConnection;
    qreal m_windowWidth = 0;
    qreal m_windowHeight = 0;
    qreal m_viewWidth = 0;
    qreal m_viewHeight = 0;
    qreal m_dpr = 1;
    int m_currentSpread = 0;
    qreal m_dragDistance = 0;
    QString m_laidOutName;
    bool m_laidOut = false;
    std::optional<int> m_spreadForNextChart;
    bool m_openAtEnd = false;
    std::optional<int> m_restoreSpread;
};
