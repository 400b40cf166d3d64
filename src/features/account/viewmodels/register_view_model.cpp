/*
 * Checks the registration form and starts the registration with the trimmed values. submit() runs
 * the three field checks, publishes their errors together and calls the account only when all are
 * empty and ready() holds. A photo chosen earlier through pickPhoto() is kept as a path and goes
 * along with the next submit().
 */
#include "features/account/viewmodels/register_view_model.h"

#include "core/platform/file_picker.h"
#include "core/util/async.h"

#include <QPointer>
#include <QRegularExpression>

QString RegisterViewModel::checkEmail(const QString &email)
{
    // Asks for a single @ with text before it and, after it, a dot with text on both sides; inner
    // spaces fail. This checks the form only.
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    const QString text = email.trimmed();
    if (text.isEmpty())
        return QStringLiteral("Please enter your email");
    if (!pattern.match(text).hasMatch())
        return QStringLiteral("Enter a valid email");
    return {};
}

QString RegisterViewModel::checkPassword(const QString &password)
{
    const QString text = password.trimmed();
    if (text.isEmpty())
        return QStringLiteral("Please enter a password");
    // Measured after trimming, as submit() sends the trimmed password: six characters and two
    // trailing spaces count as 6 and are refused.
    if (text.size() < 8)
        return QStringLiteral("At least 8 characters");
    return {};
}

QString RegisterViewModel::checkName(const QString &name)
{
    const QString text = name.trimmed();
    if (text.isEmpty())
        return QStringLiteral("Please enter a name");
    // A name of 80 passes and one of 81 fails, counted in UTF-16 units.
    if (text.size() > 80)
        return QStringLiteral("That name is too long");
    return {};
}

QString RegisterViewModel::nameFromEmail(const QString &email)
{
    static const QRegularExpression separators(QStringLiteral("[._\\-+]+"));
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    const QString local = at < 0 ? email : email.left(at);
    // The part before the @ "first.second_third" becomes "First Second Third". Empty pieces must
    // be skipped because the loop reads the first character of each.
    QStringList pieces = local.split(separators, Qt::SkipEmptyParts);
    for (QString &piece : pieces)
        piece[0] = piece[0].toUpper();
    return pieces.join(QLatin1Char(' '));
}

void RegisterViewModel::submit(const QString &email, const QString &password, const QString &displayName)
{
    if (m_busy)
        return;
    // All three are computed before the signal, so the form shows every error at once and
    // corrected fields lose theirs.
    m_emailError = checkEmail(email);
    m_passwordError = checkPassword(password);
    m_nameError = checkName(displayName);
    Q_EMIT fieldErrorsChanged();
    if (!m_emailError.isEmpty() || !m_passwordError.isEmpty() || !m_nameError.isEmpty() || !ready())
        return;
    setErrorText({});
    const QString e = email.trimmed(), p = password.trimmed(), n = displayName.trimmed();
    const std::optional<QString> photo = m_photoPath.isEmpty() ? std::nullopt : std::optional(m_photoPath);
    run(
        m_busy, [this] { Q_EMIT busyChanged(); },
        [this, e, p, n, photo] { return account().beginRegistration(n, e, p, photo); }, [this] { Q_EMIT started(); });
}

void RegisterViewModel::pickPhoto()
{
    QPointer self(this);
    // The pointer is passed as a parameter, not captured: a parameter is copied into the
    // coroutine's frame, while captures would vanish with the temporary lambda during the wait.
    runDetached(
        [](QPointer<RegisterViewModel> self) -> QCoro::Task<> {
            const QStringList paths = co_await FilePicker::of(self.data()).pickPaths(
                QStringLiteral("Choose a photo"), FilePicker::imageExtensions(), false);
            // A cancelled picker leaves the earlier photo in place.
            if (!self || paths.isEmpty() || paths.first().isEmpty())
                co_return;
            self->m_photoPath = paths.first();
            Q_EMIT self->photoPathChanged();
        }(self),
        lcAccount, QStringLiteral("picking a photo"));
}
