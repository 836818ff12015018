/*
 * A WizardWidget whose own methods all have empty bodies: calling start(), stop() or finish()
 * changes no state and emits no signal, and the progress and result arguments are ignored.
 */
#include "install/installwidget.h"

InstallWidget::InstallWidget(QWidget *parent) : WizardWidget(parent) { }

InstallWidget::~InstallWidget() = default;

void InstallWidget::start() { }

void InstallWidget::stop() { }

void InstallWidget::slideImages() { }

void InstallWidget::onDownloadProgress(qlonglong, qlonglong) { }

void InstallWidget::onDownloadDone(int, const QString &) { }

void InstallWidget::beginUnpack() { }

void InstallWidget::onUnpackProgress(double, const QString &) { }

void InstallWidget::finish(int, const QString &) { }
