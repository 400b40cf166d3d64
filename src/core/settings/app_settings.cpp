/*
 * Keeps four display settings in memory, fills them from the protected store and writes each
 * change back. A setter marks its key as chosen, updates memory and signals, and only then waits
 * for the store, so the interface does not wait for the keychain. The load starts its reads
 * together and gives up on those not answered within the read limit. The generation counter and
 * the set of chosen keys tell a running load which answers have gone stale. The assign functions
 * start a setter without waiting for it.
 */
#include "core/settings/app_settings.h"

#include "core/secure/secure_storage.h"
#include "core/util/async.h"
#include "core/util/service_registry.h"

#include <QJSEngine>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {
// The values resetToDefaults puts back; auto-hide is in seconds.
constexpr AppSettings::ThemeMode kDefaultTheme = AppSettings::ThemeMode::Light;
constexpr bool kDefaultKeepAwake = true;
constexpr int kDefaultAutoHide = 3;
constexpr double kDefaultZoom = 1.0;
} // namespace

AppSettings::AppSettings(SecureStorage store, QObject *parent, std::chrono::milliseconds readLimit)
    : QObject(parent), m_store(std::move(store)), m_readLimit(readLimit)
{
    setObjectName(QStringLiteral("AppSettings"));
}

AppSettings *AppSettings::create(QQmlEngine *engine, QJSEngine *)
{
    return serviceForQml<AppSettings>(engine);
}

// Zero seconds means the controls are never hidden by time, which callers see as nullopt.
std::optional<std::chrono::seconds> AppSettings::autoHideDuration() const
{
    if (m_controlsAutoHideSeconds == 0)
        return std::nullopt;
    return std::chrono::seconds(m_controlsAutoHideSeconds);
}

// 3 gives 3000; 0 stays 0, the case for which autoHideDuration gives nullopt.
int AppSettings::autoHideMilliseconds() const
{
    return m_controlsAutoHideSeconds * 1000;
}

// The match is exact, so "Dark" gives Light. An empty optional equals neither text and gives Light
// too.
AppSettings::ThemeMode AppSettings::_parseThemeMode(const std::optional<QString> &text)
{
    if (text == QLatin1String("system"))
        return ThemeMode::System;
    if (text == QLatin1String("dark"))
        return ThemeMode::Dark;
    return ThemeMode::Light;
}

// Writes the names _parseThemeMode reads back; keep the two in step, or a stored theme comes back
// as Light.
QString AppSettings::themeModeName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::System:
        return QStringLiteral("system");
    case ThemeMode::Dark:
        return QStringLiteral("dark");
    case ThemeMode::Light:
        break;
    }
    return QStringLiteral("light");
}

QCoro::Task<> AppSettings::load()
{
    // A second call returns at once, even while the first is still reading. Loaded therefore means
    // that a load has begun, not that its values are in.
    if (m_loaded)
        co_return;
    // Set first: a load that fails is not repeated.
    m_loaded = true;
    Q_EMIT loadedChanged();
    // Only choices made from here on outrank what this load reads.
    m_chosenWhileLoading.clear();
    co_await _load();
}

namespace {
// One stored value; a read that fails, or is not answered in time, leaves
// that setting as it is.
struct StoredText {
    // Tells "the store answered that there is nothing" from "no answer"; the theme depends on the
    // difference.
    bool read = false;
    std::optional<QString> value;
};

// Catches every failure, so one bad key does not keep the other settings from loading.
QCoro::Task<StoredText> readStored(SecureStorage store, QString key, QDeadlineTimer unwantedAfter)
{
    try {
        co_return StoredText{true, co_await store.readValue(key, unwantedAfter)};
    } catch (const UnwantedRead &) {
        // Dropped unasked after the load had stopped waiting: said there.
        co_return StoredText{};
    } catch (...) {
        AppLog::warn(lcSettings, QStringLiteral("could not read ") + key, std::current_exception());
        co_return StoredText{};
    }
}
} // namespace

