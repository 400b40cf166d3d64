// The user settings, kept in the protected store and published as
// properties the QML binds to. Best-effort: a failing store never fails a caller.
#pragma once

#include "core/secure/secure_storage.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

class QJSEngine;
class QQmlEngine;

class AppSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(ThemeMode themeMode READ themeMode WRITE assignThemeMode NOTIFY themeModeChanged FINAL)
    Q_PROPERTY(bool keepScreenAwake READ keepScreenAwake WRITE assignKeepScreenAwake NOTIFY keepScreenAwakeChanged FINAL)
    Q_PROPERTY(int controlsAutoHideSeconds READ controlsAutoHideSeconds WRITE assignControlsAutoHideSeconds
                   NOTIFY controlsAutoHideSecondsChanged FINAL)
    Q_PROPERTY(double verticalZoom READ verticalZoom WRITE assignVerticalZoom NOTIFY verticalZoomChanged FINAL)
    // 0 when the controls never hide by themselves.
    Q_PROPERTY(int autoHideMilliseconds READ autoHideMilliseconds NOTIFY controlsAutoHideSecondsChanged FINAL)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged FINAL)

public:
    enum class ThemeMode { System, Light, Dark };
    Q_ENUM(ThemeMode)

    // How long a load waits for the store in all: the window waits for it.
    static constexpr std::chrono::milliseconds kReadLimit{2000};

    // The composition root holds the application's one set, read from and
    // written to its protected store; QML reaches it as a singleton.
    AppSettings(SecureStorage store, QObject *parent, std::chrono::milliseconds readLimit = kReadLimit);
    static AppSettings *create(QQmlEngine *engine, QJSEngine *);

    ThemeMode themeMode() const { return m_themeMode; }
    bool keepScreenAwake() const { return m_keepScreenAwake; }
    int controlsAutoHideSeconds() const { return m_controlsAutoHideSeconds; }
    double verticalZoom() const { return m_verticalZoom; }
    bool isLoaded() const { return m_loaded; }

    std::optional<std::chrono::seconds> autoHideDuration() const;
    int autoHideMilliseconds() const;

    // Reads the four stored values once (again only after resetToDefaults).
    // A value set while the reads run is kept: it is newer than the stored one.
    // What the store has not answered within the read limit keeps its
    // default for this run: an answer that comes later is not applied.
    QCoro::Task<> load();
    QCoro::Task<> setThemeMode(ThemeMode mode);
    QCoro::Task<> setKeepScreenAwake(bool value);
    QCoro::Task<> setControlsAutoHideSeconds(int seconds);
    QCoro::Task<> setVerticalZoom(double zoom);
    // The defaults in memory, the loaded flag cleared; stores nothing.
    Q_INVOKABLE void resetToDefaults();

    static ThemeMode _parseThemeMode(const std::optional<QString> &text);
    static QString themeModeName(ThemeMode mode);
    static QCoro::Task<> _write(SecureStorage store, QString key, QString value);

    // For QML: set at once, store in the background.
    void assignThemeMode(ThemeMode mode);
    void assignKeepScreenAwake(bool value);
    void assignControlsAutoHideSeconds(int seconds);
    void assignVerticalZoom(double zoom);

Q_SIGNALS:
    void themeModeChanged();
    void keepScreenAwakeChanged();
    void controlsAutoHideSecondsChanged();
    void verticalZoomChanged();
    void loadedChanged();

private:
    QCoro::Task<> _load();
    void putThemeMode(ThemeMode mode);
    void putKeepScreenAwake(bool value);
    void putControlsAutoHideSeconds(int seconds);
    void putVerticalZoom(double zoom);

    SecureStorage m_store;
    std::chrono::milliseconds m_readLimit;
    ThemeMode m_themeMode = ThemeMode::Light;
    bool m_keepScreenAwake = true;
    int m_controlsAutoHideSeconds = 3;
    double m_verticalZoom = 1.0;
    bool m_loaded = false;
    // The keys set since the running load began; the load leaves them alone.
    QSet<QString> m_chosenWhileLoading;
    // Counts resets: a load that began before one publishes nothing.
    quint64 m_generation = 0;
};
