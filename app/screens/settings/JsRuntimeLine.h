#pragma once

#include <QFuture>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class JsRuntimeState;
class QLabel;
class QPushButton;

// The tool line of the JavaScript runtime yt-dlp needs for YouTube: the runtime found (name,
// version, path), or what its absence costs and the fix, with a "Get deno" button that
// installs deno into the application's own bin folder and then looks again.
class JsRuntimeLine final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JsRuntimeLine)

public:
    using InstallDeno = std::function<QFuture<QString>()>;

    JsRuntimeLine(JsRuntimeState *state, InstallDeno installDeno, QWidget *parent = nullptr);

    QLabel *line() const { return m_line; }
    QPushButton *getButton() const { return m_get; }
    QLabel *message() const { return m_message; }

Q_SIGNALS:
    void installFinished();

protected:
    void changeEvent(QEvent *event) override;

private:
    void show();
    void getDeno();
    void finishInstall(const QString &message);

    JsRuntimeState *m_state;
    InstallDeno m_installDeno;
    QLabel *m_line = nullptr;
    QPushButton *m_get = nullptr;
    QLabel *m_message = nullptr;
    bool m_installing = false;
    std::optional<QString> m_messageText;
};
