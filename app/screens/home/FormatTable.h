#pragma once

#include "domain/VideoInfo.h"

#include <QWidget>

#include <optional>

class FormatRowDelegate;
class FormatTableModel;
class QListView;

// One table of formats on a dark rounded panel: clicking a row, or moving to it with the arrow
// keys, chooses its format. At most 320 high; shorter tables show every row.
class FormatTable final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FormatTable)

public:
    static constexpr int maximumHeight = 320;

    FormatTable(const QString &iconName, QWidget *parent = nullptr);

    void setFormats(const QList<VideoFormat> &formats);
    void setSelectedFormatId(const std::optional<QString> &formatId);
    // Sizes the columns to the rows' texts again and redraws them, after a language switch.
    void fitColumns();
    // min(320, 44 × rows + 2).
    static int heightFor(int rows);

    QListView *view() const { return m_view; }
    FormatTableModel *model() const { return m_model; }
    FormatRowDelegate *delegate() const { return m_delegate; }

Q_SIGNALS:
    void formatChosen(const QString &formatId);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void choose(const QModelIndex &index);
    void showSelectionAsCurrent();

    FormatTableModel *m_model = nullptr;
    QListView *m_view = nullptr;
    FormatRowDelegate *m_delegate = nullptr;
    bool m_following = false; // the current row is being moved to the selection
};
