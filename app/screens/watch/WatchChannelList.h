#pragma once

#include <QList>
#include <QScrollArea>

class QAbstractItemModel;
class QVBoxLayout;
class WatchChannelRow;

// A scrolling list with one WatchChannelRow per row of a channel model, kept in step with the
// model's insertions, removals, moves and changes; a row's widget lives as long as its row.
class WatchChannelList final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WatchChannelList)

public:
    explicit WatchChannelList(QAbstractItemModel &model, QWidget *parent = nullptr);

    QList<WatchChannelRow *> rows() const { return m_rows; }

Q_SIGNALS:
    void enabledToggled(qint64 channelId, bool enabled);
    void removeRequested(qint64 channelId);

private:
    void insertRows(int first, int last);
    void removeRows(int first, int last);
    void moveRow(int from, int to);
    void refreshRows(int first, int last);
    void rebuild();
    void relinkTabOrder();

    QAbstractItemModel &m_model;
    QVBoxLayout *m_layout = nullptr;
    QList<WatchChannelRow *> m_rows;
};
