#include "ui/messagebox.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPointer>

// Word wrapping breaks lines between words only, and a word wider than the box (a long
// address, a path) would be cut at its edge. Such a word may break between any two of its
// characters, at zero-width spaces that nobody sees.
QString Messagebox::wrappable(const QString &text)
{
    constexpr int longestUnbroken = 24;
    const QChar zeroWidthSpace(0x200B);
    QString out;
    out.reserve(text.size() * 2);
    int start = 0;
    while (start < text.size()) {
        int end = start;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        const bool longWord = end - start > longestUnbroken;
        for (int i = start; i < end; ++i) {
            out += text.at(i);
            if (longWord && i + 1 < end && !text.at(i).isHighSurrogate())
                out += zeroWidthSpace;
        }
        while (end < text.size() && text.at(end).isSpace())
            out += text.at(end++);
        start = end;
    }
    return out;
}

Messagebox::Messagebox(const QString &title, const QString &text, int buttons, int defaultButton,
    const QHash<int, QString> &buttonTexts, int icon, QWidget *parent)
    : DialogWithButtons(
        title, buttons, defaultButton, buttonTexts, parent, Qt::MSWindowsFixedSizeDialogHint)
{
    auto *messageRow = new QHBoxLayout;
    messageRow->setContentsMargins(0, 0, 0, 0);
    messageRow->setSpacing(9);

    if (icon != 0) {
        auto *iconFrame = new QFrame(clientFrame);
        iconFrame->setObjectName(QStringLiteral("msg_icon%1").arg(icon));
        iconFrame->setAccessibleName(tr("Notice"));
        messageRow->addWidget(iconFrame, 0, Qt::AlignLeft | Qt::AlignTop);
    }

    textLabel = new QLabel(clientFrame);
    textLabel->setObjectName(QStringLiteral("text_label"));
    textLabel->setWordWrap(true);
    textLabel->setText(wrappable(text));
    // Read out as written, without the break points.
    textLabel->setAccessibleName(text);
    textLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    messageRow->addWidget(textLabel, 1);
    // A screen reader walks the children in their order: the message first, then the buttons
    // that answer it.
    textLabel->lower();
    if (QWidget *iconFrame = clientFrame->findChild<QFrame *>(
            QStringLiteral("msg_icon%1").arg(icon), Qt::FindDirectChildrenOnly))
        iconFrame->lower();

    static_cast<QVBoxLayout *>(clientFrame->layout())->insertLayout(0, messageRow, 1);
    // Sized with the style sheet's fonts, paddings and widths in place, and as high as the text
    // needs at the width the box really gets: measured at its unwrapped width, a text that
    // wraps into more lines would be cut at the bottom.
    ensurePolished();
    adjustSize();
    const int width = qBound(minimumWidth(), sizeHint().width(), maximumWidth());
    resize(width, qMax(height(), layout()->totalHeightForWidth(width)));
}

Messagebox::~Messagebox() = default;

int Messagebox::prompt(QWidget *parent, const QString &title, const QString &text, int buttons,
    int defaultButton, const QHash<int, QString> &buttonTexts)
{
    // On the heap and watched: should the parent go away during the modal loop, it takes the
    // box with it, and a box on the stack would then be destroyed twice.
    QPointer<QWidget> focused = QApplication::focusWidget();
    QPointer<Messagebox> box
        = new Messagebox(title, text, buttons, defaultButton, buttonTexts, 2, parent);
    box->exec();
    const int answer = box ? box->clickedButton() : NoButton;
    delete box;
    // The keyboard goes back to the window below and where it was there, as long as that is
    // still there to take it; without a window manager nobody else would hand it back.
    QWidget *below = parent ? parent->window() : nullptr;
    if (below && below->isVisible() && !below->isActiveWindow())
        below->activateWindow();
    if (focused && focused->isVisible() && focused->isEnabled())
        focused->setFocus(Qt::OtherFocusReason);
    return answer;
}
