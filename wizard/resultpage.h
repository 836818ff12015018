#pragma once

#include <QList>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// A result page's action button, for buildResultPage().
QPushButton *newResultButton(QWidget *page, const QString &name, const QString &text);

// Lays out a result page: a centred row of the status icon and text, below it the optional
// detail line (its place is kept when it is empty, so that every result page looks alike),
// and at the bottom the centred row of the action buttons.
void buildResultPage(QWidget *page, const QString &statusName, const QString &statusText,
    const QList<QPushButton *> &buttons, QLabel *detail = nullptr);
