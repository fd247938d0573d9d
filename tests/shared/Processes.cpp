#include "shared/Processes.h"

#include <QHostAddress>
#include <QTcpServer>

#include <csignal>
#include <sys/prctl.h>

// terminate sends SIGTERM; when the process has not ended after 5 s, kill sends SIGKILL and waits
// another 5 s.
void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

void endWithTheTest(QProcess& process)
{
    // Runs in the child before exec, so the kernel sends the child SIGKILL when the thread that
    // started it dies.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
