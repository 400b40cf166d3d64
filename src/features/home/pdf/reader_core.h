// What a full-screen reader holds whichever sequence of charts it reads: the
// loader that hands its page view the bytes of each chart, the reading mode
// and the store that keeps it, the position in the sequence and what the
// overlay and the page view read of the sequence (its count and names, the
// title, whether the bars stay, the key that starts a fresh page view) and the
// chart on screen as the optimisation controls know it (its key and where they
// reach it). The view model of each reader owns one and is its
// ChartSequenceSource and publishes it as `reader` (the home page's controller
// passes it on); the menu and the badge follow it.
#pragma once

#include "features/home/enhance/enhance_chart_source.h"
#include "features/home/models/pdf_view_variant.h"
#include "features/home/pdf/chart_loader.h"
#include "features/home/pdf/reader_position.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The sequence a reader reads, as its owner knows it. Read again whenever the
// owner tells the core it changed.
class ChartSequenceSource {
public:
    virtual ~ChartSequenceSource() = default;

    virtual int chartCount() const = 0;
    virtual QStringList chartNames() const = 0;
    // The overlay's title and whether its bars stay up.
    virtual QString overlayTitle() const = 0;
    virtual bool pinned() const = 0;
    // Names the chart on screen for the optimisation controls.
    virtual QString chartKey() const = 0;
    // Where they reach the chart on screen: its SHA, database and bytes. The
    // functions may reach back into the owner later (and read what it still
    // has to read).
    virtual EnhanceChartSource chartSource() = 0;
    // A new value makes the host build a fresh page view ("": none).
    virtual QString viewKey() const = 0;
};

class ReaderCore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a reader's view model")
    Q_PROPERTY(QString viewKey READ viewKey NOTIFY viewChanged FINAL)
    Q_PROPERTY(ChartLoader *loader READ loader NOTIFY viewChanged FINAL)
    // The chart on screen. A fresh page view starts here and its turns move it.
    Q_PROPERTY(ReaderPosition *position READ position CONSTANT FINAL)
    Q_PROPERTY(int index READ index NOTIFY changed FINAL)
    Q_PROPERTY(int count READ count NOTIFY changed FINAL)
    Q_PROPERTY(QStringList names READ names NOTIFY changed FINAL)
    Q_PROPERTY(QString overlayTitle READ overlayTitle NOTIFY changed FINAL)
    Q_PROPERTY(bool pinned READ pinned NOTIFY changed FINAL)
    Q_PROPERTY(QString chartKey READ chartKey NOTIFY changed FINAL)
    Q_PROPERTY(int variant READ variantValue NOTIFY changed FINAL)
public:
    explicit ReaderCore(ChartSequenceSource &source, QObject *parent = nullptr);

    QString viewKey() const { return m_source.viewKey(); }
    ChartLoader *loader() const { return m_loader; }
    ReaderPosition *position() const { return m_position; }
    int index() const { return m_position->index(); }
    int count() const { return m_source.chartCount(); }
    QStringList names() const { return m_source.chartNames(); }
    QString overlayTitle() const { return m_source.overlayTitle(); }
    bool pinned() const { return m_source.pinned(); }
    QString chartKey() const { return m_source.chartKey(); }
    // Read when the controls (re)load for the key: the chart on screen then.
    EnhanceChartSource chartSource() const { return m_source.chartSource(); }
    PdfViewVariant variant() const { return m_variant; }
    int variantValue() const { return int(m_variant); }

    // A loader over `load` takes the place of the one held (none for an empty
    // function); the page view that used the old one goes with the next
    // viewRenewed().
    void replaceLoader(ChartLoader::LoadFn load);
    // The reading mode the user chose: held from now on, over whatever a read
    // of the store still brings. True if it was another one. The owner tells
    // the change.
    bool chooseVariant(PdfViewVariant variant);
    // The mode a read of the store brought: held unless the user chose one in
    // this reader meanwhile. True if the mode held changed.
    bool adoptStoredVariant(PdfViewVariant stored);

    // The reading mode's store in the protected store of the root that serves
    // `object`; a save outlives the call that starts it.
    static PdfViewVariantStore variantStore(const QObject *object);

    // The owner's sequence changed: every property but the view is read again.
    void notifyChanged() { Q_EMIT changed(); }
    // The view key (and with it the loader) may have changed.
    void viewRenewed() { Q_EMIT viewChanged(); }

Q_SIGNALS:
    void changed();
    void viewChanged();

private:
    ChartSequenceSource &m_source;
    ReaderPosition *m_position;
    QPointer<ChartLoader> m_loader;
    PdfViewVariant m_variant = kDefaultPdfViewVariant;
    bool m_variantChosen = false;
};
