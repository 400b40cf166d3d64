/*
 * Keeps an ensemble's parts twice, as the list the edits are checked against and as the rows the
 * page shows, and changes both together. Adding, renaming and deleting validate the input against
 * the loaded list, send one action and load the list again. A drag instead reorders both copies at
 * once and queues the new order for the server.
 */
#include "features/ensemble/viewmodels/manage_parts_view_model.h"

#include "core/util/display_text.h"
#include "core/widgets/error_notice.h"
#include "features/account/viewmodels/account_view_model.h"

ManagePartsViewModel::ManagePartsViewModel(QObject *parent)
    : EnsembleContentViewModel(lcPartsPage, parent),
      m_rows(new ContentRowsModel({"partId", "name"}, this))
{
    // A part renamed or deleted here that another admin deleted meanwhile
    // leaves the list, which loads again: after other failures the list
    // stays as it was, but a part the server no longer has would stay too.
    setReloadAfterNotFound(true);
}

QCoro::Task<std::function<void()>> ManagePartsViewModel::fetch(AccountViewModel &account)
{
    QList<EnsemblePart> parts = co_await account.listParts(ensembleId());
    // Nothing of the view model changes during the await: the new list is handed back inside a
    // function, which replaces the parts and their rows in one step when it is run.
    co_return [this, parts = std::move(parts)] {
        m_parts = parts;
        publish();
    };
}

void ManagePartsViewModel::publish()
{
    QList<QVariantMap> rows;
    rows.reserve(m_parts.size());
    for (const EnsemblePart &p : std::as_const(m_parts))
        rows.append({{QStringLiteral("partId"), p.id()}, {QStringLiteral("name"), p.name()}});
    m_rows->setRows(std::move(rows));
}

QString ManagePartsViewModel::nameOf(const QString &partId) const
{
    for (const EnsemblePart &p : m_parts) {
        if (p.id() == partId)
            return p.name();
    }
    // A null string means an unknown id, which remove() tests for with isNull().
    return {};
}

bool ManagePartsViewModel::takenByAnother(const QString &name, const QString &partId) const
{
    // Two parts of one name could not be told apart by the members, nor by
    // the matching of file names to parts (which ignores case).
    for (const EnsemblePart &p : m_parts) {
        // `name` has to come trimmed, as both callers pass it. The part's own id is left out, so
        // "flute" can be renamed to "Flute", while adding "FLUTE" beside "Flute" is refused.
        if (p.id() != partId && p.name().trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            showErrorNotice(this, QStringLiteral("There is already a part named \"%1\".").arg(p.shownName()));
            return true;
        }
    }
    return false;
}

bool ManagePartsViewModel::add(const QString &typedName)
{
    const QString name = typedName.trimmed();
    // The blank test comes first because takenByAnother() shows a notice when it finds a match.
    if (name.isEmpty() || takenByAnother(name, {}))
        return false;
    return runAction(QStringLiteral("add"), [this, name](AccountViewModel &account) -> QCoro::Task<> {
        QPointer self(this);
        co_await account.addPart(ensembleId(), name);
        if (self)
            co_await reload();
    });
}

bool ManagePartsViewModel::rename(const QString &partId, const QString &typedName)
{
    const QString name = typedName.trimmed();
    const auto it = std::find_if(m_parts.cbegin(), m_parts.cend(), [&](const EnsemblePart &p) { return p.id() == partId; });
    // The order matters: the iterator is tested before its name is read, and the duplicate test
    // comes last, so its notice appears only for a name that would otherwise be sent.
    if (name.isEmpty() || it == m_parts.cend() || isUnchangedText(name, it->name()) || takenByAnother(name, partId))
        return false;
    return runAction(QStringLiteral("rename:") + partId, [this, partId, name](AccountViewModel &account) -> QCoro::Task<> {
        QPointer self(this);
        co_await account.renamePart(ensembleId(), partId, name);
        if (self)
            co_await reload();
    });
}

bool ManagePartsViewModel::remove(const QString &partId)
{
    if (nameOf(partId).isNull())
        return false;
    return runAction(QStringLiteral("delete:") + partId, [this, partId](AccountViewModel &account) -> QCoro::Task<> {
        QPointer self(this);
        co_await account.deletePart(ensembleId(), partId);
        if (self)
            co_await reload();
    });
}

bool ManagePartsViewModel::reorder(int from, int to)
{
    const int n = int(m_parts.size());
    if (!acceptsEdits() || from < 0 || from >= n || to < 0 || to >= n || from == to)
        return false;
    // Both copies have to make the same move, or row indexes from the next drag would name the
    // wrong part. With A, B, C, moving 0 to 2 gives B, C, A.
    m_parts.move(from, to);
    m_rows->move(from, to);
    // The ids are captured by value, so each queued write sends the order as it was after its own
    // drag, even if further drags follow before it runs.
    QStringList ids;
    for (const EnsemblePart &p : std::as_const(m_parts))
        ids << p.id();
    return enqueueWrite(QStringLiteral("reorder"), [this, ids](AccountViewModel &account) -> QCoro::Task<> {
        co_await account.reorderParts(ensembleId(), ids);
    });
}
