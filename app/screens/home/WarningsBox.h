#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QVBoxLayout;

// yt-dlp's warnings of the last fetch under a heading, on a faint orange panel. The warning
// texts can be selected and copied.
class WarningsBox final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WarningsBox)

public:
    explicit WarningsBox(QWidget *parent = nullptr);

    void setWarnings(const QStringList &warnings);
    QStringList warnings() const { return m_warnings; }
    void retranslate();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuildRows();

    QLabel *m_heading = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QStringList m_warnings;
};
