/*
 * Builds an InstallWidget on its own, without a main window, and looks its children up by object
 * name. One test reads the state right after construction, for two languages. The other shows the
 * page and plays the picture carousel by firing its timer by hand, following the two frames that
 * move on each tick. Both depend on the global configuration, which is reset before each run and
 * has to be final before the page is constructed.
 */
#include "config/installerconfig.h"
#include "ui/picture.h"
#include "wizard/installwidget.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QTest>
#include <QTimer>

// The page before an installation starts: its widgets, texts and picture carousel. The
// installation itself is driven through the main window in tst_pipeline.
class tst_InstallWidget final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void initialState_data();
    void initialState();
    void carousel();
};

void tst_InstallWidget::init()
{
    // A default configuration drops whatever the previous run set; the language is then given
    // explicitly, so that the picture paths do not depend on the machine.
    InstallerConfig::instance() = InstallerConfig();
    InstallerConfig::instance().language = QStringLiteral("en");
}

void tst_InstallWidget::cleanup()
{
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_InstallWidget::initialState_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << "en";
    QTest::newRow("zh") << "zh";
}

void tst_InstallWidget::initialState()
{
    QFETCH(QString, language);
    // Has to come before the page is built, since the picture paths are expected to carry the
    // language as soon as the constructor is done.
    InstallerConfig::instance().language = language;
    InstallWidget page;

    auto *status = page.findChild<QLabel *>(QStringLiteral("status"));
    auto *percent = page.findChild<QLabel *>(QStringLiteral("percent"));
    auto *bar = page.findChild<QProgressBar *>();
    QVERIFY(status && percent && bar);
    // The expected texts are the same in both rows; only the picture paths below differ by
    // language.
    QCOMPARE(status->text(), QStringLiteral("In progress"));
    QCOMPARE(percent->text(), QStringLiteral("0%"));
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);
    QVERIFY(!bar->isTextVisible());

    auto *container = page.findChild<QFrame *>(QStringLiteral("container"));
    QVERIFY(container);
    QCOMPARE(container->findChild<QFrame *>(QStringLiteral("image1"))->pos(), QPoint(0, 0));
    // The second and third pictures wait far to the left, outside the page, until the carousel
    // brings them in.
    QCOMPARE(container->findChild<QFrame *>(QStringLiteral("image2"))->pos(), QPoint(-2000, 0));
    QCOMPARE(container->findChild<QFrame *>(QStringLiteral("image3"))->pos(), QPoint(-2000, 0));

    for (int slide = 1; slide <= 3; ++slide) {
        // For slide 2 in the "zh" row this looks up "image2" and expects
        // ":/style/images/installer/p2_zh.png".
        auto *picture = container->findChild<Picture *>(QStringLiteral("image%1").arg(slide));
        QVERIFY(picture);
        QCOMPARE(picture->source(),
            QStringLiteral(":/style/images/installer/p%1_%2.png").arg(slide).arg(language));
        QVERIFY(!picture->accessibleName().isEmpty());
    }

    // The carousel turns from construction on, before the page is shown.
    auto *timer = page.findChild<QTimer *>(QStringLiteral("slides"));
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 5000);
    QVERIFY(!timer->isSingleShot());
}

void tst_InstallWidget::carousel()
{
    InstallWidget page;
    page.resize(500, 300);
    auto *container = page.findChild<QFrame *>(QStringLiteral("container"));
    // The style pack gives the container and the pictures their size.
    container->setMinimumSize(400, 200);
    QFrame *frames[] = { container->findChild<QFrame *>(QStringLiteral("image1")),
        container->findChild<QFrame *>(QStringLiteral("image2")),
        container->findChild<QFrame *>(QStringLiteral("image3")) };
    for (QFrame *frame : frames)
        frame->resize(400, 200);
    // ignoreMessage also demands the warning: the test fails if it is not printed. The call must
    // come before show(), which causes it.
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support propagateSizeHints()");
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // The slides are measured against the contents rectangle, so a frame border on the container
    // would shift the expected positions as well.
    const QRect area = container->contentsRect();
    auto *timer = page.findChild<QTimer *>(QStringLiteral("slides"));

    // Three ticks bring the first picture back, each one sliding the next in from the right
    // while the shown one leaves by the left.
    for (int tick = 1; tick <= 3; ++tick) {
        // Tick 1 moves frames[0] out and frames[1] in, tick 2 moves 1 out and 2 in, and tick 3
        // gives (3 + 2) % 3 = 2 out and 3 % 3 = 0 in.
        QFrame *leaving = frames[(tick + 2) % 3];
        QFrame *entering = frames[tick % 3];
        // Fires the timer's signal directly instead of waiting 5000 ms for each slide.
        QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
        const QList<QPropertyAnimation *> animations = page.findChildren<QPropertyAnimation *>();
        // Exactly two on each tick: one for the leaving and one for the entering frame. Animations
        // left over from earlier ticks would raise the number.
        QCOMPARE(animations.size(), 2);
        for (QPropertyAnimation *animation : animations) {
            QCOMPARE(animation->duration(), 500);
            QCOMPARE(animation->propertyName(), QByteArray("pos"));
            QCOMPARE(animation->state(), QAbstractAnimation::Running);
        }
        QTRY_COMPARE(entering->pos(), area.topLeft());
        // With an area 400 wide and its corner at (0, 0), the leaving frame ends at (-400, 0),
        // just out of sight.
        QTRY_COMPARE(leaving->pos(), area.topLeft() - QPoint(area.width(), 0));
        // The pointers are used after the animations have ended, so the page must keep the
        // objects; deleting them on stop would leave these dangling.
        for (QPropertyAnimation *animation : animations)
            QTRY_COMPARE(animation->state(), QAbstractAnimation::Stopped);
        // A screen reader finds the picture shown, not the ones waiting off the page.
        for (QFrame *frame : frames)
            QCOMPARE(frame->isVisible(), frame == entering);
    }
}

QTEST_MAIN(tst_InstallWidget)
#include "tst_installwidget.moc"
