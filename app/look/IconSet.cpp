#include "IconSet.h"

#include "identity/ApplicationIdentity.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

using namespace Qt::StringLiterals;

// Outside any namespace: the resource initialiser it names is a global function.
static void registerResources()
{
    // The icons live in a static library, whose resource initialiser the linker would
    // otherwise drop.
    static const bool registered = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {

QString cacheKey(const QString &name, const QColor &color, int size, qreal devicePixelRatio)
{
    return u"%1|%2|%3|%4"_s.arg(name, color.name(QColor::HexArgb)).arg(size).arg(devicePixelRatio);
}

} // namespace

QString IconSet::resourcePath(const QString &name)
{
    return u":/icons/"_s + name + u".svg"_s;
}

bool IconSet::contains(const QString &name)
{
    registerResources();
    return QFile::exists(resourcePath(name));
}

QPixmap IconSet::pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio)
{
    registerResources();
    // Rows repaint often; rendering SVG each time would dominate the paint. Never freed:
    // pixmaps must not outlive the application object, which static destructors would make
    // them do.
    static auto *const cache = new QHash<QString, QPixmap>;
    const QString key = cacheKey(name, color, size, devicePixelRatio);
    if (const auto found = cache->constFind(key); found != cache->cend())
        return *found;

    QSvgRenderer renderer(resourcePath(name));
    if (!renderer.isValid() || size <= 0)
        return {};
    const int pixels = static_cast<int>(std::lround(size * devicePixelRatio));
    QPixmap result(pixels, pixels);
    result.fill(Qt::transparent);
    {
        QPainter painter(&result);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(result.rect(), color);
    }
    result.setDevicePixelRatio(devicePixelRatio);
    cache->insert(key, result);
    return result;
}

QIcon IconSet::icon(const QString &name, const QColor &color, int size)
{
    QIcon result;
    for (const qreal ratio : {1.0, 2.0}) {
        const QPixmap image = pixmap(name, color, size, ratio);
        if (image.isNull())
            return {};
        result.addPixmap(image);
    }
    return result;
}

QIcon IconSet::applicationIcon()
{
    registerResources();
    return QIcon::fromTheme(ApplicationIdentity::identifier(), QIcon(resourcePath(ApplicationIdentity::identifier())));
}
