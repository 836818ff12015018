// Loads the resources of a directory the way the installer does at start-up and reports
// what came of it as JSON on standard output, so that a test can run it under the locale of
// its choice: the system locale is read from the environment when the process starts.
//
//   resourceprobe <base dir> [<pack registered beforehand>]

#include "app/resourceloader.h"
#include "config/installerconfig.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QResource>
#include <QTextStream>

namespace {

class LanguageChangeCounter final : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::LanguageChange)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) {
        QTextStream(stderr) << "usage: resourceprobe <base dir> [<pack>]\n";
        return 2;
    }
    if (arguments.size() > 2)
        QResource::registerResource(arguments.at(2));

    LanguageChangeCounter counter;
    application.installEventFilter(&counter);
    const QString language = InstallerConfig::languageFor(QLocale::system().uiLanguages());
    installResources(&application, arguments.at(1), language);
    QCoreApplication::processEvents();

    QJsonObject report;
    report.insert(QStringLiteral("translators"), counter.count);
    report.insert(QStringLiteral("language"), language);
    report.insert(
        QStringLiteral("installNow"), QCoreApplication::translate("StartingWidget", "Install now"));
    report.insert(QStringLiteral("styleSheet"), application.styleSheet());
    report.insert(QStringLiteral("icon"), QFile::exists(QStringLiteral(":/style/installer.ico")));
    QTextStream(stdout) << QJsonDocument(report).toJson(QJsonDocument::Compact) << '\n';
    return 0;
}
