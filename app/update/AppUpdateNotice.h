#pragma once

#include "AppUpdateCheck.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

class AppUpdater;

// The self-update component's own windows. A check the user asked for always answers (up to
// date, a newer version, or why it failed); a scheduled check speaks only when it finds a
// version it has not announced yet in this run. The windows do not block: they are
// parentless, non-modal message boxes that delete themselves when closed.
class AppUpdateNotice final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppUpdateNotice)

public:
    explicit AppUpdateNotice(AppUpdater &updater, QObject *parent = nullptr);

    // The window on screen now, if any.
    QMessageBox *currentBox() const { return m_box.data(); }

    void present(const AppUpdateCheck &result);

private:
    void show(QMessageBox *box);

    QString m_announcedVersion;
    QPointer<QMessageBox> m_box;
};
