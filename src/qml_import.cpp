// Registers the statically linked Tambrel QML module.
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TambrelPlugin)
