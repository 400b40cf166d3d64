// State of the plan and usage page: the ensemble's usage and then its plan,
// fetched one after the other, with the figures as the page shows them.
#pragma once

#include "features/account/viewmodels/screen_failure.h"
#include "data/api/ensemble_api.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <optional>

class AccountViewModel;

namespace plan_format {
// A byte count: "∞" when negative, "1.5 GB" from 1024 MB on, "5.0 MB" below
// 10 MB, "15 MB" from there.
QString bytes(qint64 count);
// A count limit: "∞" when negative, else the whole number.
QString limit(qint64 count);
} // namespace plan_format

class EnsemblePlanViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString ensembleId READ ensembleId WRITE setEnsembleId NOTIFY ensembleIdChanged FINAL)
    // Loading, Content, or Error with the failure of the last load (see screen_failure.h).
    Q_PROPERTY(ScreenKind::Kind state READ state NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged FINAL)
    Q_PROPERTY(ScreenKind::Failure errorKind READ errorKind NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString currentPlanName READ currentPlanName NOTIFY stateChanged FINAL)
    // Three rows {label, figures, progress (0..1, or -1 for the endless bar)}.
    Q_PROPERTY(QVariantList usageRows READ usageRows NOTIFY stateChanged FINAL)
    // One entry per offered tier {name, limits, current}, in the server's order.
    Q_PROPERTY(QVariantList tiers READ tiers NOTIFY stateChanged FINAL)

public:
    // QML's: the account of its engine's root, from classBegin() on.
    explicit EnsemblePlanViewModel(QObject *parent = nullptr);
    EnsemblePlanViewModel(std::shared_ptr<AccountViewModel> account, QObject *parent);

    void classBegin() override;
    void componentComplete() override {}

    QString ensembleId() const { return m_ensembleId; }
    void setEnsembleId(const QString &id);
    ScreenKind::Kind state() const { return m_screen.kind(); }
    QString errorMessage() const { return m_screen.failure().message; }
    ScreenKind::Failure errorKind() const { return m_screen.failure().kind; }
    QString currentPlanName() const;
    QVariantList usageRows() const;
    QVariantList tiers() const;

    QCoro::Task<> reload();
    Q_INVOKABLE void start();

    static QVariantMap usageRow(const QString &label, qint64 used, qint64 limit, bool bytes = false);
    static QString tierLimits(const TierInfo &tier);

Q_SIGNALS:
    void ensembleIdChanged();
    void stateChanged();

private:
    std::shared_ptr<AccountViewModel> m_account;
    QString m_ensembleId;
    std::optional<EnsembleUsage> m_usage;
    std::optional<SubscriptionInfo> m_plan;
    ScreenStatus m_screen;
    int m_generation = 0;
};
