// The state behind AppRoot: waits for the account repository and tells the
// root when the account scope must be built anew (only when the working
// context really changes).
#pragma once

#include "data/account/repositories/account_repository.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

class AppRootController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged FINAL)
    Q_PROPERTY(AccountRepository *repository READ repository NOTIFY readyChanged FINAL)
    // Changes whenever the account scope has to be rebuilt.
    Q_PROPERTY(int scopeGeneration READ scopeGeneration NOTIFY scopeGenerationChanged FINAL)
    Q_PROPERTY(QString contextKey READ contextKey NOTIFY scopeGenerationChanged FINAL)

public:
    explicit AppRootController(QObject *parent = nullptr);

    bool ready() const { return m_repository; }
    AccountRepository *repository() const { return m_repository.data(); }
    int scopeGeneration() const { return m_scopeGeneration; }
    QString contextKey() const;

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void readyChanged();
    void scopeGenerationChanged();

private:
    QCoro::Task<> load();
    void attach(AccountRepository *repository);

    QPointer<AccountRepository> m_repository;
    int m_scopeGeneration = 0;
    // The key of the context the current scope was built for.
    QString m_builtKey;
};
