// Renders the application's SVG icon into square PNGs for the hicolor icon theme, at build
// time, so that panels and menus that take no SVG get a sharp picture at every size.
//
//   reelhold_render_icon <icon.svg> <output folder> <size>...
// writes <output folder>/<size>x<size>/apps/<icon name>.png for each size.

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 4) {
        std::fputs("usage: reelhold_render_icon <icon.svg> <output folder> <size>...\n", stderr);
        return 2;
    }
    // The offscreen platform: a build machine need not have a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QDir output(QString::fromLocal8Bit(argv[2]));
    QSvgRenderer renderer(source);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "reelhold_render_icon: %s is not a valid SVG file\n", argv[1]);
        return 1;
    }
    const QString name = QFileInfo(source).completeBaseName();
    for (int index = 3; index < argc; ++index) {
        const int size = QByteArray(argv[index]).toInt();
        if (size <= 0) {
            std::fprintf(stderr, "reelhold_render_icon: %s is not a size\n", argv[index]);
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            renderer.render(&painter, QRectF(0, 0, size, size));
        }
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        const QString file = output.filePath(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        if (!output.mkpath(folder) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "reelhold_render_icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
