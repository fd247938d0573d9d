#pragma once

#include <QProcess>

// Stops a process by its own id: asks first, then kills.
void stopProcess(QProcess& process);
// The process, once started, is killed when the test ends, however it ends.
void endWithTheTest(QProcess& process);
// A loopback port that no one listened on a moment ago.
quint16 freeLoopbackPort();
