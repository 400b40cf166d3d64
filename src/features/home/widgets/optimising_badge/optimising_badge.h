// The state behind OptimisingBadge.qml: "Cleaning up…" while any copy is being
// built, and for a moment "Cleaned up" or "Original" when the version shown
// for the chart on the reader's screen switches. The first sighting of a chart, and
// switches of charts no longer on screen, announce nothing.
#pragma once

#include "features/home/enhance/enhanced_open.h"
#include "features/home/pdf/reader_core.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class OptimisingBadgeState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The reader whose chart on screen the badge watches.
    Q_PROPERTY(ReaderCore *reader READ reader WRITE setReader NOTIFY readerChanged FINAL)
    // The reader's key of that chart ("" without a reader).
    Q_PROPERTY(QString chartKey READ chartKey NOTIFY chartKeyChanged FINAL)
    Q_PROPERTY(int flashDuration READ flashDuration WRITE setFlashDuration NOTIFY flashDurationChanged FINAL)
    // Empty when the badge takes no space.
    Q_PROPERTY(QString label READ label NOTIFY changed FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY changed FINAL)
public:
    explicit OptimisingBadgeState(QObject *parent = nullptr);

    // Follows the EnhanceStatus of its engine's root from the start.
    void classBegin() override;
    void componentComplete() override {}

    ReaderCore *reader() const { return m_reader; }
    void setReader(ReaderCore *reader);
    QString chartKey() const { return m_chartKey; }
    int flashDuration() const { return m_flash->interval(); }
    void setFlashDuration(int ms);

    QString label() const;
    bool busy() const;
    std::optional<QString> sha() const { return m_sha; }

Q_SIGNALS:
    void readerChanged();
    void chartKeyChanged();
    void flashDurationChanged();
    void changed();

private:
    // Takes the reader's chart key; a new one is seen afresh.
    void followReader();
    // Forgets the chart at once; its successor is resolved by seed().
    void forget();
    void seed();
    void scheduleSeed();
    QCoro::Task<> resolve(quint64 generation, SourceShaFn sourceSha);
    void onShownChanged();

    QPointer<ReaderCore> m_reader;
    QString m_chartKey;
    QPointer<EnhanceStatus> m_status;

    quint64 m_generation = 0;
    bool m_seedScheduled = false;
    std::optional<QString> m_sha;
    std::optional<ShownVersion> m_lastVersion;
    QString m_message;
    QTimer *m_flash;
};
