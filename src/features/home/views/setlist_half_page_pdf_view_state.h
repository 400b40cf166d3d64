// The state behind the half-page reader view: the position in half pages
// within the chart on screen, the turns by half a page (into the neighbouring
// chart at a chart's first and last position), the tap columns and the fling
// decision. QML draws the two halves.
#pragma once

#include "features/home/models/half_page_layout.h"
#include "features/home/views/reader_page_view_state.h"

class SetlistHalfPagePdfViewState : public ReaderPageViewState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int position READ position NOTIFY positionChanged FINAL)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY positionChanged FINAL)
    Q_PROPERTY(int topPage READ topPage NOTIFY positionChanged FINAL)
    Q_PROPERTY(int bottomPage READ bottomPage NOTIFY positionChanged FINAL)
    Q_PROPERTY(bool divider READ divider NOTIFY positionChanged FINAL)
public:
    explicit SetlistHalfPagePdfViewState(QObject *parent = nullptr);

    static constexpr qreal kFlingSpeed = 150;

    int position() const { return m_position; }
    int pageCount() const { return readyPageCount(); }
    HalfPageLayout layout() const { return HalfPageLayout::forPos(m_position, pageCount()); }
    int topPage() const { return layout().top; }
    int bottomPage() const { return layout().bottom; }
    bool divider() const { return layout().divider; }

    Q_INVOKABLE void dragStarted();
    // Horizontal speed at the release, logical pixels per second (right is positive).
    Q_INVOKABLE void dragEnded(qreal velocity);

Q_SIGNALS:
    void positionChanged();

protected:
    void userTurn(bool forward) override;
    // Columns only: the left and right 30 % turn, the middle shows or hides the bars.
    TapAction tapAction(qreal fx, qreal fy) const override;
    void relayout() override;

private:
    // By half a page, into the neighbouring chart past the first or last position.
    void turn(int step);
    void setPosition(int position);
    // Draws the pages of the neighbouring positions ahead, so a turn shows at once.
    void prefetchNeighbourPages();

    int m_position = 0;
    QString m_shownName;
};
