#pragma once

#include "data/DatabaseRecovery.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class AppNavigationState;

// Receives the application's launch, quit, reopen and open-links events and runs their
// sequences.
// Holds no state beyond what makes the recovery notice appear once. GUI thread only.
class AppDelegate final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppDelegate)

public:
    // What the sequences drive. shared() wires the application's own pieces; tests hand in
    // their own (for example an answer to the modal notice).
    struct Collaborators
    {
        std::function<void()> startMenuBarStats;
        std::function<void()> startBackgroundServices;
        std::function<void()> startSelfUpdate;
        // Opens the database when needed, then tells what its recovery did, if anything.
        std::function<std::optional<DatabaseRecovery>()> databaseRecovery;
        // A modal notice with one OK button.
        std::function<void(const QString &title, const QString &text)> showNotice;
        std::function<QFuture<void>()> terminateAllDownloads;
        std::function<void()> quitNow;
        std::function<void()> showMainWindow;
        // Where links handed to the application go (the Home screen reads them there).
        AppNavigationState *navigation = nullptr;

        static Collaborators shared();
    };

    explicit AppDelegate(Collaborators collaborators, QObject *parent = nullptr);

    // Menu-bar count, background services, self-update, then the recovery notice.
    void applicationDidFinishLaunching();
    // Asks every running download to end, then quits at once: no question, no record written.
    void applicationShouldTerminate();
    // Launching again brings the main window back.
    void applicationShouldHandleReopen();
    // Links from the command line or another application: the main window comes forward and
    // Home gets them, one to fetch or several for its batch list. A link that begins with "-"
    // is dropped; with no link left this is a reopen.
    void applicationOpenLinks(const QStringList &links);
    // Shows the notice when start-up had to move the database aside or run in memory; at
    // most once per launch.
    void presentDatabaseRecoveryAlertIfNeeded();

private:
    Collaborators m_collaborators;
    bool m_noticeShown = false;
    bool m_terminating = false;
};