QCoro::Task<> AppSettings::_load()
{
    // The object may be destroyed while this coroutine waits, so the pointer is checked after the
    // waits and before any member is touched.
    QPointer self(this);
    const quint64 generation = m_generation;
    // All four at once: each is a round trip to the system's store, and the
    // first frame waits for them, at most the read limit in all.
    const QDeadlineTimer unwantedAfter(m_readLimit);
    using Read = SharedTask<StoredText>;
    const QList<QString> keys{SecureKeys::themeMode, SecureKeys::keepScreenAwake, SecureKeys::controlsAutoHideSeconds,
                              SecureKeys::verticalZoom};
    std::vector<Read> reads;
    std::vector<std::shared_ptr<Completion>> completions;
    // The reads, like the answers below, keep the order of the keys, because they are matched by
    // index.
    for (const QString &key : keys) {
        reads.push_back(Read::start(readStored(m_store, key, unwantedAfter)));
        completions.push_back(reads.back().completion());
    }
    const std::chrono::milliseconds limit = m_readLimit;
    co_await awaitAllWithin(std::move(completions), limit);
    if (!self)
        co_return;
    QStringList unanswered;
    std::vector<StoredText> answers;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (reads[i].isDone()) {
            answers.push_back(co_await reads[i].wait());
        } else {
            // An unanswered read gets an empty entry to keep the indexes aligned. Should its
            // answer come later, this load no longer applies it.
            unanswered.append(keys[i]);
            answers.emplace_back();
        }
    }
    if (!self)
        co_return;
    if (!unanswered.isEmpty())
        AppLog::warn(lcSettings, QStringLiteral("the store did not answer within %1 ms for %2; the defaults stand")
                                     .arg(limit.count())
                                     .arg(unanswered.join(QStringLiteral(", "))));
    // The indexes follow the key list above; a change in its order must be made here too.
    const StoredText &theme = answers[0];
    const std::optional<QString> keepAwake = answers[1].value;
    const std::optional<QString> autoHide = answers[2].value;
    const std::optional<QString> zoom = answers[3].value;
    // A value the user chose while the reads ran is newer than the stored
    // one; a reset meanwhile makes every read stale.
    const auto applies = [this, generation](const QString &key) {
        // Example: a load begun at generation 4 applies nothing once a reset has made it 5.
        // Without a reset, only the keys the user has set meanwhile are skipped.
        return generation == m_generation && !m_chosenWhileLoading.contains(key);
    };

    // An answered but missing theme sets Light, while a failed read leaves the current theme
    // alone.
    if (applies(SecureKeys::themeMode) && theme.read)
        putThemeMode(_parseThemeMode(theme.value));

    // Any non-empty text other than exactly "true" switches this off; missing or empty text
    // changes nothing.
    if (applies(SecureKeys::keepScreenAwake) && keepAwake && !keepAwake->isEmpty())
        putKeepScreenAwake(*keepAwake == QLatin1String("true"));

    if (applies(SecureKeys::controlsAutoHideSeconds) && autoHide) {
        bool ok = false;
        const int seconds = autoHide->trimmed().toInt(&ok);
        // toInt gives 0 for unreadable text, and 0 is a valid choice, so ok has to be checked as
        // well. " 5 " is accepted; "7" and "abc" leave the setting as it is.
        if (ok && (seconds == 1 || seconds == 3 || seconds == 5 || seconds == 10 || seconds == 0))
            putControlsAutoHideSeconds(seconds);
    }

    if (applies(SecureKeys::verticalZoom) && zoom) {
        bool ok = false;
        const double value = zoom->trimmed().toDouble(&ok);
        // Zero, negative numbers, values above 1 and NaN are ignored, and the current zoom stays.
        if (ok && value > 0.0 && value <= 1.0)
            putVerticalZoom(value);
    }
}

QCoro::Task<> AppSettings::setThemeMode(ThemeMode mode)
{
    // Marked before the first wait, so a load that finishes while the write is under way cannot
    // bring back the older stored theme.
    m_chosenWhileLoading.insert(SecureKeys::themeMode);
    putThemeMode(mode);
    co_await _write(m_store, SecureKeys::themeMode, themeModeName(mode));
}

QCoro::Task<> AppSettings::setKeepScreenAwake(bool value)
{
    m_chosenWhileLoading.insert(SecureKeys::keepScreenAwake);
    putKeepScreenAwake(value);
    co_await _write(m_store, SecureKeys::keepScreenAwake, value ? QStringLiteral("true") : QStringLiteral("false"));
}

