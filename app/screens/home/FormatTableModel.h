#pragma once

#include "domain/VideoInfo.h"

#include <QAbstractListModel>
#include <QList>

#include <optional>

// The rows of one format table: one format per row in the group's order, and which one is
// selected. Columns are roles, as the row delegate draws them side by side.
class FormatTableModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FormatTableModel)

public:
    enum Role {
        FormatIdRole = Qt::UserRole + 1,
        SelectedRole,
        QualityRole,
        FrameRateRole,
        CodecRole,
        AudioRole,
        SizeRole,
    };

    explicit FormatTableModel(QObject *parent = nullptr);

    void setFormats(const QList<VideoFormat> &formats);
    void setSelectedFormatId(const std::optional<QString> &formatId);
    // The row of a format id; -1 when it is not in this table.
    int rowOf(const std::optional<QString> &formatId) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // "30fps" from the frame rate, "—" without one.
    static QString frameRateText(std::optional<double> fps);
    // The video codec, else the audio codec, else the extension in upper case.
    static QString codecText(const VideoFormat &format);

private:
    QList<VideoFormat> m_formats;
    std::optional<QString> m_selectedFormatId;
};
