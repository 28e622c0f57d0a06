#include "SettingsChanges.h"

#include <QCoreApplication>

SettingsChanges::SettingsChanges(QObject *parent)
    : QObject(parent)
{
}

SettingsChanges &SettingsChanges::shared()
{
    static SettingsChanges *const changes = [] {
        auto *made = new SettingsChanges;
        // Whoever writes first, the receivers are screens on the GUI thread.
        if (QCoreApplication *application = QCoreApplication::instance())
            made->moveToThread(application->thread());
        return made;
    }();
    return *changes;
}

void SettingsChanges::notifyWritten(const QString &key)
{
    Q_EMIT written(key);
}
