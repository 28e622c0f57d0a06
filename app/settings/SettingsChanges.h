#pragma once

#include <QObject>
#include <QString>

// Tells the screens that a setting was written, so that two screens showing the same setting
// (Home and Settings both show the output folder's problem) agree without polling the store.
// Lives on the GUI thread; a write on another thread reaches the receivers queued.
class SettingsChanges final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsChanges)

public:
    explicit SettingsChanges(QObject *parent = nullptr);

    // Made on first use and kept until the process ends; AppSettings reports every write here.
    static SettingsChanges &shared();

    void notifyWritten(const QString &key);

Q_SIGNALS:
    // The key's stored value was written (possibly with the value it already held).
    void written(const QString &key);
};
