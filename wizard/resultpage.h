#pragma once

#include <QString>

class QPushButton;
class QWidget;

// Lays out a result page: a centred row of the status icon and text, and below it the centred
// action button, which is returned for the page to connect.
QPushButton *buildResultPage(QWidget *page, const QString &statusName, const QString &statusText,
    const QString &buttonName, const QString &buttonText);
