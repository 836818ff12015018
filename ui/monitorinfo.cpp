/*
 * Holds the one shared list that primaryMonitorInfo() clears and refills.
 */
#include "ui/monitorinfo.h"

QVector<MonitorInfo> monitorList;
