#include "app/resourceloader.h"
#include "config/installerconfig.h"
#include "ui/dialogwithbuttons.h"
#include "ui/messagebox.h"
#include "ui/toastlabel.h"
#include "wizard/failwidget.h"
#include "wizard/mainwindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

QStringList warnings;
QtMessageHandler previousHandler = nullptr;

void recordWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.contains(QLatin1String("stylesheet"), Qt::CaseInsensitive))
        warnings.append(message);
    previousHandler(type, context, message);
}

// The widget as its window shows it, with the focus elsewhere in the window and then on it;
// `focusMoved` is false when the focus did not go where it was sent.
struct FocusShots
{
    QImage without;
    QImage with;
    bool focusMoved = false;
};

FocusShots focusShots(QWidget *window, QWidget *target)
{
    const auto shot = [window, target] {
        QCoreApplication::processEvents();
        const QRect area(target->mapTo(window, QPoint()), target->size());
        return window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    };
    FocusShots shots;
    window->setFocus(Qt::OtherFocusReason);
    const bool away = !target->hasFocus();
    shots.without = shot();
    target->setFocus(Qt::TabFocusReason);
    shots.focusMoved = away && target->hasFocus();
    shots.with = shot();
    return shots;
}

// Whether a pixel is the colour, each channel within the tolerance.
bool nearColour(QRgb pixel, QRgb colour, int tolerance)
{
    return qAbs(qRed(pixel) - qRed(colour)) < tolerance
        && qAbs(qGreen(pixel) - qGreen(colour)) < tolerance
        && qAbs(qBlue(pixel) - qBlue(colour)) < tolerance;
}

} // namespace

// The style pack of the runnable directory on the real widgets: every resource path the
// pages use, a style sheet Qt accepts, a rule for every object name, and no text cut off in
// either language.
class tst_StylePack final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void picturesInBothSizes_data();
    void picturesInBothSizes();
    void windowIcon();
    void styleSheetSkipsMacFile();
    void everyObjectNameHasARule();
    void textsFit_data();
    void textsFit();
    void longMessageWraps_data();
    void longMessageWraps();
    void focusRings_data();
    void focusRings();
    void messageBoxFocusRings_data();
    void messageBoxFocusRings();

private:
    // A window shown as the application shows it, in the language, on the page; null when
    // it could not be shown.
    std::unique_ptr<MainWindow> showPage(bool inChinese, int page);
    // Every widget of the window, a message box and a toast, for the checks over all of them.
    QList<QWidget *> widgetsOf(QWidget *window) const;

    QTemporaryDir base;
    QString styleSheet;
    QTranslator chinese;
};

void tst_StylePack::initTestCase()
{
    previousHandler = qInstallMessageHandler(recordWarnings);
    // The pack alone: the translation is installed by the cases that want it, whatever the
    // locale of the machine.
    QVERIFY2(base.isValid(), qPrintable(base.errorString()));
    QVERIFY(QDir(base.path()).mkpath(QStringLiteral("resources/styles")));
    QVERIFY(QFile::copy(QStringLiteral(INSTALLER_RUN_DIR "/resources/styles/installer.brc"),
        base.filePath(QStringLiteral("resources/styles/installer.brc"))));
    installResources(qApp, base.path(), QStringLiteral("en"));
    styleSheet = qApp->styleSheet();
    QVERIFY2(!styleSheet.isEmpty(), "no style sheet from " INSTALLER_RUN_DIR);
    QVERIFY(chinese.load(
        QStringLiteral(INSTALLER_RUN_DIR "/resources/translations/installer.zh_CN.qm")));
}

void tst_StylePack::cleanupTestCase()
{
    qInstallMessageHandler(previousHandler);
}

void tst_StylePack::init()
{
    warnings.clear();
}

void tst_StylePack::cleanup()
{
    QCoreApplication::removeTranslator(&chinese);
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_StylePack::picturesInBothSizes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    for (const char *language : { "en", "zh" }) {
        const QString lang = QLatin1String(language);
        QTest::addRow("startup_bg_%s", language)
            << QStringLiteral(":/style/images/installer/startup_bg_%1").arg(lang)
            << QSize(500, 284);
        for (int slide = 1; slide <= 3; ++slide) {
            QTest::addRow("p%d_%s", slide, language)
                << QStringLiteral(":/style/images/installer/p%1_%2").arg(slide).arg(lang)
                << QSize(500, 220);
        }
    }
    QTest::newRow("success") << QStringLiteral(":/style/images/success") << QSize(40, 40);
    QTest::newRow("fail") << QStringLiteral(":/style/images/fail") << QSize(40, 40);
    QTest::newRow("prompt") << QStringLiteral(":/style/images/prompt") << QSize(36, 36);
    QTest::newRow("close") << QStringLiteral(":/style/images/close") << QSize(32, 28);
    QTest::newRow("minimize") << QStringLiteral(":/style/images/minimize") << QSize(32, 28);
}

