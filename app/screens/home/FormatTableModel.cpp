/*
 * Serves a list of formats and one selected id, computing the text of each role on request. The id
 * is kept apart from the rows: it may name a format that is not listed here, and it outlives a
 * change of the list. A new list resets the whole model, while a new selection announces only the
 * rows it touches.
 */
#include "FormatTableModel.h"

#include "DisplayFormatting.h"

#include "i18n/Localization.h"

using namespace Qt::StringLiterals;

FormatTableModel::FormatTableModel(QObject *parent) : QAbstractListModel(parent) {}

void FormatTableModel::setFormats(const QList<VideoFormat> &formats)
{
    // Without this check an unchanged list would still reset the attached views, which then lose
    // their selection.
    if (formats == m_formats)
        return;
    beginResetModel();
    m_formats = formats;
    endResetModel();
}

void FormatTableModel::setSelectedFormatId(const std::optional<QString> &formatId)
{
    if (formatId == m_selectedFormatId)
        return;
    // The old row has to be found before the id is replaced. Going from row 2 to an id not listed
    // here gives 2 and -1, so row 2 alone is announced.
    const int before = rowOf(m_selectedFormatId);
    m_selectedFormatId = formatId;
    const int after = rowOf(m_selectedFormatId);
    for (int row : {before, after}) {
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row), {SelectedRole, Qt::CheckStateRole, Qt::AccessibleDescriptionRole});
    }
}

int FormatTableModel::rowOf(const std::optional<QString> &formatId) const
{
    if (!formatId)
        return -1;
    for (int row = 0; row < m_formats.size(); ++row) {
        if (m_formats.at(row).formatId == *formatId)
            return row;
    }
    return -1;
}

int FormatTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_formats.size());
}

QString FormatTableModel::frameRateText(std::optional<double> fps)
{
    if (!fps)
        return QString(QChar(0x2014));
    // The fraction is cut off, not rounded: 29.97 becomes "29fps".
    return QString::number(qint64(*fps)) + u"fps"_s;
}

QString FormatTableModel::codecText(const VideoFormat &format)
{
    if (format.hasVideo)
        return format.vcodec;
    if (format.hasAudio)
        return format.acodec;
    return format.ext.toUpper();
}

QVariant FormatTableModel::data(const QModelIndex &index, int role) const
{
    // Turns away invalid indexes, rows out of range and indexes of another model, so that at()
    // below stays within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const VideoFormat &format = m_formats.at(index.row());
    const QString audio = format.hasAudio ? t(u"home.hasAudio") : t(u"home.noAudio");
    switch (role) {
    case FormatIdRole:
        return format.formatId;
    case SelectedRole:
        // An empty optional equals no id, so without a selection this is false for every row.
        return m_selectedFormatId == format.formatId;
    case QualityRole:
        return qualityLabel(format);
    case FrameRateRole:
        return frameRateText(format.fps);
    case CodecRole:
        return codecText(format);
    case AudioRole:
        return audio;
    case SizeRole:
        return formatSizeLabel(format);
    case Qt::CheckStateRole: // shown to assistive technology as the checked row
        return m_selectedFormatId == format.formatId ? Qt::Checked : Qt::Unchecked;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // The row as one line of text, in the order of the painted columns. The row delegate does
        // not read these two roles.
        return QStringList{qualityLabel(format), frameRateText(format.fps), codecText(format),
                           audio, formatSizeLabel(format)}
            .join(u", "_s);
    default:
        return {};
    }
}

QHash<int, QByteArray> FormatTableModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    // Merged into the base class's names, so the standard roles keep theirs.
    names.insert({{FormatIdRole, "formatId"}, {SelectedRole, "selected"}, {QualityRole, "quality"},
                  {FrameRateRole, "frameRate"}, {CodecRole, "codec"}, {AudioRole, "audio"},
                  {SizeRole, "size"}});
    return names;
}
