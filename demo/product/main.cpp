// The demo product. It shows a window saying that it is installed, where and in which version,
// so whoever tries the installer sees at once that the package arrived whole and runs. It reads
// its name and version from product.ini beside itself, which the packaging writes, so one
// binary serves every demo package. With --print it writes the same text to the terminal and
// ends, for machines without a display.

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWidget>

namespace {

struct ProductInfo
{
    QString text;
    QString version;
    QString dir;
};

ProductInfo readProductInfo()
{
    ProductInfo info;
    info.dir = QCoreApplication::applicationDirPath();
    QSettings settings(info.dir + QLatin1String("/product.ini"), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    info.text = settings.value(QStringLiteral("productText"), QStringLiteral("Demo")).toString();
    info.version = settings.value(QStringLiteral("productVersion")).toString();
    return info;
}

QString describe(const ProductInfo &info, const QStringList &arguments)
{
    QString text = QStringLiteral("%1 is installed\nin %2\nversion %3")
                       .arg(info.text, QDir::toNativeSeparators(info.dir), info.version);
    if (!arguments.isEmpty())
        text += QStringLiteral("\nopened with %1").arg(arguments.join(QLatin1Char(' ')));
    return text;
}

// Whoever starts the demo from a script (the black-box tests do) can learn that it ran, with
// which arguments and in which working directory, without looking at the screen.
void reportLaunch(const QStringList &arguments)
{
    const QString markerPath = qEnvironmentVariable("DEMO_LAUNCH_MARKER");
    if (markerPath.isEmpty())
        return;
    QFile marker(markerPath);
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    QTextStream out(&marker);
    out.setCodec("UTF-8");
    out << "pid=" << QCoreApplication::applicationPid() << " cwd=" << QDir::currentPath()
        << " args=" << arguments.join(QLatin1Char(' ')) << '\n';
}

} // namespace

int main(int argc, char *argv[])
{
    const bool printOnly = argc > 1 && qstrcmp(argv[1], "--print") == 0;
    if (printOnly) {
        QCoreApplication app(argc, argv);
        QStringList arguments = app.arguments().mid(2);
        reportLaunch(arguments);
        QTextStream(stdout) << describe(readProductInfo(), arguments) << '\n';
        return 0;
    }

    QApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const ProductInfo info = readProductInfo();
    reportLaunch(arguments);

    QWidget window;
    window.setWindowTitle(info.text);
    auto *layout = new QVBoxLayout(&window);
    auto *label = new QLabel(describe(info, arguments), &window);
    label->setObjectName(QStringLiteral("installed"));
    label->setAlignment(Qt::AlignCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label);
    window.resize(420, 160);
    window.show();
    return app.exec();
}
