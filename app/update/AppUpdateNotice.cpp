/*
 * Turns the result of an update check into a message box. The constructor connects the updater's
 * finished signal to present(), which drops results nobody needs to see, builds a box to suit the
 * outcome and hands it to show(). There the new box takes the place of one still open. The last
 * announced version lives only in memory.
 */
#include "AppUpdateNotice.h"

#include "AppUpdater.h"
#include "i18n/DialogButtons.h"
#include "i18n/Localization.h"
#include "look/IconSet.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

AppUpdateNotice::AppUpdateNotice(AppUpdater &updater, QObject *parent)
    : QObject(parent)
{
    connect(&updater, &AppUpdater::checkFinished, this, &AppUpdateNotice::present);
}

void AppUpdateNotice::present(const AppUpdateCheck &result)
{
    using Outcome = AppUpdateCheck::Outcome;
    // A scheduled check that finds v2.0 twice opens one box; a user's check passes either way.
    if (!result.userInitiated && (result.outcome != Outcome::updateAvailable || result.latestVersion == m_announcedVersion))
        return;

    auto *box = new QMessageBox;
    box->setWindowTitle(t(u"update.title"));
    box->setWindowIcon(IconSet::applicationIcon());
    switch (result.outcome) {
    case Outcome::upToDate:
        box->setIcon(QMessageBox::Information);
        box->setText(t(u"update.upToDate", {{u"version", result.currentVersion}}));
        DialogButtons::addOk(*box);
        break;
    case Outcome::failed:
        box->setIcon(QMessageBox::Warning);
        box->setText(t(u"update.failed", {{u"reason", result.failureReason}}));
        DialogButtons::addOk(*box);
        break;
    case Outcome::updateAvailable: {
        // Recorded for user checks too, so a later scheduled check finding the same version stays
        // quiet.
        m_announcedVersion = result.latestVersion;
        box->setIcon(QMessageBox::Information);
        box->setText(t(u"update.available",
                                      {{u"version", result.latestVersion}, {u"current", result.currentVersion}}));
        if (result.releasePage.isValid()) {
            QPushButton *open = box->addButton(t(u"update.openPage"), QMessageBox::AcceptRole);
            // Copied because the click comes after `result` may be gone.
            const QUrl page = result.releasePage;
            connect(open, &QPushButton::clicked, box, [page] { QDesktopServices::openUrl(page); });
            box->addButton(t(u"update.later"), QMessageBox::RejectRole);
        } else {
            DialogButtons::addOk(*box);
        }
        break;
    }
    }
    show(box);
}

void AppUpdateNotice::show(QMessageBox *box)
{
    // One answer on screen at a time: a newer one replaces an older one.
    if (m_box)
        m_box->close();
    // The box has no parent to delete it; m_box, a QPointer, turns null once it is gone.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    m_box = box;
    box->show();
    box->raise();
    box->activateWindow();
}