// Expects 0, 1, 3, 5 or 10, the values _load accepts back.
QCoro::Task<> AppSettings::setControlsAutoHideSeconds(int seconds)
{
    m_chosenWhileLoading.insert(SecureKeys::controlsAutoHideSeconds);
    putControlsAutoHideSeconds(seconds);
    co_await _write(m_store, SecureKeys::controlsAutoHideSeconds, QString::number(seconds));
}

// Limits the zoom to 0.05 through 1.0: 0.01 becomes 0.05, 3 becomes 1.0, and NaN becomes 1.0.
QCoro::Task<> AppSettings::setVerticalZoom(double zoom)
{
    // NaN would pass std::clamp untouched.
    const double clamped = std::isnan(zoom) ? 1.0 : std::clamp(zoom, 0.05, 1.0);
    m_chosenWhileLoading.insert(SecureKeys::verticalZoom);
    putVerticalZoom(clamped);
    // Stored with four decimals, so 0.33333 is read back as 0.3333 at the next load.
    co_await _write(m_store, SecureKeys::verticalZoom, QString::number(clamped, 'f', 4));
}

// Changes memory only and leaves the stored values alone. Clearing the loaded flag lets load()
// read the store again.
void AppSettings::resetToDefaults()
{
    // Raised first, so that a load still waiting drops all its answers and cannot undo the reset.
    ++m_generation;
    m_chosenWhileLoading.clear();
    putThemeMode(kDefaultTheme);
    putKeepScreenAwake(kDefaultKeepAwake);
    putControlsAutoHideSeconds(kDefaultAutoHide);
    putVerticalZoom(kDefaultZoom);
    if (m_loaded) {
        m_loaded = false;
        Q_EMIT loadedChanged();
    }
}

// Works on its own copies and touches no member. A failure ends in the log, so the setters do not
// throw when the store does.
QCoro::Task<> AppSettings::_write(SecureStorage store, QString key, QString value)
{
    try {
        co_await store.writeValue(key, std::move(value));
    } catch (...) {
        AppLog::warn(lcSettings, QStringLiteral("could not store ") + key, std::current_exception());
        // The new value stays in memory until the next start.
    }
}

// For callers that cannot await. The task runs at once up to its first wait, so the new theme is
// in memory before this returns.
void AppSettings::assignThemeMode(ThemeMode mode)
{
    runDetached(setThemeMode(mode), lcSettings, QStringLiteral("storing the theme failed"));
}

void AppSettings::assignKeepScreenAwake(bool value)
{
    runDetached(setKeepScreenAwake(value), lcSettings, QStringLiteral("storing keep-awake failed"));
}

void AppSettings::assignControlsAutoHideSeconds(int seconds)
{
    runDetached(setControlsAutoHideSeconds(seconds), lcSettings, QStringLiteral("storing auto-hide failed"));
}

void AppSettings::assignVerticalZoom(double zoom)
{
    runDetached(setVerticalZoom(zoom), lcSettings, QStringLiteral("storing the zoom failed"));
}

// Signals only on a real change, so assigning the same value again sets off no further updates.
// The member is set first, so handlers read the new value.
void AppSettings::putThemeMode(ThemeMode mode)
{
    if (m_themeMode == mode)
        return;
    m_themeMode = mode;
    Q_EMIT themeModeChanged();
}

void AppSettings::putKeepScreenAwake(bool value)
{
    if (m_keepScreenAwake == value)
        return;
    m_keepScreenAwake = value;
    Q_EMIT keepScreenAwakeChanged();
}

void AppSettings::putControlsAutoHideSeconds(int seconds)
{
    if (m_controlsAutoHideSeconds == seconds)
        return;
    m_controlsAutoHideSeconds = seconds;
    Q_EMIT controlsAutoHideSecondsChanged();
}

// Compares exactly. A NaN would differ even from itself and signal every time, so callers must
// keep it out.
void AppSettings::putVerticalZoom(double zoom)
{
    if (m_verticalZoom == zoom)
        return;
    m_verticalZoom = zoom;
    Q_EMIT verticalZoomChanged();
}
