#include "LocaleFormatting.h"

#include "LocalizationCenter.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace LocaleFormatting {

QLocale qLocale(AppLocale locale)
{
    const QLocale::Language language = locale == AppLocale::vi ? QLocale::Vietnamese : QLocale::English;
    // The system's own variant of that language keeps the user's regional habits (a British
    // desktop writes "13 Dec 2026" in English).
    const QLocale system = QLocale::system();
    return system.language() == language ? system : QLocale(language);
}

QString abbreviatedDateTime(const QDateTime &moment, AppLocale locale)
{
    const QLocale language = qLocale(locale);
    // Qt has no "abbreviated date" format, so it is made from the long one.
    static const QRegularExpression weekday(u"^\\s*dddd[\\s,]*|[\\s,]*dddd"_s);
    QString dateFormat = language.dateFormat(QLocale::LongFormat);
    dateFormat.remove(weekday).replace(u"MMMM"_s, u"MMM"_s);
    dateFormat = dateFormat.trimmed();
    const QDateTime local = moment.toLocalTime();
    const QString date = dateFormat.isEmpty() ? language.toString(local.date(), QLocale::ShortFormat)
                                              : language.toString(local.date(), dateFormat);
    return date + u' ' + language.toString(local.time(), QLocale::ShortFormat);
}

QString abbreviatedDateTime(const QDateTime &moment)
{
    return abbreviatedDateTime(moment, LocalizationCenter::shared().locale());
}

} // namespace LocaleFormatting
