/*
 * Builds a window without a title bar, a window with one and a dialog, resizable and fixed in
 * size, and checks the resulting widget tree against a table. make() creates the variant and hands
 * back the widget with the part pointers its subclass can reach. variants() then walks from the
 * outer layout through the background and title bar down to the buttons, and at the end shows the
 * widget to check the geometry. The pointers in Parts belong to the widget tree, so they hold
 * while the returned widget lives.
 */
#include "ui/dialog.h"
#include "ui/framelesschrome.h"
#include "ui/systembar.h"
#include "ui/titlebar.h"
#include "ui/window.h"

#include "platformnoise.h"
#include "uitest.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QtTest>

#include <memory>
#include <utility>

using namespace UiTest;

namespace {

enum class Kind { BareWindow, WindowWithTitleBar, Dialog };

// The parts as the classes keep them for their subclasses; the dialog keeps no background.
struct Parts
{
    QFrame *shadow = nullptr;
    QFrame *background = nullptr;
    TitleBar *bar = nullptr;
    QFrame *client = nullptr;
};

class TestWindow final : public Window
{
public:
    using Window::Window;
    Parts parts() const { return { shadowFrame, backgroundFrame, titleBar, nullptr }; }
};

class TestDialog final : public ::Dialog
{
public:
    using Dialog::Dialog;
    Parts parts() const { return { shadowFrame, nullptr, titleBar, clientFrame }; }
};

std::pair<std::unique_ptr<QWidget>, Parts> make(Kind kind, Qt::WindowFlags flags)
{
    if (kind == Kind::Dialog) {
        auto dialog = std::make_unique<TestDialog>(nullptr, flags);
        // Read while dialog still points to the object: the return moves it into a unique_ptr to
        // QWidget, through which the subclass members can no longer be reached. Deleting through
        // that base type works because QObject's destructor is virtual.
        const Parts parts = dialog->parts();
        return { std::move(dialog), parts };
    }
    auto window = std::make_unique<TestWindow>(nullptr, kind == Kind::WindowWithTitleBar, flags);
    const Parts parts = window->parts();
    return { std::move(window), parts };
}

// Lists the direct widget children in the order of children(), which is the creation order and
// also the stacking order, lowest first, unless a widget is raised or lowered. A layout is a
// QObject child too, so it has to be filtered out before the cast.
QList<QWidget *> childWidgets(const QWidget *widget)
{
    QList<QWidget *> widgets;
    for (QObject *child : widget->children()) {
        if (child->isWidgetType())
            widgets << static_cast<QWidget *>(child);
    }
    return widgets;
}

} // namespace

// Lets Qt Test store Kind in a data column; the macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Kind)

// The chrome that Window and Dialog share, built by FramelessChrome: every variant in one
// table, checked through the parts the classes keep and the object names the style sheets
// address. tst_window and tst_dialog test what the classes do with it.
class tst_FramelessChrome final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void variants_data();
    void variants();
};

void tst_FramelessChrome::initTestCase()
{
    PlatformNoise::dropSizeHintWarnings();
}

void tst_FramelessChrome::cleanup()
{
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_FramelessChrome::variants_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("fixedSize");
    QTest::addColumn<QString>("name");
    // Empty: no title bar.
    QTest::addColumn<QStringList>("buttons");
    // The title bar's row ahead of the icon: a spacing as wide as the system bar, or nothing.
    QTest::addColumn<bool>("leadingSpacing");
    // What the background holds below the title bar.
    QTest::addColumn<QString>("client");
    QTest::addColumn<QSize>("size");

    const QStringList all = { QStringLiteral("minimize"), QStringLiteral("maximize"),
        QStringLiteral("restore"), QStringLiteral("close") };
    const QStringList closeOnly = { QStringLiteral("close") };
    const QSize windowSize(524, 308);
    const QSize dialogSize(300, 200);
    QTest::newRow("window without title bar") << Kind::BareWindow << false << "window"
                                              << QStringList() << false << QString() << windowSize;
    QTest::newRow("window without title bar, fixed size")
        << Kind::BareWindow << true << "window" << QStringList() << false << QString()
        << windowSize;
    QTest::newRow("window, resizable")
        << Kind::WindowWithTitleBar << false << "window" << all << true << QString() << windowSize;
    QTest::newRow("window, fixed size") << Kind::WindowWithTitleBar << true << "window" << closeOnly
                                        << true << QString() << windowSize;
    QTest::newRow("dialog, resizable")
        << Kind::Dialog << false << "dialog" << all << false << "dialog_client" << dialogSize;
    QTest::newRow("dialog, fixed size")
        << Kind::Dialog << true << "dialog" << closeOnly << false << "dialog_client" << dialogSize;
}

