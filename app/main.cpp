#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Reelhold"));
    QApplication::setOrganizationDomain(QStringLiteral("reelhold.org"));
    QApplication::setDesktopFileName(QStringLiteral("org.reelhold.Reelhold"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Reelhold"));
    window.resize(960, 640);
    window.show();
    return app.exec();
}
