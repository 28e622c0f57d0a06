#pragma once

#include "SettingsServices.h"
#include "services/AppNavigationState.h"
#include "settings/Setting.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class ElidedLabel;
class OutputDirWarningView;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QScrollArea;
class QPushButton;
class QVBoxLayout;
class JsRuntimeLine;
class ToolHealthView;
class YtdlpVersionReader;

// The Settings screen: every control is bound to its stored setting and saves a change at once;
// the theme and the language change through their controllers, so the whole application
// redraws at once. Built each time the section is selected and discarded when another one is:
// the version is read afresh and the last update message is gone. Its controls are named after
// their setting (objectName), e.g. "maxConcurrentDownloads".
class SettingsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsView)

public:
    // On the running application's services.
    explicit SettingsView(QWidget *parent = nullptr);
    explicit SettingsView(SettingsServices services, QWidget *parent = nullptr);
    ~SettingsView() override;

    // Absent while the version is being read.
    std::optional<QString> ytdlpVersion() const { return m_ytdlpVersion; }
    bool isCheckingYtdlpUpdate() const { return m_checkingYtdlpUpdate; }

Q_SIGNALS:
    void ytdlpVersionChanged();
    void ytdlpUpdateCheckFinished();

protected:
    void changeEvent(QEvent *event) override;

private:
    using Text = std::function<QString()>;

    QWidget *buildGeneralSection();
    QWidget *buildOutputSection();
    QWidget *buildAppearanceSection();
    QWidget *buildDownloadsSection();
    void buildCookiesRows(QVBoxLayout *section);
    QWidget *buildYtdlpSection();
    QWidget *buildUpdatesSection();
    QWidget *buildNotificationsSection();

    // Helpers that keep a text in the current language and a colour in the current palette.
    void retranslated(std::function<void()> apply);
    QGroupBox *section(const QString &name, Text title, QVBoxLayout *&rows);
    QLabel *label(Text text);
    QLabel *hint(Text text);
    QCheckBox *toggle(const QString &name, Text text);
    // A check box, a picker of `choices`, bound to its setting.
    QCheckBox *toggle(const Setting<bool> &setting, Text text);
    template<typename Value>
    QComboBox *picker(const Setting<Value> &setting, const std::vector<std::pair<Value, Text>> &choices,
                      std::function<QString(const Value &)> label);
    void addRow(QVBoxLayout *section, Text text, QWidget *control);
    // A row of `title` in the label column, and the layout of its control column.
    QHBoxLayout *controlColumn(QVBoxLayout *section, QWidget *title);
    static void padButton(QPushButton *button);
    QPushButton *button(const QString &name, Text text);
    void refreshColours();

    void fillOutputDir();
    void browseOutputDir();
    void chooseCookiesFile();
    void showCookiesFile();
    void pushDownloadLimit(int limit);
    void notificationsToggled(bool on);
    void startAtLoginToggled(bool on);
    void showStartAtLoginProblem(const std::optional<QString> &problem);
    void showYtdlpVersion();
    void checkYtdlpUpdate();
    void finishYtdlpUpdate(const QString &message, const std::optional<QString> &installed);
    void takePendingPlace();
    QWidget *placeControl(SettingsPlace place) const;

    SettingsServices m_services;
    QScrollArea *m_scroll = nullptr;
    std::vector<std::function<void()>> m_retranslations;
    std::vector<QLabel *> m_hints;
    std::vector<QLabel *> m_warnings;

    QCheckBox *m_startAtLogin = nullptr;
    QLabel *m_startAtLoginError = nullptr;
    ElidedLabel *m_outputDir = nullptr;
    OutputDirWarningView *m_outputDirWarning = nullptr;
    ElidedLabel *m_cookiesFileName = nullptr;
    QPushButton *m_cookiesClear = nullptr;
    QLabel *m_cookiesFileHint = nullptr;
    QLabel *m_cookiesFileMissing = nullptr;
    QLabel *m_ytdlpVersionLabel = nullptr;
    QPushButton *m_checkYtdlpUpdate = nullptr;
    QProgressBar *m_ytdlpUpdateProgress = nullptr;
    QLabel *m_ytdlpUpdateMessageLabel = nullptr;
    ToolHealthView *m_toolHealth = nullptr;
    JsRuntimeLine *m_jsRuntimeLine = nullptr;
    YtdlpVersionReader *m_versionReader = nullptr;

    // View state.
    std::optional<QString> m_ytdlpVersion;
    bool m_checkingYtdlpUpdate = false;
    std::optional<QString> m_ytdlpUpdateMessage;
    int m_downloadLimit = 0;
    quint64 m_cookiesCheck = 0;
    std::optional<QString> m_startAtLoginProblem; // why the last change of the entry failed
};
