#pragma once

#include <QString>

// Why no window can be shown here, or an empty text when one can. Asked before the toolkit starts,
// which ends the process with an abort when it finds no display.
QString missingDisplay();
