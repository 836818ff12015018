#pragma once

// Helpers shared by the widget tests.

#include "ui/pushbutton.h"

#include <QMargins>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <QWidget>

namespace UiTest {

inline QMargins uniform(int width)
{
    return QMargins(width, width, width, width);
}

// The object names of the push buttons below widget, in creation order.
inline QStringList buttonNames(const QWidget &widget)
{
    QStringList names;
    for (const PushButton *button : widget.findChildren<PushButton *>())
        names << button->objectName();
    return names;
}

// Marks every text with the context it is looked up in, to show where a text is translated.
class ContextTranslator final : public QTranslator
{
public:
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        return QStringLiteral("[%1]%2").arg(QLatin1String(context), QLatin1String(sourceText));
    }
};

} // namespace UiTest
