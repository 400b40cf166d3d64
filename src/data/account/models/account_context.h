// The working account context: the personal library or one known ensemble.
// Equality is kind + ensemble id only, so re-publishing the current ensemble
// with fresher details never rebuilds the account scope.
#pragma once

#include "core/util/display_text.h"
#include "data/account/models/ensemble.h"

#include <QHash>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

enum class AccountContextKind { local, ensemble };

QString toString(AccountContextKind kind);

class AccountContext {
    Q_GADGET
    QML_VALUE_TYPE(accountContext)
    Q_PROPERTY(bool isEnsemble READ isEnsemble CONSTANT FINAL)
    Q_PROPERTY(bool hasEnsemble READ hasEnsemble CONSTANT FINAL)
    Q_PROPERTY(Ensemble ensemble READ ensembleOrEmpty CONSTANT FINAL)
    Q_PROPERTY(QString ensembleId READ ensembleId CONSTANT FINAL)
    Q_PROPERTY(QString key READ key CONSTANT FINAL)
    Q_PROPERTY(QString text READ shownText CONSTANT FINAL)
public:
    AccountContext() = default;
    static AccountContext personal() { return AccountContext(); }
    static AccountContext forEnsemble(Ensemble ensemble)
    {
        return AccountContext(AccountContextKind::ensemble, std::move(ensemble));
    }
    AccountContext(AccountContextKind kind, std::optional<Ensemble> ensemble)
        : m_kind(kind), m_ensemble(std::move(ensemble))
    {
    }

    AccountContextKind kind() const { return m_kind; }
    const std::optional<Ensemble> &ensemble() const { return m_ensemble; }
    bool isEnsemble() const { return m_kind == AccountContextKind::ensemble; }
    bool hasEnsemble() const { return m_ensemble.has_value(); }
    Ensemble ensembleOrEmpty() const { return m_ensemble.value_or(Ensemble()); }
    // "" without an ensemble.
    QString ensembleId() const { return m_ensemble ? m_ensemble->id() : QString(); }
    // One text per distinct context (equal contexts give equal keys).
    QString key() const;
    // "Local mode"; else the ensemble's name, or "Ensemble" without one.
    Q_INVOKABLE QString toString() const;
    // The same in its display form (core/util/display_text.h), as QML reads it.
    QString shownText() const { return displayText(toString()); }

    friend bool operator==(const AccountContext &a, const AccountContext &b)
    {
        return a.m_kind == b.m_kind && a.m_ensemble.has_value() == b.m_ensemble.has_value() &&
               (!a.m_ensemble || a.m_ensemble->id() == b.m_ensemble->id());
    }
    friend bool operator!=(const AccountContext &a, const AccountContext &b) { return !(a == b); }

private:
    AccountContextKind m_kind = AccountContextKind::local;
    std::optional<Ensemble> m_ensemble;
};

size_t qHash(const AccountContext &context, size_t seed = 0);

Q_DECLARE_METATYPE(AccountContext)
