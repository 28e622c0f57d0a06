#pragma once

#include "settings/OutputDirProblem.h"

#include <QFuture>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class SettingsChanges;

// Tells whether the output folder setting can take downloads and, when it cannot, explains
// why in an orange box with the buttons that fix it. While the folder is usable (or not
// checked yet) the panel is hidden, so it takes no room in its screen's layout.
//
// A check runs off the GUI thread when the panel is made, whenever the output folder setting
// is written with another value, and whenever the application becomes active again (the user
// may have fixed the folder in the meantime). Checks may overlap when a volume is slow; only
// the answer of the newest one is shown, so a late answer about a folder the user has left
// never hides the problem of the current one, nor shows a problem it no longer has.
class OutputDirWarningView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OutputDirWarningView)

public:
    struct Collaborators
    {
        // The folder check; blocks, so it runs on a pool thread.
        std::function<std::optional<OutputDirProblem>(const QString &folder)> check;
        // Leads the user to where the folder's access is granted.
        std::function<void(const QString &folder)> openAccessSettings;

        // AppSettings' check, and this platform's place to grant access.
        static Collaborators platform();
    };

    // On the shared settings.
    explicit OutputDirWarningView(QWidget *parent = nullptr);
    OutputDirWarningView(SettingsChanges &settings, Collaborators collaborators, QWidget *parent = nullptr);

    // A window-modal chooser of one folder, starting in `currentPath` when it is not empty.
    // Answers the chosen folder, or nothing when the user cancels; it never waits, the answer
    // arrives on the GUI thread once the chooser closes.
    static QFuture<std::optional<QString>> pickOutputDir(const QString &currentPath, QWidget *parent = nullptr);

    // The path with the user's home folder written as "~".
    static QString abbreviatedFolder(const QString &path);
    // The path itself when it is a folder, otherwise the nearest folder above it that exists.
    static QString nearestExistingFolder(const QString &path);

    std::optional<OutputDirProblem> problem() const { return m_problem; }
    QLabel *messageLabel() const { return m_message; }
    QPushButton *chooseFolderButton() const { return m_chooseFolder; }
    QPushButton *accessButton() const { return m_access; }

    // Checks the folder again now.
    void recheck();

Q_SIGNALS:
    // A check's answer has been applied (whether or not it changed anything).
    void checkFinished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildLayout();
    void settingWritten(const QString &key);
    void applyResult(quint64 generation, const QString &setting, const std::optional<OutputDirProblem> &problem);
    void showProblem();
    void chooseFolder();
    void openAccessSettings();
    void refreshColours();

    Collaborators m_collaborators;
    QLabel *m_icon = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_chooseFolder = nullptr;
    QPushButton *m_access = nullptr;
    std::optional<OutputDirProblem> m_problem;
    QString m_checkedSetting;   // the setting the shown answer is about
    QString m_requestedSetting; // the setting the newest check is about
    quint64 m_requested = 0;    // generation of the newest check
};
