#include "AppDatabaseLocation.h"

#include <QDir>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

QString AppDatabaseLocation::applicationIdentifier()
{
    // Fixed rather than taken from QCoreApplication, so that the folder does not move
    // when a tool or test runs the core under another application name.
    return u"org.reelhold.Reelhold"_s;
}

QString AppDatabaseLocation::appDataDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        qFatal("No per-user data folder is known on this system");
    const QString directory = QDir(base).filePath(applicationIdentifier());
    QDir().mkpath(directory);
    return directory;
}

QString AppDatabaseLocation::databasePath()
{
    return QDir(appDataDirectory()).filePath(u"wex-downloader.db"_s);
}
