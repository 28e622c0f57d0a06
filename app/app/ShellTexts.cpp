/*
 * Answers keys from a table compiled into the program, with the English and Vietnamese text side
 * by side. The overload without a locale takes the current one from LocalizationCenter and calls
 * the other, which picks the language and leaves the placeholders to Localization::fill().
 */
#include "ShellTexts.h"

#include "LocalizationCenter.h"

#include <QHash>

#include <span>

using namespace Qt::StringLiterals;

namespace {

// Both texts are filled from the same arguments, so they must use the same placeholder names;
// their order may differ.
struct Entry
{
    QString english;
    QString vietnamese;
};

const QHash<QString, Entry> &entries()
{
    // Built on the first call and constant afterwards, so references and iterators into it stay
    // valid.
    static const QHash<QString, Entry> table {
        {u"about.menuItem"_s, {u"About Reelhold"_s, u"Giới thiệu Reelhold"_s}},
        {u"about.version"_s, {u"Version {version}"_s, u"Phiên bản {version}"_s}},
        {u"about.summary"_s,
         {u"Downloads video and audio from web pages with yt-dlp."_s,
          u"Tải video và âm thanh từ trang web bằng yt-dlp."_s}},
        {u"update.title"_s, {u"Software Update"_s, u"Cập nhật phần mềm"_s}},
        {u"update.upToDate"_s,
         {u"Reelhold {version} is the newest version available."_s,
          u"Reelhold {version} là phiên bản mới nhất hiện có."_s}},
        {u"update.available"_s,
         {u"Reelhold {version} is available. You have {current}."_s,
          u"Đã có Reelhold {version}. Bạn đang dùng {current}."_s}},
        {u"update.openPage"_s, {u"Open Download Page"_s, u"Mở trang tải về"_s}},
        {u"update.later"_s, {u"Later"_s, u"Để sau"_s}},
        {u"update.failed"_s,
         {u"Could not check for updates: {reason}"_s, u"Không thể kiểm tra cập nhật: {reason}"_s}},
    };
    return table;
}

} // namespace

QString ShellTexts::text(QStringView key, std::initializer_list<Localization::Argument> arguments)
{
    return text(LocalizationCenter::shared().locale(), key, arguments);
}

QString ShellTexts::text(AppLocale locale, QStringView key, std::initializer_list<Localization::Argument> arguments)
{
    const auto found = entries().constFind(key.toString());
    // The key returns here before fill(), so its arguments are ignored.
    if (found == entries().cend())
        return key.toString();
    // Any locale other than Vietnamese gets English.
    const QString &raw = locale == AppLocale::vi ? found->vietnamese : found->english;
    return Localization::fill(raw, std::span(arguments.begin(), arguments.size()));
}
