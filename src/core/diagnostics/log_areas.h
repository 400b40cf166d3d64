// The logging categories, one per area of the application, all below the
// channel "tambrel". AppLog writes an area's short name ("tambrel.account_hub"
// gives "account hub") in front of each line, so a line reads the same
// whichever category carries it; QT_LOGGING_RULES can silence one area
// ("tambrel.sync.debug=false") or all of them ("tambrel.*.debug=false").
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcAccount)
Q_DECLARE_LOGGING_CATEGORY(lcAccountHub)
Q_DECLARE_LOGGING_CATEGORY(lcApi)
Q_DECLARE_LOGGING_CATEGORY(lcAppearance)
Q_DECLARE_LOGGING_CATEGORY(lcAvatars)
Q_DECLARE_LOGGING_CATEGORY(lcChartsPage)
Q_DECLARE_LOGGING_CATEGORY(lcCrashReporter)
Q_DECLARE_LOGGING_CATEGORY(lcDb)
Q_DECLARE_LOGGING_CATEGORY(lcEnsembleCharts)
Q_DECLARE_LOGGING_CATEGORY(lcEnsembleReader)
Q_DECLARE_LOGGING_CATEGORY(lcEnsembles)
Q_DECLARE_LOGGING_CATEGORY(lcEvictionDialog)
Q_DECLARE_LOGGING_CATEGORY(lcFence)
Q_DECLARE_LOGGING_CATEGORY(lcHome)
Q_DECLARE_LOGGING_CATEGORY(lcImages)
Q_DECLARE_LOGGING_CATEGORY(lcImport)
Q_DECLARE_LOGGING_CATEGORY(lcJoinCode)
Q_DECLARE_LOGGING_CATEGORY(lcLibrary)
Q_DECLARE_LOGGING_CATEGORY(lcNavigation)
Q_DECLARE_LOGGING_CATEGORY(lcNetwork)
Q_DECLARE_LOGGING_CATEGORY(lcOptimise)
Q_DECLARE_LOGGING_CATEGORY(lcPartsPage)
Q_DECLARE_LOGGING_CATEGORY(lcPdf)
Q_DECLARE_LOGGING_CATEGORY(lcPicker)
Q_DECLARE_LOGGING_CATEGORY(lcPreferences)
Q_DECLARE_LOGGING_CATEGORY(lcQr)
Q_DECLARE_LOGGING_CATEGORY(lcReader)
Q_DECLARE_LOGGING_CATEGORY(lcRestart)
Q_DECLARE_LOGGING_CATEGORY(lcRouter)
Q_DECLARE_LOGGING_CATEGORY(lcScreenAwake)
// The composition root's wiring: a service some object asked for and nothing served.
Q_DECLARE_LOGGING_CATEGORY(lcServices)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcSetlistEditor)
Q_DECLARE_LOGGING_CATEGORY(lcSetlists)
Q_DECLARE_LOGGING_CATEGORY(lcSetlistsAdminPage)
Q_DECLARE_LOGGING_CATEGORY(lcFilePicker)
Q_DECLARE_LOGGING_CATEGORY(lcShare)
// Off below warnings: the start-up benchmark turns its milestones on
// ("tambrel.startup.info=true").
Q_DECLARE_LOGGING_CATEGORY(lcStartup)
Q_DECLARE_LOGGING_CATEGORY(lcStartupRecovery)
Q_DECLARE_LOGGING_CATEGORY(lcStorage)
Q_DECLARE_LOGGING_CATEGORY(lcSync)
Q_DECLARE_LOGGING_CATEGORY(lcTitleImport)
Q_DECLARE_LOGGING_CATEGORY(lcTokenRefresh)
Q_DECLARE_LOGGING_CATEGORY(lcUi)
Q_DECLARE_LOGGING_CATEGORY(lcUpdates)
Q_DECLARE_LOGGING_CATEGORY(lcWipe)
