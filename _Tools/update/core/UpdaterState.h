#pragma once

#include <QString>

// What the updater keeps from start-up and between runs, owned by its window.
struct UpdaterState {
    QString installedVersion;
    QString lineBreak;
    QString serverBaseUrl;
};