void tst_StylePack::picturesInBothSizes()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    // The pictures fill their frames at 1x; the @2x twins keep them sharp on scaled displays.
    const QImage normal(path + QStringLiteral(".png"));
    const QImage doubled(path + QStringLiteral("@2x.png"));
    QCOMPARE(normal.size(), size);
    QCOMPARE(doubled.size(), size * 2);
}

void tst_StylePack::windowIcon()
{
    const QIcon icon(QStringLiteral(":/style/installer.ico"));
    QVERIFY(!icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    QVERIFY(sizes.contains(QSize(16, 16)));
    QVERIFY(sizes.contains(QSize(32, 32)));
    QVERIFY(sizes.contains(QSize(256, 256)));
}

void tst_StylePack::styleSheetSkipsMacFile()
{
    // The pack carries a _mac file, which must never reach the application.
    QVERIFY(QFile::exists(QStringLiteral(":/qss/style/30-pages_mac.qss")));
    QVERIFY(!styleSheet.contains(QLatin1String("Helvetica Neue")));
    QVERIFY(styleSheet.contains(QLatin1String("QFrame#window_shadow")));
}

QList<QWidget *> tst_StylePack::widgetsOf(QWidget *window) const
{
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    return widgets;
}

void tst_StylePack::everyObjectNameHasARule()
{
    MainWindow window;
    window.resize(524, 308);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ToastLabel::showToast(QStringLiteral("toast"), &window, 60000, QString());
    Messagebox box(QStringLiteral("title"), QStringLiteral("text"),
        DialogWithButtons::Yes | DialogWithButtons::No, DialogWithButtons::No, {}, 2, &window);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    QStringList unstyled;
    for (const QList<QWidget *> &tree : { widgetsOf(&window), widgetsOf(&box) }) {
        for (const QWidget *widget : tree) {
            const QString name = widget->objectName();
            if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
                continue;
            const QRegularExpression rule(
                QStringLiteral("#%1\\b").arg(QRegularExpression::escape(name)));
            if (!styleSheet.contains(rule) && !unstyled.contains(name))
                unstyled.append(name);
        }
    }
    QVERIFY2(unstyled.isEmpty(), qPrintable(unstyled.join(QLatin1String(", "))));
    // Qt reports a style sheet it cannot parse as a warning.
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

void tst_StylePack::textsFit_data()
{
    QTest::addColumn<bool>("inChinese");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("advanced");
    for (bool inChinese : { false, true }) {
        const char *language = inChinese ? "zh" : "en";
        QTest::addRow("%s start", language) << inChinese << int(MainWindow::StartPage) << false;
        QTest::addRow("%s start, advanced", language)
            << inChinese << int(MainWindow::StartPage) << true;
        QTest::addRow("%s install", language) << inChinese << int(MainWindow::InstallPage) << false;
        QTest::addRow("%s success", language) << inChinese << int(MainWindow::SuccessPage) << false;
        QTest::addRow("%s fail", language) << inChinese << int(MainWindow::FailPage) << false;
    }
}

std::unique_ptr<MainWindow> tst_StylePack::showPage(bool inChinese, int page)
{
    // Before the window: its texts are translated as it is built.
    if (inChinese)
        QCoreApplication::installTranslator(&chinese);
    // The failure page offers Support only for a product that has a support page.
    InstallerConfig::instance().supportUrl = QStringLiteral("https://example.com/support");
    auto window = std::make_unique<MainWindow>();
    window->resize(524, 308);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    window->page(MainWindow::Page(page));
    window->findChild<QStackedLayout *>()->setCurrentIndex(page);
    return window;
}

void tst_StylePack::textsFit()
{
    QFETCH(bool, inChinese);
    QFETCH(int, page);
    QFETCH(bool, advanced);
    const std::unique_ptr<MainWindow> window = showPage(inChinese, page);
    QVERIFY(window);
    if (advanced) {
        window->findChild<QCheckBox *>(QStringLiteral("agree"))->setChecked(true);
        window->findChild<QPushButton *>(QStringLiteral("advanced"))->click();
        QTRY_COMPARE(window->height(), 402);
    }
    QCoreApplication::processEvents();

    QWidget *current = window->findChild<QStackedLayout *>()->currentWidget();
    QStringList clipped;
    for (QWidget *widget : current->findChildren<QWidget *>()) {
        if (!widget->isVisible())
            continue;
        QString text;
        if (auto *label = qobject_cast<QLabel *>(widget))
            text = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            text = button->text();
        if (text.isEmpty())
            continue;
        const QSize hint = widget->sizeHint();
        if (widget->width() < hint.width() || widget->height() < hint.height())
            clipped.append(QStringLiteral("%1 \"%2\": %3x%4 < %5x%6")
                               .arg(widget->objectName(), text)
                               .arg(widget->width())
                               .arg(widget->height())
                               .arg(hint.width())
                               .arg(hint.height()));
        if (!current->rect().contains(QRect(widget->mapTo(current, QPoint()), widget->size())))
            clipped.append(widget->objectName() + QStringLiteral(" leaves the page"));
    }
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
}

void tst_StylePack::longMessageWraps_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("network error with a long address")
        << QStringLiteral("Failed to install(Error transferring https://downloads.example.com/"
                          "releases/2026/12/Demo-1.2.0-x86_64-full-offline-package.zip - server "
                          "replied: Not Found)");
    QTest::newRow("address without break points") << QStringLiteral(
        "Failed to install(Host downloads0example0com0releases0Demo0package "
        "not found: https://mirror1234567890abcdefghijklmnopqrstuvwxyz1234567890abcdefghijklmn"
        "opqrstuvwxyz.example)");
    QTest::newRow("long path") << QStringLiteral(
        "/home/someone/.local/share/Programs/Some/Deeply/Nested/Folder/That/Is/"
        "Long/Demo is not writable.");
    QTest::newRow("Chinese without spaces")
        << QStringLiteral("安装失败(下载安装包时出错，服务器没有回应，请检查网络连接后再试一次，"
                          "或者联系技术支持获取帮助，或者稍后重新启动安装程序)");
    QTest::newRow("many short words")
        << QStringLiteral("The installation could not be completed because the folder you chose "
                          "is on a volume that has been removed while the files were copied, so "
                          "please choose another folder and start the installation again.");
}

void tst_StylePack::longMessageWraps()
{
    QFETCH(QString, text);
    Messagebox box(
        QStringLiteral("Install Demo"), text, DialogWithButtons::Ok, DialogWithButtons::Ok, {}, 2);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCoreApplication::processEvents();
    auto *label = box.findChild<QLabel *>(QStringLiteral("text_label"));
    QVERIFY(label);
    // The pack's widest box, shadow margin included.
    QVERIFY2(box.width() <= 460 + 2 * 12, qPrintable(QString::number(box.width())));
    // Every line of the text inside the label, and the label inside the box.
    const QRect area = label->contentsRect();
    const QRect needed = label->fontMetrics().boundingRect(
        QRect(0, 0, area.width(), 100000), Qt::TextWordWrap | Qt::AlignLeft, label->text());
    QVERIFY2(needed.width() <= area.width() && needed.height() <= area.height(),
        qPrintable(QStringLiteral("the text needs %1 x %2, the label shows %3 x %4")
                       .arg(needed.width())
                       .arg(needed.height())
                       .arg(area.width())
                       .arg(area.height())));
    QVERIFY(
        QRect(QPoint(), box.size()).contains(QRect(label->mapTo(&box, QPoint()), label->size())));
    box.close();
}

void tst_StylePack::focusRings_data()
{
    QTest::addColumn<bool>("inChinese");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("name");
    for (bool inChinese : { false, true }) {
        const char *language = inChinese ? "zh" : "en";
        for (const char *name : { "install", "agree", "agreement", "advanced", "dir_edit",
                 "browser", "auto", "minimize", "close" })
            QTest::addRow("%s %s", language, name)
                << inChinese << int(MainWindow::StartPage) << QString::fromLatin1(name);
        QTest::addRow("%s launch", language)
            << inChinese << int(MainWindow::SuccessPage) << QStringLiteral("launch");
        QTest::addRow("%s retry", language)
            << inChinese << int(MainWindow::FailPage) << QStringLiteral("retry");
        QTest::addRow("%s support", language)
            << inChinese << int(MainWindow::FailPage) << QStringLiteral("support");
    }
}

void tst_StylePack::focusRings()
{
    QFETCH(bool, inChinese);
    QFETCH(int, page);
    QFETCH(QString, name);
    const std::unique_ptr<MainWindow> window = showPage(inChinese, page);
    QVERIFY(window);
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    window->findChild<QCheckBox *>(QStringLiteral("agree"))->setChecked(true);
    if (page == MainWindow::StartPage)
        window->findChild<QPushButton *>(QStringLiteral("advanced"))->click();
    // Offered after a failed installation; this window's settings have nothing to try.
    if (name == QLatin1String("retry"))
        window->findChild<FailWidget *>()->setRetryAvailable(true);
    auto *target = window->findChild<QWidget *>(name);
    QVERIFY(target);
    QVERIFY(target->isVisible());

    // The same widget with the focus elsewhere and on it, as the screen shows it.
    const FocusShots shots = focusShots(window.get(), target);
    QVERIFY(shots.focusMoved);
    const QImage &without = shots.without;
    const QImage &with = shots.with;
    QCOMPARE(with.size(), without.size());

    // The pixels the focus changed, in the accent blue or its deep shade.
    const auto near = [](QRgb pixel, QRgb colour) { return nearColour(pixel, colour, 40); };
    int ring = 0;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            const QRgb a = with.pixel(x, y);
            if (a == without.pixel(x, y))
                continue;
            if (near(a, qRgb(0x2b, 0x6b, 0xff)) || near(a, qRgb(0x1f, 0x55, 0xd6)))
                ++ring;
        }
    }
    // At least a line around the widget: its width and height in device pixels.
    const int perimeter = with.width() + with.height();
    QVERIFY2(ring >= perimeter,
        qPrintable(QStringLiteral("%1 ring pixels, %2 wanted").arg(ring).arg(perimeter)));
}

