// The state behind the full-page reader view: spreads of one or two pages,
// which spread is current, turns by one page (into the neighbouring chart at a
// chart's edges), the tap grid and the drag decision. QML lays out and draws.
#pragma once

#include "features/home/views/reader_page_view_state.h"

#include <optional>

class SetlistHorizontalPdfViewState : public ReaderPageViewState {
    Q_OBJECT
    QML_ELEMENT
    // The whole window decides two-up; the view's own size places the pages.
    Q_PROPERTY(qreal windowWidth READ windowWidth WRITE setWindowWidth NOTIFY layoutChanged FINAL)
    Q_PROPERTY(qreal windowHeight READ windowHeight WRITE setWindowHeight NOTIFY layoutChanged FINAL)
    Q_PROPERTY(bool twoUp READ twoUp NOTIFY layoutChanged FINAL)
    Q_PROPERTY(int spreadCount READ spreadCount NOTIFY layoutChanged FINAL)
    Q_PROPERTY(int currentSpread READ currentSpread NOTIFY currentSpreadChanged FINAL)
    // Pages of the current spread (from 0); -1 for none.
    Q_PROPERTY(int leftPage READ leftPage NOTIFY currentSpreadChanged FINAL)
    Q_PROPERTY(int rightPage READ rightPage NOTIFY currentSpreadChanged FINAL)
    Q_PROPERTY(qreal pageBoxWidth READ pageBoxWidth NOTIFY currentSpreadChanged FINAL)
public:
    enum DragTurn { NoTurn, Forward, Back };
    Q_ENUM(DragTurn)

    explicit SetlistHorizontalPdfViewState(QObject *parent = nullptr);

    // Two pages fitted to the window's height fit next to each other.
    static bool isTwoUp(qreal windowWidth, qreal windowHeight, qreal pageAspect);
    static int spreadCountFor(int pages, bool twoUp);
    // {first, second} page of spread i (from 0); second is -1 when alone.
    static std::pair<int, int> pagesOfSpread(int spread, int pages, bool twoUp);
    // Distance and velocity in logical pixels (per second); right is positive.
    static DragTurn dragTurn(qreal distance, qreal velocity);

    qreal windowWidth() const { return m_windowWidth; }
    void setWindowWidth(qreal w);
    qreal windowHeight() const { return m_windowHeight; }
    void setWindowHeight(qreal h);

    bool twoUp() const;
    int spreadCount() const;
    int lastSpread() const { return std::max(0, spreadCount() - 1); }
    int currentSpread() const { return m_currentSpread; }
    int leftPage() const;
    int rightPage() const;
    qreal pageBoxWidth() const;

    Q_INVOKABLE void dragStarted();
    Q_INVOKABLE void dragMoved(qreal dx);
    Q_INVOKABLE void dragEnded(qreal velocity);

Q_SIGNALS:
    void layoutChanged();
    void currentSpreadChanged();

protected:
    void userTurn(bool forward) override;
    void relayout() override;
    void documentChanged() override;
    void followController(ReaderLoadController *controller) override;
    void viewResized() override;

private:
    void setWindowDimension(qreal &member, qreal value);
    // By one spread, into the neighbouring chart past the first or last.
    void turn(int step);
    void setCurrentSpread(int spread);
    void prefetchNeighbourSpreads();

    qreal m_windowWidth = 0;
    qreal m_windowHeight = 0;
    int m_currentSpread = 0;
    qreal m_dragDistance = 0;
    QString m_laidOutName;
    bool m_laidOut = false;
    std::optional<int> m_restoreSpread;
};
