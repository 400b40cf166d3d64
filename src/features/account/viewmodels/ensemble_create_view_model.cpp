/*
 * Holds the state of a three-step wizard (steps 0 to 2) that ends in an ensemble draft. The
 * setters signal only on a real change, while each edit of the parts builds a new list and passes
 * it through publishParts(), which keeps m_parts and the row model in step. canGoNext() gates both
 * the steps and create(), which turns the collected values into the draft. makeDraft() is the form
 * of create() that QML can await.
 */
#include "features/account/viewmodels/ensemble_create_view_model.h"

#include <QPointer>

#include <QUuid>

#include <algorithm>

EnsembleCreateViewModel::EnsembleCreateViewModel(QObject *parent)
    : QObject(parent), m_partRows(new ContentRowsModel({"partId", "name"}, this))
{
    // Both computed values follow every value they read.
    connect(this, &EnsembleCreateViewModel::stepChanged, this, &EnsembleCreateViewModel::canGoNextChanged);
    // E-mail and avatar have no such connection because canGoNext() does not read them.
    connect(this, &EnsembleCreateViewModel::nameChanged, this, &EnsembleCreateViewModel::canGoNextChanged);
    connect(this, &EnsembleCreateViewModel::partsChanged, this, &EnsembleCreateViewModel::canGoNextChanged);
    connect(this, &EnsembleCreateViewModel::templateQueryChanged, this,
            &EnsembleCreateViewModel::filteredTemplatesChanged);
}

QString EnsembleCreateViewModel::newId()
{
    // A random (version 4) UUID; it names a row of the wizard only.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Judges the current step only: step 0 needs a name that is more than spaces, step 1 asks for
// nothing, and the last step needs at least one part.
bool EnsembleCreateViewModel::canGoNext() const
{
    switch (m_step) {
    case 0:
        return !m_name.trimmed().isEmpty();
    case 1:
        return true;
    default:
        return !m_parts.isEmpty();
    }
}

QList<EnsembleTemplate> EnsembleCreateViewModel::filteredTemplates() const
{
    // Lowercased and trimmed to match the lowercased names, so " BIG" finds a template named "Big
    // Band"; a query of spaces alone lists them all.
    const QString query = m_templateQuery.toLower().trimmed();
    if (query.isEmpty())
        return ensembleTemplates();
    QList<EnsembleTemplate> out;
    for (const EnsembleTemplate &t : ensembleTemplates()) {
        if (t.name().toLower().contains(query))
            out.append(t);
    }
    return out;
}

void EnsembleCreateViewModel::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    Q_EMIT nameChanged();
}

void EnsembleCreateViewModel::setEmail(const QString &email)
{
    if (m_email == email)
        return;
    m_email = email;
    Q_EMIT emailChanged();
}

void EnsembleCreateViewModel::setAvatarPath(std::optional<QString> path)
{
    if (m_avatarPath == path)
        return;
    m_avatarPath = std::move(path);
    Q_EMIT avatarPathChanged();
}

