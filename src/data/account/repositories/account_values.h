// Small rules about account values that the account's rooms share.
#pragma once

#include "data/account/models/ensemble.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace account_values {

// The server sends "" for a value it does not have.
inline std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

inline bool isBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

inline QSet<QString> idsOf(const QList<Ensemble> &ensembles)
{
    QSet<QString> ids;
    for (const Ensemble &e : ensembles)
        ids.insert(e.id());
    return ids;
}

} // namespace account_values
