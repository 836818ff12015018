#include "wizard/wizardwidget.h"

WizardWidget::WizardWidget(QWidget *parent) : Frame(parent, false, 12) { }

WizardWidget::~WizardWidget() = default;

void WizardWidget::start() { }

void WizardWidget::stop() { }