void EnsembleCreateViewModel::setAvatarPathText(const QString &path)
{
    // A text property cannot carry "no value", so the empty string stands for no picture here.
    setAvatarPath(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
}

void EnsembleCreateViewModel::setTemplateQuery(const QString &query)
{
    if (m_templateQuery == query)
        return;
    m_templateQuery = query;
    Q_EMIT templateQueryChanged();
}

void EnsembleCreateViewModel::setParts(QList<EnsemblePart> parts)
{
    publishParts(std::move(parts));
}

void EnsembleCreateViewModel::publishParts(QList<EnsemblePart> parts)
{
    // Always a new list, so that every watcher hears of it.
    m_parts = std::move(parts);
    QList<QVariantMap> rows;
    rows.reserve(m_parts.size());
    for (const EnsemblePart &p : std::as_const(m_parts))
        rows.append({{QStringLiteral("partId"), p.id()}, {QStringLiteral("name"), p.name()}});
    // Row by row: an added, renamed or moved part leaves the list where it is.
    m_partRows->syncRows(rows, "partId");
    // Emitted last, so that a handler finds m_parts and the rows already agreeing.
    Q_EMIT partsChanged();
}

void EnsembleCreateViewModel::setStep(int step)
{
    if (m_step == step)
        return;
    m_step = step;
    Q_EMIT stepChanged();
}

void EnsembleCreateViewModel::nextStep()
{
    // 2 is the last step; a call there changes nothing and emits nothing.
    if (m_step < 2)
        setStep(m_step + 1);
}

void EnsembleCreateViewModel::prevStep()
{
    if (m_step > 0)
        setStep(m_step - 1);
}

// Replaces the whole list, including parts added by hand. Every part gets a fresh id, so applying
// the same template twice yields new rows. The parts are published before the step moves, so
// whoever reacts to the step sees them.
void EnsembleCreateViewModel::applyTemplate(const EnsembleTemplate &ensembleTemplate)
{
    QList<EnsemblePart> parts;
    for (const QString &name : ensembleTemplate.partNames())
        parts.append(EnsemblePart(newId(), name));
    publishParts(std::move(parts));
    nextStep();
}

// Returns "" when the name is free. With a part "Alto" present, " alto " is refused; passing that
// part's own id as exceptId allows changing just its case.
QString EnsembleCreateViewModel::partNameProblem(const QString &name, const QString &exceptId) const
{
    // Two parts of one name could not be told apart by the members, nor by
    // the matching of file names to parts (which ignores case).
    const QString wanted = name.trimmed();
    for (const EnsemblePart &p : m_parts) {
        if (p.id() != exceptId && p.name().trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return QStringLiteral("There is already a part named \"%1\".").arg(p.name());
    }
    return {};
}

// On a refusal the list stays as it is and no signal goes out; partNameProblem() gives the text to
// show. The name is stored as given, untrimmed, which is why the comparison trims both sides.
bool EnsembleCreateViewModel::addPart(const QString &name)
{
    if (!partNameProblem(name).isEmpty())
        return false;
    QList<EnsemblePart> parts = m_parts;
    parts.append(EnsemblePart(newId(), name));
    publishParts(std::move(parts));
    return true;
}

bool EnsembleCreateViewModel::updatePart(const QString &id, const QString &name)
{
    if (!partNameProblem(name, id).isEmpty())
        return false;
    QList<EnsemblePart> parts;
    // The renamed part keeps its id and its place, so the row model, keyed by partId, still sees
    // the same row.
    for (const EnsemblePart &p : std::as_const(m_parts))
        parts.append(p.id() == id ? EnsemblePart(id, name) : p);
    publishParts(std::move(parts));
    return true;
}

void EnsembleCreateViewModel::removePart(const QString &id)
{
    QList<EnsemblePart> parts;
    for (const EnsemblePart &p : std::as_const(m_parts)) {
        if (p.id() != id)
            parts.append(p);
    }
    publishParts(std::move(parts));
}

void EnsembleCreateViewModel::movePart(int from, int to)
{
    if (from < 0 || from >= m_parts.size())
        return;
    QList<EnsemblePart> parts = m_parts;
    const EnsemblePart moved = parts.takeAt(from);
    // `to` counts in the list after the removal. From A, B, C, movePart(0, 2) takes out A and
    // inserts it at 2, giving B, C, A; a `to` of 9 is clamped to 2 with the same result.
    parts.insert(std::clamp(to, 0, int(parts.size())), moved);
    publishParts(std::move(parts));
}

// Gives no draft while canGoNext() is false. Each call makes a new id, so two calls on the same
// input yield two different ensembles.
QCoro::Task<std::optional<EnsembleDraft>> EnsembleCreateViewModel::create()
{
    if (!canGoNext())
        co_return std::nullopt;
    co_return EnsembleDraft{Ensemble(newId(), m_name, m_email, m_avatarPath, std::nullopt, std::nullopt, m_parts)};
}

QCoro::QmlTask EnsembleCreateViewModel::makeDraft()
{
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine frame,
    // while captures would die with the temporary lambda. If the view model is already gone, the
    // answer is an invalid QVariant, the same as for no draft.
    return [](QPointer<EnsembleCreateViewModel> self) -> QCoro::Task<QVariant> {
        if (!self)
            co_return QVariant();
        const std::optional<EnsembleDraft> draft = co_await self->create();
        co_return draft ? QVariant::fromValue(*draft) : QVariant();
    }(QPointer(this));
}