void tst_FramelessChrome::variants()
{
    QFETCH(Kind, kind);
    QFETCH(bool, fixedSize);
    QFETCH(QString, name);
    QFETCH(QStringList, buttons);
    QFETCH(bool, leadingSpacing);
    QFETCH(QString, client);
    QFETCH(QSize, size);

    // widget is a unique_ptr, so the window is destroyed at the end of the row, also when a check
    // returns early, and cleanup() finds nothing left.
    const auto [widget, parts]
        = make(kind, fixedSize ? Qt::MSWindowsFixedSizeDialogHint : Qt::WindowFlags());
    // The minimize and maximize hints are expected in the fixed-size rows too, although the title
    // bar there offers just close. Masking ignores whatever other flags are set.
    const Qt::WindowFlags added = Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    QVERIFY((widget->windowFlags() & added) == added);
    QVERIFY(widget->testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(widget->property("shadowWidth").toInt(), 12);

    // The shadow first, so that it lies lowest, then the background; nothing else.
    const QList<QWidget *> children = childWidgets(widget.get());
    // A failed check returns from the function, so the two at() calls below are never reached with
    // a shorter list.
    QCOMPARE(children.size(), 2);
    QWidget *shadow = children.at(0);
    QWidget *background = children.at(1);
    QCOMPARE(shadow, parts.shadow);
    // For the dialog there is no pointer to compare, so its background is known by position and,
    // below, by object name.
    if (parts.background)
        QCOMPARE(background, parts.background);
    QCOMPARE(shadow->objectName(), name + QStringLiteral("_shadow"));
    QVERIFY(shadow->testAttribute(Qt::WA_TransparentForMouseEvents));
    QCOMPARE(background->objectName(), name + QStringLiteral("_background"));

    QLayout *layout = widget->layout();
    QCOMPARE(layout->contentsMargins(), uniform(12));
    QCOMPARE(layout->spacing(), 0);
    // The background is the layout's one item. The shadow stays outside it, since the layout would
    // keep it within the 12-pixel margin instead of letting it cover the whole window.
    QCOMPARE(layout->count(), 1);
    QCOMPARE(layout->itemAt(0)->widget(), background);

    TitleBar *bar = parts.bar;
    if (buttons.isEmpty()) {
        QVERIFY(!bar);
        QVERIFY(widget->findChildren<TitleBar *>().isEmpty());
        QVERIFY(!background->layout());
    } else {
        QVERIFY(bar);
        QCOMPARE(bar->objectName(), name);
        QCOMPARE(bar->parentWidget(), background);
        QLayout *backgroundLayout = background->layout();
        QCOMPARE(backgroundLayout->contentsMargins(), uniform(0));
        QCOMPARE(backgroundLayout->spacing(), 0);
        QCOMPARE(backgroundLayout->itemAt(0)->widget(), bar);
        QCOMPARE(backgroundLayout->count(), client.isEmpty() ? 1 : 2);
        if (!client.isEmpty()) {
            QCOMPARE(backgroundLayout->itemAt(1)->widget(), parts.client);
            QCOMPARE(parts.client->objectName(), client);
            QCOMPARE(parts.client->parentWidget(), background);
            QCOMPARE(parts.client->frameShape(), QFrame::NoFrame);
        }

        // Title bar and system bar carry the same object name, so the type given to findChild()
        // tells them apart.
        auto *systemBar = bar->findChild<SystemBar *>(name);
        QVERIFY(systemBar);
        QCOMPARE(buttonNames(*systemBar), buttons);
        // The row: [spacing,] icon, title, stretch, system bar.
        QLayout *row = bar->layout();
        // With leading spacing the icon sits at index 1 and the row has 5 items; without it the
        // icon is at 0 and there are 4.
        const int first = leadingSpacing ? 1 : 0;
        QCOMPARE(row->count(), first + 4);
        if (leadingSpacing) {
            QVERIFY(row->itemAt(0)->spacerItem());
            QCOMPARE(row->itemAt(0)->sizeHint().width(), systemBar->sizeHint().width());
        }
        QCOMPARE(row->itemAt(first)->widget()->objectName(), QStringLiteral("icon"));
        QCOMPARE(row->itemAt(first + 1)->widget()->objectName(), QStringLiteral("text"));
        QVERIFY(row->itemAt(first + 2)->spacerItem());
        QCOMPARE(row->itemAt(first + 3)->widget(), systemBar);

        // The title is set after construction and compared at once, so the bar has to follow the
        // change without another pass of the event loop.
        widget->setWindowTitle(QStringLiteral("Setup"));
        QCOMPARE(bar->findChild<QLabel *>(QStringLiteral("text"))->text(), QStringLiteral("Setup"));
    }

    widget->resize(size);
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
    QCOMPARE(shadow->geometry(), QRect(QPoint(0, 0), size));
    // Twelve pixels go on each side: the 524 x 308 window leaves 500 x 284 for the background, the
    // 300 x 200 dialog 276 x 176.
    QCOMPARE(background->geometry(), QRect(QPoint(12, 12), size - QSize(24, 24)));
    QVERIFY(shadow->isVisible());
}

QTEST_MAIN(tst_FramelessChrome)
#include "tst_framelesschrome.moc"
