// What the states behind the reader's page views share: following the load
// controller and the document it puts on screen, the view's size, the turn
// keys, taps that turn or show and hide the bars, and the moves into the
// neighbouring charts (a chart reached backwards opens at its end). Each view
// adds its own layout, position and gestures.
#pragma once

#include "features/home/pdf/reader_load_controller.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <utility>

class ReaderPageViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the common part of the reader's page view states")
    Q_PROPERTY(ReaderLoadController *controller READ controller WRITE setController NOTIFY controllerChanged FINAL)
    Q_PROPERTY(qreal viewWidth READ viewWidth WRITE setViewWidth NOTIFY viewSizeChanged FINAL)
    Q_PROPERTY(qreal viewHeight READ viewHeight WRITE setViewHeight NOTIFY viewSizeChanged FINAL)
    Q_PROPERTY(qreal devicePixelRatio READ devicePixelRatio WRITE setDevicePixelRatio NOTIFY viewSizeChanged FINAL)
public:
    enum TapAction { NoAction, ToggleControls, TurnBack, TurnForward };
    Q_ENUM(TapAction)

    // The tap grid of the page views, x and y as fractions of the view (each
    // clamped to 0..1): the top and bottom tenths show or hide the bars, the
    // left and right quarters turn, the middle of the rest shows or hides.
    static TapAction gridTapAction(qreal fx, qreal fy);

    ReaderLoadController *controller() const { return m_controller; }
    void setController(ReaderLoadController *controller);
    qreal viewWidth() const { return m_viewWidth; }
    void setViewWidth(qreal w);
    qreal viewHeight() const { return m_viewHeight; }
    void setViewHeight(qreal h);
    qreal devicePixelRatio() const { return m_dpr; }
    void setDevicePixelRatio(qreal dpr);

    // Turn keys turn on key-down (repeats do not); true when the event is consumed.
    Q_INVOKABLE bool keyPressed(int key, bool autoRepeat);
    Q_INVOKABLE bool keyReleased(int key);
    // A tap in view coordinates.
    Q_INVOKABLE void tap(qreal x, qreal y);
    // A chart the caller chose (the picker): shown from its start.
    Q_INVOKABLE void showChart(int index);
    // The user asked for the neighbouring chart itself (the turn zones around
    // a chart that cannot be shown).
    Q_INVOKABLE void goToNextFile();
    Q_INVOKABLE void goToPrevFile();

Q_SIGNALS:
    void controllerChanged();
    void viewSizeChanged();
    void readerToggleControlsNotification();
    void readerUserInteractionNotification();

protected:
    explicit ReaderPageViewState(QObject *parent = nullptr);

    // The controller's document once it is open; null before.
    PdfDocumentRef *readyDocument() const;
    int readyPageCount() const;

    // A turn the user made by a key or a tap: tells of the interaction and turns.
    virtual void userTurn(bool forward) = 0;
    // Whether the chart on screen can be turned through now (its document is
    // open, and laid out where the view needs that first).
    virtual bool readyToTurn() const { return readyDocument() != nullptr; }
    // The view has become ready to turn: turns asked for before run now.
    void turnsCanRun();
    virtual TapAction tapAction(qreal fx, qreal fy) const { return gridTapAction(fx, fy); }
    // The document on screen, or its status, changed.
    virtual void relayout() = 0;
    // The controller put another document on screen (or none).
    virtual void documentChanged() { relayout(); }
    // Connections of the view's own to a controller just set.
    virtual void followController(ReaderLoadController *controller) {}
    virtual void viewResized() {}

    bool hasNeighbour(int step) const;
    // Moves to the chart `step` (+1 or -1) away, when there is one.
    void moveToNeighbour(int step);
    // A turn by `step` (+1 or -1) from `place` of the places 0..`last` of the
    // chart on screen (its spreads, its half-page positions): to the next
    // place, or past the first or last into the neighbouring chart. Nothing
    // before the document is open.
    template <typename SetPlace>
    void turnWithinChart(int step, int place, int last, SetPlace setPlace)
    {
        if (!readyDocument())
            return;
        if (step > 0 ? place < last : place > 0)
            setPlace(place + step);
        else
            moveToNeighbour(step);
    }
    // Whether the chart just reached is to open at its end; asked once.
    bool takeOpenAtEnd() { return std::exchange(m_openAtEnd, false); }
    // Draws `page` ahead at the size of a box of `logical` size on this view.
    void prefetchPage(const PdfDocumentRef *doc, int page, QSizeF logical) const;

private:
    void onDocumentChanged();
    void setViewDimension(qreal &member, qreal value);
    // A turn by key or tap. While the chart is still loading or its document
    // still opening it waits: the press of a page-turn pedal that comes just
    // after the last turn, before the chart is there, turns all the same.
    void requestTurn(bool forward);
    void runPendingTurns();

    QPointer<ReaderLoadController> m_controller;
    qreal m_viewWidth = 0;
    qreal m_viewHeight = 0;
    qreal m_dpr = 1;
    QPointer<PdfDocumentRef> m_watched;
    QMetaObject::Connection m_docConnection;
    bool m_openAtEnd = false;
    // Turns asked for while the chart was not ready: forward ones count up,
    // back ones down.
    int m_pendingTurns = 0;
    bool m_pendingQueued = false;
};
