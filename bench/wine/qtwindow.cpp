// The smallest Qt Widgets program with a window, built against the same Qt as installer.exe
// and run from its folder: what Qt's own start costs under Wine, between the smallest Win32
// window (window.c) and the installer. Shows one empty window and waits.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bench Qt window"));
    window.resize(524, 308);
    window.show();
    return application.exec();
}