void tst_StylePack::messageBoxFocusRings_data()
{
    // The buttons of a box, its default, and the one the focus goes to.
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<QString>("focused");
    const int yesNo = DialogWithButtons::Yes | DialogWithButtons::No;
    QTest::newRow("the default button") << yesNo << int(DialogWithButtons::Yes) << "&Yes";
    QTest::newRow("the other button") << yesNo << int(DialogWithButtons::Yes) << "&No";
    QTest::newRow("a lone OK") << int(DialogWithButtons::Ok) << int(DialogWithButtons::Ok) << "OK";
}

void tst_StylePack::messageBoxFocusRings()
{
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);
    QFETCH(QString, focused);
    Messagebox box(QStringLiteral("Install Demo"), QStringLiteral("Close the running Demo?"),
        buttons, defaultButton, {}, 2);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QApplication::setActiveWindow(&box);
    QVERIFY(QTest::qWaitForWindowActive(&box));
    QPushButton *target = nullptr;
    for (QPushButton *button : box.findChildren<QPushButton *>()) {
        if (button->text() == focused)
            target = button;
    }
    QVERIFY2(target, qPrintable(focused));

    const FocusShots shots = focusShots(&box, target);
    QVERIFY(shots.focusMoved);
    const QImage &without = shots.without;
    const QImage &with = shots.with;
    QCOMPARE(with.size(), without.size());

    // The button as drawn without the focus: everything that is not the box's white (its
    // margin above it is).
    QRect drawn;
    for (int y = 0; y < without.height(); ++y) {
        for (int x = 0; x < without.width(); ++x) {
            if (without.pixel(x, y) != qRgb(0xff, 0xff, 0xff))
                drawn |= QRect(x, y, 1, 1);
        }
    }
    QVERIFY(drawn.width() > 20 && drawn.height() > 10);

    // A ring is the button's own outline turning blue (the accent or its deep shade): a fill
    // that changes inside an unchanged outline is no ring. The rounded corners are left out.
    const auto near = [](QRgb pixel, QRgb colour) { return nearColour(pixel, colour, 24); };
    const int corner = qCeil(6 * with.devicePixelRatioF());
    int outline = 0;
    int ring = 0;
    // The outermost pixel of an antialiased outline is partly the white around it: the pixel
    // at the edge or the one inward from it has to show the ring.
    const auto look = [&](int x, int y, int dx, int dy) {
        ++outline;
        for (int step = 0; step < 2; ++step) {
            const QRgb a = with.pixel(x + step * dx, y + step * dy);
            if (a != without.pixel(x + step * dx, y + step * dy)
                && (near(a, qRgb(0x2b, 0x6b, 0xff)) || near(a, qRgb(0x1f, 0x55, 0xd6)))) {
                ++ring;
                return;
            }
        }
    };
    for (int x = drawn.left() + corner; x <= drawn.right() - corner; ++x) {
        look(x, drawn.top(), 0, 1);
        look(x, drawn.bottom(), 0, -1);
    }
    for (int y = drawn.top() + corner; y <= drawn.bottom() - corner; ++y) {
        look(drawn.left(), y, 1, 0);
        look(drawn.right(), y, -1, 0);
    }
    QVERIFY2(ring >= outline * 9 / 10,
        qPrintable(QStringLiteral("%1 of %2 outline pixels show the ring").arg(ring).arg(outline)));
    box.close();
}

QTEST_MAIN(tst_StylePack)
#include "tst_stylepack.moc"
