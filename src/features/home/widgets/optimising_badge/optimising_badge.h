// The state behind OptimisingBadge.qml: "Cleaning up…" while any copy is being
// built, and for a moment "Cleaned up" or "Original" when the version shown
// for the chart on screen switches. The first sighting of a chart, and
// switches of charts no longer on screen, announce nothing.
#pragma once

#include "features/home/enhance/enhanced_open.h"
#include "features/home/enhance/enhance_chart_source.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include "data/music/repositories/music_repository.h"

class OptimisingBadgeState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString chartKey READ chartKey WRITE setChartKey NOTIFY chartKeyChanged FINAL)
    Q_PROPERTY(MusicRepository *repository READ repository WRITE setRepository NOTIFY sourceChanged FINAL)
    Q_PROPERTY(qint64 fileId READ fileId WRITE setFileId NOTIFY sourceChanged FINAL)
    Q_PROPERTY(int flashDuration READ flashDuration WRITE setFlashDuration NOTIFY flashDurationChanged FINAL)
    // Empty when the badge takes no space.
    Q_PROPERTY(QString label READ label NOTIFY changed FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY changed FINAL)
public:
    explicit OptimisingBadgeState(QObject *parent = nullptr);

    // Follows the EnhanceStatus of its engine's root from the start.
    void classBegin() override;
    void componentComplete() override {}

    QString chartKey() const { return m_chartKey; }
    void setChartKey(const QString &key);
    MusicRepository *repository() const { return m_repository; }
    void setRepository(MusicRepository *repository);
    qint64 fileId() const { return m_fileId; }
    void setFileId(qint64 id);
    int flashDuration() const { return m_flash->interval(); }
    void setFlashDuration(int ms);
    // For readers over other databases (set before the chart key).
    void setSourceSha(SourceShaFn sourceSha);

    QString label() const;
    bool busy() const;
    std::optional<QString> sha() const { return m_sha; }

Q_SIGNALS:
    void chartKeyChanged();
    void sourceChanged();
    void flashDurationChanged();
    void changed();

private:
    // Forgets the chart at once; its successor is resolved by seed().
    void forget();
    void seed();
    void scheduleSeed();
    QCoro::Task<> resolve(quint64 generation, SourceShaFn sourceSha);
    void onShownChanged();

    QString m_chartKey;
    QPointer<EnhanceStatus> m_status;
    QPointer<MusicRepository> m_repository;
    qint64 m_fileId = -1;
    EnhanceChartSource m_source;
    SourceShaFn m_customSha;

    quint64 m_generation = 0;
    bool m_seedScheduled = false;
    std::optional<QString> m_sha;
    std::optional<ShownVersion> m_lastVersion;
    QString m_message;
    QTimer *m_flash;
};
